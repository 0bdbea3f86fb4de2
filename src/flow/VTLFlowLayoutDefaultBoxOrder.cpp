// The default order of an article's boxes in its flow, derived from the page layout: following
// the main text's chain of text boxes page by page, the boxes of each page go before, among or
// after the paragraphs of the text box they stand next to; boxes far from the main text follow.
#include "flow/VTLFlowLayoutArticleConfiguration.h"

#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentServices.h"
#include "content/VTLPage.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"

#include <QSet>

namespace {

QRectF flowOrderBounds(const VTLModelObjectPtr& element)
{
    const auto box = std::dynamic_pointer_cast<VTLContentBox>(element);
    return box ? VTLRectGetBoundingBox(box->vtlRectFrame()) : QRectF();
}

// Tops within 20 points count as one row, read left to right. The comparison is not transitive
// for rows that drift, so the sort is a plain merge that never reads outside its range.
bool flowOrderBefore(const QRectF& a, const QRectF& b)
{
    if (std::abs(a.top() - b.top()) > 20.0)
        return a.top() < b.top();
    return a.left() < b.left();
}

void flowOrderSort(QList<QPair<QRectF, VTLModelObjectPtr>>& items)
{
    if (items.size() < 2)
        return;
    const int middle = items.size() / 2;
    QList<QPair<QRectF, VTLModelObjectPtr>> left = items.mid(0, middle), right = items.mid(middle);
    flowOrderSort(left);
    flowOrderSort(right);
    int i = 0, j = 0, k = 0;
    while (i < left.size() && j < right.size())
        items[k++] = flowOrderBefore(right[j].first, left[i].first) ? right[j++] : left[i++];
    while (i < left.size())
        items[k++] = left[i++];
    while (j < right.size())
        items[k++] = right[j++];
}

struct DefaultOrderWalk
{
    QVariantMap answer;
    quint64 next = 0;
    QSet<QString> placed;

    void place(const QList<VTLModelObjectPtr>& boxes)
    {
        QList<QPair<QRectF, VTLModelObjectPtr>> items;
        for (const VTLModelObjectPtr& box : boxes)
            if (box && !placed.contains(box->identifier()))
                items.append({flowOrderBounds(box), box});
        flowOrderSort(items);
        for (const auto& item : items) {
            const QString identifier = item.second->identifier();
            if (identifier.isEmpty() || placed.contains(identifier))
                continue;
            answer.insert(VTLFlowPositionKey(next++), identifier);
            placed.insert(identifier);
        }
    }
};

QList<VTLModelObjectPtr> boxesIntersecting(const QRectF& region, const QList<VTLModelObjectPtr>& pageBoxes)
{
    QList<VTLModelObjectPtr> found;
    for (const VTLModelObjectPtr& box : pageBoxes)
        if (region.intersects(flowOrderBounds(box)))  // a positive area: touching is not enough
            found.append(box);
    return found;
}

bool rangesIntersect(int64_t start, int64_t end, const VTLRange& range)
{
    return std::max(start, range.location) < std::min(end, range.end());
}

} // namespace

QVariantMap VTLFlowLayoutArticleConfiguration::defaultBoxByPositionsDictionaryForArticle(VTLArticle& article,
                                                                                        const QStringList& mainTextAssetIdentifiers)
{
    const QList<VTLModelObjectPtr> elements = article.referenceAllPageContentElementManagersAndReturnAllContentElements();
    QList<VTLModelObjectPtr> pages;
    for (const VTLModelObjectPtr& child : article.children())
        if (std::dynamic_pointer_cast<VTLPage>(child))
            pages.append(child);

    // Page boxes: the boxes of the flow of each page, in the article's order.
    QHash<QString, QList<VTLModelObjectPtr>> pageBoxes;
    for (const VTLModelObjectPtr& element : elements) {
        if (!shouldTreatContentElementAsSupplementalBox(element, mainTextAssetIdentifiers))
            continue;
        const auto content = std::dynamic_pointer_cast<VTLContentElement>(element);
        const VTLModelObjectPtr page = content ? content->containerPage() : nullptr;
        if (page && !page->identifier().isEmpty())
            pageBoxes[page->identifier()].append(element);
    }
    // Chain boxes: the whole chain of the first text box that shows each main text.
    QHash<QString, QList<VTLContentTextBox::Ptr>> chains;
    for (const VTLModelObjectPtr& element : elements) {
        const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(element);
        const VTLModelObjectPtr asset = text ? text->textAssetObject() : nullptr;
        if (!asset || !mainTextAssetIdentifiers.contains(asset->identifier()) || chains.contains(asset->identifier())
            || shouldTreatContentElementAsSupplementalBox(element, mainTextAssetIdentifiers))
            continue;
        QList<VTLContentTextBox::Ptr> chain;
        QSet<QString> seen;
        text->iterateOverEntireTextBoxChainWithBlock([&](const VTLContentTextBox::Ptr& box, const std::shared_ptr<VTLPage>&, bool& stop) {
            if (seen.contains(box->identifier())) {
                stop = true;  // a damaged chain that loops ends where it repeats
                return;
            }
            seen.insert(box->identifier());
            chain.append(box);
        });
        if (chain.isEmpty())
            chain.append(text);
        chains.insert(asset->identifier(), chain);
    }
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(article.document());

    DefaultOrderWalk walk;
    for (const QString& identifier : mainTextAssetIdentifiers) {
        const VTLModelObjectPtr assetObject = library ? library->assetForIdentifier(identifier) : nullptr;
        const VTLContentTextAsset* asset = VTLContentTextAssetFromObject(assetObject);
        const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
        const VTLContentTextFormatList::FormatArray runs = list ? list->formats() : VTLContentTextFormatList::FormatArray();
        int cursor = 0;
        const QList<VTLContentTextBox::Ptr> chain = chains.value(identifier);
        int b = 0, p = 0;
        while (b < chain.size() && p < pages.size()) {
            const VTLContentTextBox::Ptr& box = chain[b];
            const QString pageIdentifier = pages[p]->identifier();
            const QList<VTLModelObjectPtr> boxesOfPage = pageBoxes.value(pageIdentifier);
            const VTLModelObjectPtr boxPage = box->containerPage();
            if (!boxPage || boxPage->identifier() != pageIdentifier) {
                walk.place(boxesOfPage);
                ++p;
                continue;
            }
            const QRectF bounds = VTLRectGetBoundingBox(box->vtlRectFrame());
            if (!boxesOfPage.isEmpty())
                walk.place(boxesIntersecting(QRectF(0, 0, bounds.center().x(), bounds.bottom()), boxesOfPage));
            const VTLRange range = box->textRange();
            if (range.location != VTLNotFound && asset) {
                while (cursor < runs.size()) {
                    const VTLContentTextFormatPtr& run = runs[cursor];
                    const bool counted = run->formatIsBlockElement() && !shouldSkipParagraphInMainTextAsset(asset, *run);
                    if (counted && !rangesIntersect(int64_t(run->startIdx()), int64_t(run->endIdx()), range))
                        break;  // the paragraph belongs to a later box
                    if (counted)
                        walk.next++;
                    ++cursor;
                }
            }
            if (!boxesOfPage.isEmpty())
                walk.place(boxesIntersecting(QRectF(0, bounds.bottom(), bounds.right(), 100000000.0), boxesOfPage));
            ++b;
        }
    }
    // Everything not placed yet follows, page by page in the article's order.
    for (const VTLModelObjectPtr& page : pages)
        walk.place(pageBoxes.value(page->identifier()));
    article.unreferenceAllPageContentElementManagers();
    return walk.answer;
}

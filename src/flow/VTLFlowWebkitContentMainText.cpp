/*
 * Turns an article's main texts and the boxes placed between them into one run of HTML and CSS
 * rules. renderInto first sorts the article's elements into text box chains, whose text is written
 * paragraph by paragraph, and supplemental boxes, which are written whole. A position counter
 * shared by renderMainText, renderBoxesAtPosition and renderRemainingBoxes decides what comes
 * next, so these must run in the order renderInto gives them. Both kinds of output end in append,
 * which writes through the pointers renderInto stored.
 */
#include "flow/VTLFlowWebkitContentMainText.h"

#include "content/VTLArticle.h"
#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentServices.h"
#include "content/VTLPage.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitTextFormats.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"
#include "web/VTLHTMLExportServices.h"

#include <QSet>

namespace {

// Both ranges are half-open, so touching is not sharing: a box with location 5 and length 10
// covers 5 to 14 and shares nothing with a paragraph that starts at 15.
bool sharesCharacters(const VTLRange& range, quint64 start, quint64 end)
{
    // Negative and not-found locations must go before the casts below, which would turn a negative
    // number into a huge unsigned one.
    if (range.location == VTLNotFound || range.location < 0 || range.length <= 0)
        return false;
    return quint64(range.location) < end && quint64(range.location + range.length) > start;
}

} // namespace

QList<std::shared_ptr<VTLContentTextBox>> VTLFlowWebkitTextBoxChainForTextAsset(const VTLModelObjectPtr& asset,
                                                                               const QList<VTLModelObjectPtr>& elements)
{
    QList<std::shared_ptr<VTLContentTextBox>> candidates;
    std::shared_ptr<VTLContentTextBox> head;
    for (const VTLModelObjectPtr& element : elements) {
        const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(element);
        if (!box || !asset || !box->hasAsset(asset))
            continue;
        candidates.append(box);
        if (!box->predecessorPath())
            head = box;
    }
    // A cycle has no box without a predecessor: it is cut at its first box.
    if (!head && !candidates.isEmpty())
        head = candidates.first();
    QList<std::shared_ptr<VTLContentTextBox>> chain;
    for (auto current = head; current;) {
        chain.append(current);
        // Taking the box out before looking for its successor is what ends the walk: in a cycle of
        // A and B, B finds no A left to follow it. Boxes that no predecessor link joins to the
        // head stay out of the result.
        candidates.removeOne(current);
        std::shared_ptr<VTLContentTextBox> next;
        for (const auto& candidate : std::as_const(candidates)) {
            const auto path = candidate->predecessorPath();
            if (path && path->modelIdentifier() == current->identifier()) {
                next = candidate;
                break;
            }
        }
        current = next;
    }
    return chain;
}

std::optional<VTLFlowRenderedFragment> VTLFlowWebkitRenderOneBox(const VTLModelObjectPtr& box, const QVariantMap& attributes,
                                                                 const VTLFlowLayoutArticleConfiguration* configuration,
                                                                 QHash<QString, VTLFlowWebkitContentRendererPtr>* cache)
{
    const VTLFlowWebkitContentRendererPtr renderer = VTLFlowWebkitContentRendererForObject(box);
    if (!renderer)
        return std::nullopt;
    // Kept before the state and hidden tests, so usedRenderers also lists the class of a box that
    // then yields no HTML.
    if (cache)
        cache->insert(renderer->rendererClassName(), renderer);
    if (!renderer->supportsRenderingOfContentElementState(box))
        return std::nullopt;
    // Only release output drops a hidden box. Otherwise it is still rendered, and
    // wrapperCssClasses marks its wrapper with the hidden class.
    if (VTLHTMLExportServices::shared().isReleaseConfiguration(attributes) && configuration
        && configuration->boxIsHiddenForIdentifier(box->identifier()))
        return std::nullopt;
    QVariantMap boxAttributes = attributes;
    const auto element = std::dynamic_pointer_cast<VTLContentElement>(box);
    if (const auto page = element ? std::dynamic_pointer_cast<VTLPage>(element->contentElementContainer()) : nullptr) {
        const QString pageKey = QString::fromLatin1(kVTLWebkitContentPageIdentifierKey);
        // The flow's identifier prefix is taken out first, so the page is named by its own DOM
        // identifier and not by one made for the flow. Page values the caller already set are
        // kept.
        const QString pageId = VTLFlowWebkitContentRenderer::domIdentifier(
            page->identifier(), VTLFlowWebkitContentRenderer::contentAttributesWithoutFlowSpecificSettings(attributes));
        if (!boxAttributes.contains(pageKey) && !pageId.isNull())
            boxAttributes.insert(pageKey, pageId);
        const QString typeKey = QString::fromLatin1(kVTLHTMLExporterTemplatePageTypeKey);
        if (!boxAttributes.contains(typeKey))
            boxAttributes.insert(typeKey, page->pageType());
    }
    return renderer->renderedHTMLForObject(box, boxAttributes, configuration);
}

VTLFlowWebkitMainTextRender::VTLFlowWebkitMainTextRender(VTLArticle& article, const VTLFlowLayoutArticleConfiguration* configuration,
                                                         const QVariantMap& attributes)
    : m_article(article), m_configuration(configuration), m_attributes(attributes)
{
    // Paired with the release in the destructor; m_elements is filled here once and serves both
    // the chains and the supplemental boxes.
    m_elements = m_article.referenceAllPageContentElementManagersAndReturnAllContentElements();
}

VTLFlowWebkitMainTextRender::~VTLFlowWebkitMainTextRender()
{
    m_article.unreferenceAllPageContentElementManagers();
}

void VTLFlowWebkitMainTextRender::append(const std::optional<VTLFlowRenderedFragment>& fragment)
{
    // An empty fragment adds nothing. Otherwise m_html and m_rules must be set, which renderInto
    // does before it renders.
    if (!fragment)
        return;
    *m_html += fragment->html;
    *m_rules += fragment->css;
}

void VTLFlowWebkitMainTextRender::renderBox(const QString& identifier)
{
    // A box is written once, whatever the stored positions say.
    if (m_written.contains(identifier))
        return;
    // A stored position may name something that is no supplemental box, such as a text box of a
    // main text's chain. It writes nothing here, though its place has been used up.
    const VTLModelObjectPtr box = m_supplementalBoxes.value(identifier);
    if (!box)
        return;
    // Marked before rendering, so a box whose renderer yields nothing is not tried again.
    m_written.insert(identifier);
    append(VTLFlowWebkitRenderOneBox(box, m_attributes, m_configuration, &m_renderers));
}

void VTLFlowWebkitMainTextRender::renderBoxesAtPosition()
{
    // Runs through neighbouring entries until a free place: with boxes at 0, 1 and 3, the first
    // paragraph gets place 2, and the box at 3 is written before the second paragraph.
    for (auto it = m_boxAtPosition.constFind(m_position); it != m_boxAtPosition.constEnd(); it = m_boxAtPosition.constFind(m_position)) {
        ++m_position;
        renderBox(it.value());
    }
}

void VTLFlowWebkitMainTextRender::renderRemainingBoxes()
{
    // Takes over where the paragraphs stopped, and gaps no longer matter: if the counter stands at
    // 5, boxes at 7 and 9 follow each other directly. The counter itself stays put.
    for (const auto& [position, identifier] : m_sortedPositions)
        if (position >= m_position)
            renderBox(identifier);
}

// Meant for one call per object: m_written is not cleared, so a second call would write the
// paragraphs again without their boxes. The output is added to what the caller's string and list
// already hold, and without a configuration nothing is written.
void VTLFlowWebkitMainTextRender::renderInto(QString* html, QList<VTLCSSRuleRef>* rules)
{
    if (!m_configuration || !html || !rules)
        return;
    m_html = html;
    m_rules = rules;
    const QStringList mainTexts = m_configuration->mainTextAssets();
    // The configuration's document is asked first; the article's document serves when that one
    // yields no library.
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(m_configuration->document());
    if (!library)
        library = VTLContentAssetLibraryForDocument(m_article.document());
    QList<VTLModelObjectPtr> assets;
    QSet<const void*> chainBoxes;
    for (const QString& identifier : mainTexts) {
        const VTLModelObjectPtr asset = library ? library->assetForIdentifier(identifier) : nullptr;
        // An identifier without a text asset behind it is left out here, so it claims no boxes and
        // produces no paragraphs.
        if (!VTLContentTextAssetFromObject(asset))
            continue;
        assets.append(asset);
        for (const auto& box : VTLFlowWebkitTextBoxChainForTextAsset(asset, m_elements))
            chainBoxes.insert(box.get());
    }
    // Runs only after the chains of all main texts are known. A chain's box is shown through its
    // paragraphs, and taking it as a supplemental box too would write its text twice.
    for (const VTLModelObjectPtr& element : std::as_const(m_elements))
        if (!chainBoxes.contains(element.get())
            && VTLFlowLayoutArticleConfiguration::shouldTreatContentElementAsSupplementalBox(element, mainTexts))
            m_supplementalBoxes.insert(element->identifier(), element);
    m_sortedPositions = m_configuration->sortedBoxPositions();
    // The same entries in two forms: the hash answers which box holds a place, the sorted list
    // gives the order for the boxes left at the end.
    for (const auto& [position, identifier] : m_sortedPositions)
        m_boxAtPosition.insert(position, identifier);

    m_position = 0;
    for (const VTLModelObjectPtr& asset : std::as_const(assets))
        renderMainText(asset);
    renderRemainingBoxes();
}

void VTLFlowWebkitMainTextRender::renderMainText(const VTLModelObjectPtr& assetObject)
{
    const VTLContentTextAsset* asset = VTLContentTextAssetFromObject(assetObject);
    const VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
    if (!list)
        return;
    const QString text = asset->textContent();
    const QList<std::shared_ptr<VTLContentTextBox>> chain = VTLFlowWebkitTextBoxChainForTextAsset(assetObject, m_elements);
    // Null when the render carries no spitter of the flow view's kind; body font scales are then
    // not registered, but the paragraphs are still written.
    auto* spitter = dynamic_cast<VTLContentTextHTMLFlowViewSpitter*>(
        m_attributes.value(kVTLContentTextFormatListPlayoutHTMLSpitterKey).value<VTLContentTextHTMLSpitterPtr>().get());
    QVariantMap paragraphAttributes = m_attributes;
    if (!paragraphAttributes.contains(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute))
        paragraphAttributes.insert(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute, true);
    const QStringList characterKeys = VTLContentTextFormatAllCharacterFormatKeys();
    // Font sizes the chain's boxes set by themselves, gathered over the whole text. A run with one
    // of these sizes counts as body text and gets the paragraph's scale: with a box size of 12, a
    // run at 12 is marked and one at 24 is not.
    QSet<double> fontSizes;
    // Index of the first chain box that may show the next paragraph. It never moves back, so the
    // paragraphs have to come in text order.
    int cursor = 0;

    for (const VTLContentTextFormatPtr& paragraph : list->formats()) {
        // Skipped paragraphs leave before the counter is touched, so they take no place and the
        // boxes around them do not shift.
        if (!paragraph || !paragraph->formatIsBlockElement() || VTLFlowLayoutArticleConfiguration::shouldSkipParagraphInMainTextAsset(asset, *paragraph))
            continue;
        renderBoxesAtPosition();
        // Formats may reach past the text: in a text of 100 characters, a paragraph from 90 to 120
        // becomes 90 to 100. The start is limited first because std::clamp needs its lower bound
        // not to exceed the upper one.
        const quint64 start = std::min<quint64>(paragraph->startIdx(), quint64(text.size()));
        const quint64 end = std::clamp<quint64>(paragraph->endIdx(), start, quint64(text.size()));
        // Null when the paragraph has no parameters of this kind. The scale is then 1, nothing is
        // registered with the spitter and no alignment override is set.
        const auto parameters = std::dynamic_pointer_cast<VTLFlowLayoutMainParagraphBoxParameters>(
            m_configuration->parametersForBoxIdentifier(paragraph->blockIdentifier()));
        const double scale = parameters ? parameters->usableFlowBoxTextSize() : 1.0;
        if (parameters && spitter)
            spitter->registerBodyFontScale(scale);
        if (cursor >= chain.size())
            break;

        // The formatting of the boxes that show the paragraph: the first box's under the
        // paragraph's own, later boxes' character formats from where their text starts.
        VTLContentTextFormatListPtr working = VTLContentTextFormatList::create();
        quint64 shownEnd = start;
        bool shown = false;
        // Example: box A covers 0 to 50, box B 50 to 120, and the paragraph 40 to 80. A supplies
        // the format for 40 to 80 but ends too early, so the cursor moves on to B, which adds its
        // character formats from 50 to 80. B reaches the paragraph's end, so the cursor stays on
        // it for the next paragraph.
        for (int i = cursor; i < chain.size(); ++i) {
            const VTLRange range = chain[i]->textRange();
            if (sharesCharacters(range, start, end)) {
                QVariantMap derived = VTLContentTextFormatDeriveFormatAttributesFromTextBox(chain[i].get());
                const QVariant size = derived.value(kVTLContentTextFormatFontSize);
                if (size.canConvert<double>() && size.isValid())
                    fontSizes.insert(size.toDouble());
                if (!shown) {
                    const QVariantMap own = paragraph->formatAttributes();
                    working->addFormatSorted(VTLContentTextFormat::createFast(
                        start, end, VTLContentTextFormatAttributesByApplyingFormatAttributeDicts({&derived, &own})));
                } else {
                    derived.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
                    QVariantMap character;
                    for (const QString& key : characterKeys)
                        if (derived.contains(key))
                            character.insert(key, derived.value(key));
                    character.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
                    working->addFormatSorted(VTLContentTextFormat::createFast(std::max<quint64>(quint64(range.location), start), end, character));
                }
                shown = true;
                shownEnd = quint64(range.location + range.length);
                if (shownEnd >= end) {
                    cursor = i;
                    break;
                }
            }
            // Reached when the box ends before the paragraph does or shows none of it, so it has
            // nothing left for later paragraphs.
            cursor = i + 1;
        }
        if (!shown)
            break;
        // A paragraph running past the chain's last box is cut where that box's text ends.
        const quint64 length = std::min(end - start, shownEnd - start);
        // The subtraction cannot wrap, since a box that shares characters ends behind the
        // paragraph's start. For a paragraph from 40 to 80 whose last box ends at 60, the length
        // is 20.
        if (length == 0)
            break;
        const VTLRange shownRange = VTLMakeRange(int64_t(start), int64_t(length));
        for (const VTLContentTextFormatPtr& format : list->formatsAffectingRange(shownRange)) {
            if (!format || format->formatIsBlockElement() || format->endIdx() <= start || format->startIdx() >= start + length)
                continue;
            // Clipped on a copy, because the original belongs to the asset's own list. A character
            // format from 30 to 55 becomes 40 to 55 when 40 to 60 is shown.
            const VTLContentTextFormatPtr copy = format->copy();
            copy->setStartIdx(std::max(copy->startIdx(), start));
            copy->setEndIdx(std::min(copy->endIdx(), start + length));
            working->addFormatSorted(copy);
        }
        working->collapsedList();
        working = VTLFlowWebkitFormatListPreparedForFlow(*working, 4);
        // Body text and the alignment override.
        VTLContentTextFormatList::FormatArray marked;
        for (const VTLContentTextFormatPtr& format : working->formats()) {
            QVariantMap attributes = format->formatAttributes();
            const QVariant size = attributes.value(kVTLContentTextFormatFontSize);
            if (size.isValid() && fontSizes.contains(size.toDouble())) {
                attributes.insert(kVTLContentTextHTMLFlowViewSpitterBodyTextKey, true);
                attributes.insert(kVTLContentTextHTMLFlowViewSpitterBodyTextScaleKey, scale);
            }
            // The paragraph's parameters decide the alignment. When they give 4, the format's own
            // alignment is converted and used instead, and if that gives 4 as well, no override is
            // written.
            if (parameters && attributes.contains(kVTLContentTextFormatAlignment)) {
                quint64 alignment = parameters->flowTextBoxTextAlignment();
                if (alignment == 4)
                    alignment = VTLContentTextFormatConvertTextFormatAlignmentToInspectorTextAlignment(attributes.value(kVTLContentTextFormatAlignment));
                if (alignment != 4)
                    attributes.insert(kVTLContentTextHTMLFlowViewSpitterTextAlignOverrideKey,
                                      VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(alignment));
            }
            format->setFormatAttributes(attributes);
            marked.append(format);
        }
        working = VTLContentTextFormatList::create(marked);
        // The whole text goes in together with the shown range, because the formats' indexes count
        // from the start of the text and not of the paragraph.
        const QString html = working->HTMLForText(text, shownRange, VTLFont(), paragraphAttributes);
        append(VTLFlowWebkitRenderParagraph(html, paragraph->blockIdentifier(),
                                            QLatin1Char(' ') + VTLContentTextHTMLFlowViewSpitter::htmlAttrForBodyFontSizeWithScale(scale),
                                            m_attributes, m_configuration));
        // Only a written paragraph takes a place; the breaks above leave the counter where it is
        // for the next main text and the remaining boxes.
        ++m_position;
    }
}

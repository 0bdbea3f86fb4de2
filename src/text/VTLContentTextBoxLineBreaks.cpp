// The flow layout's answers as the text box's DOM needs them (the providers of VTLContentTextBoxDOM.h),
// the synthesized hyphen at the end of a box and the fixed line breaks of release text.
#include "text/VTLContentTextBoxDOM.h"

#include "content/VTLContentConstants.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"

#include <algorithm>

namespace {

const QString kFakeHyphenAttribute = QStringLiteral("data-fake-hyphen");
const QString kSynthesizedHyphenAttribute = QStringLiteral("data-synthesized-hyphen");

VTLContentTextBoxLineBreakPositionsProvider& lineBreakPositionsProvider()
{
    static VTLContentTextBoxLineBreakPositionsProvider provider;
    return provider;
}

std::function<bool(const VTLContentTextBox&, quint64)>& requiresHyphenProvider()
{
    static std::function<bool(const VTLContentTextBox&, quint64)> provider;
    return provider;
}

bool isLetterOrMark(QChar c)
{
    return c.isLetter() || c.isMark();
}

// The flow leaves room for the hyphen on the box's last line; a range measured otherwise (other
// fonts, stored before) may not. Standing alone on a line below, the hyphen is made a box of no
// width instead: it then stays on the line of the character before it and hangs past its end.
void hangSynthesizedHyphenStandingAlone(const VTLDOMNode& parent, const VTLDOMElement& hyphen)
{
    const qint64 length = parent.textContent().size();
    const QList<QRectF> hyphenRects = VTLDOMLineBoxRectsForElement(hyphen);
    const QList<QRectF> before =
        length >= 2 ? VTLDOMLineBoxRectsForContentsOfDOMRange(VTLDOMRangeForNSRangeOfTextWithinContainer(parent, length - 2, 1))
                    : QList<QRectF>();
    if (hyphenRects.isEmpty() || before.isEmpty())
        return;  // not laid out
    const QRectF h = hyphenRects.first(), c = before.last();
    const bool sameLine = std::min(h.bottom(), c.bottom()) - std::max(h.top(), c.top()) > 0.5 * std::min(h.height(), c.height());
    if (sameLine)
        return;
    hyphen.setStyleProperty(QStringLiteral("display"), QStringLiteral("inline-block"));
    hyphen.setStyleProperty(QStringLiteral("width"), QStringLiteral("0"));
}

} // namespace

void VTLContentTextBoxSetLineBreakPositionsProvider(VTLContentTextBoxLineBreakPositionsProvider provider)
{
    lineBreakPositionsProvider() = std::move(provider);
}

QList<quint64> VTLContentTextBoxLineBreakPositions(const VTLContentTextBox& box, bool includingEnd)
{
    return lineBreakPositionsProvider() ? lineBreakPositionsProvider()(box, includingEnd) : QList<quint64>();
}

void VTLContentTextBoxSetLinebreakRequiresHyphenProvider(std::function<bool(const VTLContentTextBox&, quint64)> provider)
{
    requiresHyphenProvider() = std::move(provider);
}

bool VTLContentTextBoxLinebreakRequiresHyphen(const VTLContentTextBox& box, quint64 absoluteIndex)
{
    if (requiresHyphenProvider())
        return requiresHyphenProvider()(box, absoluteIndex);
    const VTLContentTextAsset* asset = box.contentTextAsset();
    if (!asset)
        return false;
    const QString text = asset->textContent();
    if (absoluteIndex < 1 || absoluteIndex >= quint64(text.size()))
        return false;
    return isLetterOrMark(text.at(qsizetype(absoluteIndex - 1))) && isLetterOrMark(text.at(qsizetype(absoluteIndex)));
}

QVariantList VTLContentTextBoxSynthesizedHyphenRequest(const VTLContentTextBox& box)
{
    const VTLRange range = box.textRange();
    const bool splitsWord = range.location != VTLNotFound && range.length != 0
                         && VTLContentTextBoxLinebreakRequiresHyphen(box, quint64(range.location + range.length));
    return {kFakeHyphenAttribute, kSynthesizedHyphenAttribute, kVTLWebkitContentFakeHyphenString, splitsWord};
}

bool VTLContentTextBoxFinishSynthesizedHyphen(const QVariant& answer)
{
    if (answer.userType() == QMetaType::Bool)
        return true;
    const QVariantList measure = answer.toList();
    if (measure.size() != 2)
        return false;
    hangSynthesizedHyphenStandingAlone(VTLDOMNode::fromVariant(measure.at(1)), VTLDOMElement(VTLDOMNode::fromVariant(measure.at(0))));
    return true;
}

void VTLContentTextAddLastLineFakeHyphenToTextBoxElement(const VTLContentTextBox& box, const VTLDOMElement& element)
{
    if (element.isNull())
        return;
    const QVariantList request = VTLContentTextBoxSynthesizedHyphenRequest(box);
    if (!request.last().toBool()) {
        element.removeAttribute(kFakeHyphenAttribute);
        return;
    }
    // One page call appends (and measures) the hyphen; the steps below are taken only when that
    // call failed, and the measuring when a transformed element needs the unrotated line boxes.
    if (VTLContentTextBoxFinishSynthesizedHyphen(VTLDOMRunOperation(element, "addSynthesizedHyphen", request.mid(0, 3))))
        return;
    const VTLDOMNode lastText = VTLDOMFindLastTextNodeInContainer(element);
    const VTLDOMNode parent = lastText.isNull() ? VTLDOMNode() : lastText.parentNode();
    if (parent.isNull()) {
        element.removeAttribute(kFakeHyphenAttribute);
        return;
    }
    element.setAttribute(kFakeHyphenAttribute, QString());
    const VTLDOMElement hyphen = VTLDOMCreateElementInDocument(element.ownerDocument(), QStringLiteral("ins"));
    hyphen.setAttribute(kSynthesizedHyphenAttribute, QString());
    hyphen.setTextContent(kVTLWebkitContentFakeHyphenString);
    parent.appendChild(hyphen);
    hangSynthesizedHyphenStandingAlone(parent, hyphen);
}

void VTLContentTextBoxStripFakeHyphensFromTextBoxElement(const VTLDOMElement& element)
{
    if (element.isNull() || !element.hasAttribute(kFakeHyphenAttribute))
        return;
    for (const VTLDOMElement& hyphen : element.querySelectorAll(QStringLiteral("ins[%1]").arg(kSynthesizedHyphenAttribute)))
        VTLDOMRemoveNode(hyphen);
}

const QString& VTLContentTextBoxFakeHyphenMarkAttribute()
{
    return kFakeHyphenAttribute;
}

const QString& VTLContentTextBoxSynthesizedHyphenAttribute()
{
    return kSynthesizedHyphenAttribute;
}

VTLContentTextFormatListPtr VTLContentTextBox::formatListWithFixedLineBreaks(const VTLContentTextFormatListPtr& list, const VTLRange& range) const
{
    // Ends of paragraphs, looked up by index (the list is ordered by start, not by end): a line
    // that ends with its paragraph needs no break of its own, and one before the paragraph's end
    // would set that last line as a line before a break (justified where the text is).
    QList<quint64> paragraphEnds;
    for (const VTLContentTextFormatPtr& format : list->formats())
        if (format->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped))
            paragraphEnds.append(format->endIdx());
    std::sort(paragraphEnds.begin(), paragraphEnds.end());

    const VTLContentTextFormatListPtr breaks = VTLContentTextFormatList::create();
    for (const quint64 position : VTLContentTextBoxLineBreakPositions(*this, true)) {
        if (position > quint64(range.length))
            continue;  // a provider's answer never reaches outside the box's range
        const quint64 index = quint64(range.location) + position;
        const bool endsParagraph = std::binary_search(paragraphEnds.cbegin(), paragraphEnds.cend(), index);
        breaks->addFormatSorted(VTLContentTextFormat::createFast(
            index, index,
            {{kVTLContentTextFormatExportFixedLineBreak, endsParagraph ? kVTLContentTextFormatNO : kVTLContentTextFormatYES},
             {kVTLContentTextFormatExportFixedHyphen,
              VTLContentTextBoxLinebreakRequiresHyphen(*this, index) ? kVTLContentTextFormatYES : kVTLContentTextFormatNO}}));
    }
    return list->mergedListWithList(*breaks, range, 0, false);
}

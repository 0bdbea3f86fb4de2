// The text box's selection-bound keys: while text is selected in the box, the typography keys the
// inspector reads and writes are those of the selection's runs (character keys while a range is
// selected, paragraph keys while paragraphs are selected). value() stays box-level; valueForKey()
// is the inspector's read. Writes run as one undoable step on the editing operation.
#include "text/VTLContentTextBox.h"

#include "content/VTLContentConstants.h"
#include "foundation/VTLResources.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextInspectorServices.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kUndoTable = QStringLiteral("UndoLocalizable");

struct Fold
{
    QVariant value;  // invalid: no run
    bool covers = false;
};

// The runs' common value of `attribute` over [start, start + length): the marker as soon as two
// differ; `covers` when the runs span the whole range.
Fold foldRuns(const QList<VTLContentTextFormatPtr>& runs, const QString& attribute, quint64 start, quint64 length)
{
    Fold fold;
    if (runs.isEmpty())
        return fold;
    if (runs.size() == 1) {
        fold.value = runs.first()->formatAttributes().value(attribute);
        fold.covers = runs.first()->startIdx() <= start && runs.first()->endIdx() >= start + length;
        return fold;
    }
    for (const VTLContentTextFormatPtr& run : runs) {
        const QVariant value = run->formatAttributes().value(attribute);
        if (!fold.value.isValid()) {
            fold.value = value;
        } else if (!VTLContentTextFormatValuesEqual(fold.value, value)) {
            fold.value = VTLMultipleValuesMarker();
            break;
        }
    }
    fold.covers = !VTLIsMultipleValuesMarker(fold.value)
                  && VTLContentTextFormatArrayCoversEntireRange(runs, VTLRange{qint64(start), qint64(length)});
    return fold;
}

// The generic fold's answer: a value that does not cover the selection is mixed.
QVariant foldedValue(const Fold& fold)
{
    if (fold.value.isValid() && !fold.covers)
        return VTLMultipleValuesMarker();
    return fold.value;
}

// The inspector form of a paragraph run's value (alignment is handled apart).
QVariant inspectorValueOfParagraphAttribute(const QString& key, const QVariant& attribute)
{
    if (key == kVTLInspectorTextHyphenationKey)
        return attribute.toString() == kVTLContentTextFormatYES;
    return attribute;
}

QString paragraphAttributeForKey(const QString& key)
{
    if (key == kVTLInspectorTextAlignmentKey)
        return kVTLContentTextFormatAlignment;
    if (key == kVTLInspectorTextLineSpacingKey)
        return kVTLContentTextFormatLineHeight;
    if (key == kVTLInspectorTextParagraphMarginTopKey)
        return kVTLContentTextFormatMarginTop;
    if (key == kVTLInspectorTextParagraphMarginBottomKey)
        return kVTLContentTextFormatMarginBottom;
    if (key == kVTLInspectorTextHyphenationKey)
        return kVTLContentTextFormatHyphenationActive;
    return {};
}

// The point size of a written "font" (a font dictionary).
std::optional<double> pointSizeOfFontValue(const QVariant& value)
{
    bool ok = false;
    const double size = value.toMap().value(kVTLFontAdditionsFontSizeKey).toDouble(&ok);
    return ok && std::isfinite(size) && size > 0 ? std::optional<double>(size) : std::nullopt;
}

} // namespace

VTLChangeActionTextEditing* VTLContentTextBox::editingOperation() const
{
    return textEditingOperation();
}

VTLChangeActionTextEditing* VTLContentTextBox::chainEditingOperation() const
{
    if (VTLChangeActionTextEditing* own = editingOperation())
        return own;
    VTLChangeActionTextEditing* found = nullptr;
    iterateOverEntireTextBoxChainWithBlock([&found](const Ptr& box, const std::shared_ptr<VTLPage>&, bool& stop) {
        found = box->editingOperation();
        stop = found != nullptr;
    });
    return found;
}

std::optional<qint64> VTLContentTextBox::absoluteSelectionStart() const
{
    // Without either location there is no position in the text: summing with the not-found
    // location would point far past the text.
    if (m_selectedTextRange.location == VTLNotFound || m_textRange.location == VTLNotFound || m_selectedTextRange.location < 0
        || m_textRange.location < 0 || m_selectedTextRange.location > VTLNotFound - 1 - m_textRange.location)
        return std::nullopt;
    return m_textRange.location + m_selectedTextRange.location;
}

std::optional<VTLRange> VTLContentTextBox::selectionInText() const
{
    const std::optional<qint64> start = absoluteSelectionStart();
    const VTLContentTextAsset* asset = contentTextAsset();
    if (!start || !asset)
        return std::nullopt;
    // A range left over from an earlier layout must not put runs past the end of the text.
    const qint64 length = asset->textLength();
    if (*start > length)
        return std::nullopt;
    return VTLRange{*start, std::clamp<qint64>(m_selectedTextRange.length, 0, length - *start)};
}

QVariant VTLContentTextBox::valueForKey(const QString& key) const
{
    if (key == kVTLInspectorTextAlignmentKey) {
        const QVariant alignment = selectionBoundValue(key);
        if (VTLIsMultipleValuesMarker(alignment))
            return alignment;
        // No paragraph selected (the box itself is): the box's own alignment.
        if (!alignment.isValid())
            return value(key).toULongLong();
        const quint64 number = alignment.toULongLong();
        return number == kVTLContentElementTextAlignmentNone ? value(key).toULongLong() : number;
    }
    if (key == kVTLInspectorLinkEditableKey)
        return int(m_textLinkEnabled && !VTLIsMultipleValuesMarker(valueForKey(kVTLInspectorLinkURLKey)));
    if (key == kVTLInspectorLinkURLKey || key == kVTLInspectorLinkActiveKey) {
        const std::optional<qint64> start = absoluteSelectionStart();
        if (!start) {
            // No selection: the box's own link.
            if (key == kVTLInspectorLinkURLKey)
                return value(key);
            return int(m_temporarilyLinkActive || value(key).toBool());
        }
        QVariant folded;
        if (const VTLContentTextAsset* asset = contentTextAsset(); asset && asset->textFormatList()) {
            quint64 location = quint64(*start);
            const quint64 length = quint64(m_selectedTextRange.length);
            // A caret reads the character before it.
            if (length == 0 && location > 0)
                --location;
            const VTLRange range{qint64(location), qint64(length)};
            const VTLContentTextFormatListPtr list = asset->textFormatList();
            const auto typed = list->textFormatsWithMatchingProperties({}, {kVTLContentTextFormatLinkURL}, range);
            const auto automatic = list->textFormatsWithMatchingProperties({}, {kVTLContentTextFormatLinkURLAuto}, range);
            folded = automatic.size() > typed.size() ? foldedValue(foldRuns(automatic, kVTLContentTextFormatLinkURLAuto, location, length))
                                                     : foldedValue(foldRuns(typed, kVTLContentTextFormatLinkURL, location, length));
        }
        if (key == kVTLInspectorLinkURLKey)
            return folded.isValid() ? folded : value(key);
        if (m_temporarilyLinkActive)
            return 1;
        return int(folded.isValid() && !VTLIsMultipleValuesMarker(folded) && !folded.toString().isEmpty());
    }
    const QVariant bound = selectionBoundValue(key);
    return bound.isValid() ? bound : value(key);
}

// Invalid when the key is not selection-bound now (the box-level value applies).
QVariant VTLContentTextBox::selectionBoundValue(const QString& key) const
{
    if (possibleCurrentInspectorKeysForCoDependentKey(kVTLContentTextBoxSelectedTextRangeKey).contains(key)) {
        const QVariant boxLevel = value(key);
        if (key != kVTLInspectorTextColorKey)
            return boxLevel;
        Fold fold;
        const std::optional<qint64> start = absoluteSelectionStart();
        if (const VTLContentTextAsset* asset = contentTextAsset(); start && asset && asset->textFormatList()) {
            quint64 location = quint64(*start);
            const quint64 length = quint64(m_selectedTextRange.length);
            if (length == 0 && location > 0)
                --location;
            const auto runs = asset->textFormatList()->textFormatsWithMatchingProperties(
                {}, {kVTLContentTextFormatColor}, VTLRange{qint64(location), qint64(length)});
            fold = foldRuns(runs, kVTLContentTextFormatColor, location, length);
        }
        QVariant answer = fold.value;
        // Text partly in another colour than the box is mixed; partly in the box's own colour is not.
        if (answer.isValid() && !fold.covers && boxLevel.isValid() && !VTLContentTextFormatValuesEqual(answer, boxLevel))
            answer = VTLMultipleValuesMarker();
        if (answer.userType() == QMetaType::QColor)
            VTLTextShowColorInColorPanel(answer.value<QColor>());
        else if (VTLIsMultipleValuesMarker(answer))
            VTLTextShowColorInColorPanel(Qt::black);
        else
            VTLTextShowColorInColorPanel(boxLevel.value<QColor>());
        return answer.isValid() ? answer : boxLevel;
    }
    if (possibleCurrentInspectorKeysForCoDependentKey(kVTLContentTextBoxSelectedParagraphsKey).contains(key)) {
        const QString attribute = paragraphAttributeForKey(key);
        QVariant answer;
        bool first = true;
        for (const VTLContentTextFormatPtr& paragraph : m_selectedParagraphs) {
            if (!paragraph)
                continue;
            const QVariant own = paragraph->formatAttributes().value(attribute);
            QVariant contribution;
            if (key == kVTLInspectorTextAlignmentKey)
                contribution = VTLContentTextFormatConvertTextFormatAlignmentToInspectorTextAlignment(own);
            else
                contribution = own.isValid() ? inspectorValueOfParagraphAttribute(key, own) : value(key);
            if (first) {
                answer = contribution;
                first = false;
            } else if (!VTLContentTextFormatValuesEqual(answer, contribution)) {
                return VTLMultipleValuesMarker();
            }
        }
        return answer;
    }
    return {};
}

bool VTLContentTextBox::setSelectionBoundValue(const QString& key, const QVariant& value)
{
    // The styles panel shows its own colours; they must not recolour the edited selection (a box
    // not being edited takes its own colour, an undo's included).
    if (key == kVTLInspectorTextColorKey && isBeingEdited() && VTLTextIsStylesPanelKeyWindow())
        return true;
    const bool characterKey = possibleCurrentInspectorKeysForCoDependentKey(kVTLContentTextBoxSelectedTextRangeKey).contains(key);
    const bool paragraphKey = !characterKey
                              && possibleCurrentInspectorKeysForCoDependentKey(kVTLContentTextBoxSelectedParagraphsKey).contains(key);
    if (!characterKey && !paragraphKey)
        return false;
    // The step runs on the operation; without one the text stays as it is.
    VTLContentTextEditingOperation* operation = textEditingOperation();
    if (!operation)
        return true;
    if (characterKey) {
        operation->updateTextAssetAndWebViewWhileRecordingUndoActionWithName(
            VTLLocalizedString(QStringLiteral("undoTextBoxEditingOperationChangedTextStyle"), kUndoTable),
            [key, value](VTLContentTextBox& box) {
                const std::optional<VTLRange> selection = box.selectionInText();
                if (!selection)
                    return;
                QVariantMap attributes;
                if (key == kVTLInspectorTextColorKey) {
                    attributes.insert(kVTLContentTextFormatColor, value);
                    if (value.userType() == QMetaType::QColor)
                        VTLTextShowColorInColorPanel(value.value<QColor>());
                } else if (key == kVTLInspectorTextFontKey) {
                    if (const std::optional<double> size = pointSizeOfFontValue(value))
                        attributes.insert(kVTLContentTextFormatFontSize, *size);
                }
                if (attributes.isEmpty())
                    return;
                const std::shared_ptr<VTLContentTextFormatList> list = box.formatListForEditing();
                if (!list)
                    return;
                box.willChangeValueForKey(key);
                list->insertFormat(VTLContentTextFormat::createFast(quint64(selection->location),
                                                                   quint64(selection->location + selection->length), attributes));
                box.commitEditedFormatList(list, key, false);
            });
        return true;
    }
    operation->updateTextAssetAndWebViewWhileRecordingUndoActionWithName(
        VTLLocalizedString(QStringLiteral("undoTextBoxEditingOperationChangedParagraphStyle"), kUndoTable),
        [this, key, value](VTLContentTextBox& box) {
            if (&box == this)
                setParagraphValue(box, key, value);
        });
    return true;
}

void VTLContentTextBox::setParagraphValue(VTLContentTextBox& box, const QString& key, const QVariant& value)
{
    VTLContentTextAsset* asset = box.contentTextAsset();
    if (!asset || !asset->textFormatList())
        return;
    box.willChangeValueForKey(key);
    const VTLContentTextFormatListPtr original = asset->textFormatList();
    // A copy-on-write asset is edited in a copy, where the paragraphs are found by position.
    const QList<int> positions = original->indexesOfFormats(box.m_selectedParagraphs);
    const VTLContentTextFormatListPtr list = asset->updatingValueAtKeyPathReturnsDifferentAsset(kVTLAssetTextFormatListKey)
                                                 ? original->copy()
                                                 : original;
    const QString attribute = paragraphAttributeForKey(key);
    QList<VTLContentTextFormatPtr> runs = list->formats();
    QList<VTLContentTextFormatPtr> changedParagraphs;
    for (const int position : positions) {
        if (position < 0 || position >= runs.size())
            continue;
        // Runs are shared between lists: the paragraph is replaced by a changed copy.
        const VTLContentTextFormatPtr paragraph = runs.at(position)->copy();
        QVariantMap attributes = paragraph->formatAttributes();
        if (key == kVTLInspectorTextAlignmentKey) {
            const quint64 alignment = value.toULongLong();
            if (alignment == box.value(kVTLInspectorTextAlignmentKey).toULongLong() || alignment == kVTLContentElementTextAlignmentNone)
                attributes.remove(attribute);
            else
                attributes.insert(attribute, VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(alignment));
        } else if (key == kVTLInspectorTextHyphenationKey) {
            attributes.insert(attribute, value.toBool() ? kVTLContentTextFormatYES : kVTLContentTextFormatNO);
        } else {
            attributes.insert(attribute, value);
        }
        paragraph->setFormatAttributes(attributes);
        runs[position] = paragraph;
        changedParagraphs.append(paragraph);
    }
    list->setFormats(runs);
    const VTLModelObjectPtr updated = asset->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey);
    // The selection now holds the changed paragraphs (the operation refreshes it from the DOM too).
    if (!changedParagraphs.isEmpty())
        box.m_selectedParagraphs = changedParagraphs;
    if (updated)
        box.assignAsset(updated);
    // The assignment lays nothing out while the box is edited: the edited page and its neighbours
    // are, as for typing, not the whole article.
    if (updated && box.textEditingOperation())
        box.reflowWithinTypingBudgets();
    if (key == kVTLInspectorTextLineSpacingKey && box.textEditingOperation()) {
        VTLEditingWebView* view = box.textEditingOperation()->editingWebView();
        if (view) {
            const VTLDOMElement text = VTLDOMElementForIdentifier(view->domDocument(), box.containerIdentifier());
            const VTLDOMRange selected = view->selectedDOMRange();
            if (!text.isNull() && !selected.isNull() && selected.startContainer() == text)
                box.updateFirstVisibleParagraphCSSRule(text, *view);
        }
    }
    box.didChangeValueForKey(key);
}

std::shared_ptr<VTLContentTextFormatList> VTLContentTextBox::formatListForEditing() const
{
    VTLContentTextAsset* asset = contentTextAsset();
    if (!asset || !asset->textFormatList())
        return nullptr;
    return asset->updatingValueAtKeyPathReturnsDifferentAsset(kVTLAssetTextFormatListKey) ? asset->textFormatList()->copy()
                                                                                         : asset->textFormatList();
}

void VTLContentTextBox::commitEditedFormatList(const std::shared_ptr<VTLContentTextFormatList>& list, const QString& key, bool linkKeys)
{
    VTLContentTextAsset* asset = contentTextAsset();
    if (!asset || !list) {
        didChangeValueForKey(key);
        return;
    }
    list->collapsedList();
    const VTLModelObjectPtr updated = asset->assetByUpdatingValue(VTLVariantFromObject(list), kVTLAssetTextFormatListKey);
    if (linkKeys)
        willUpdateLinkKeys();
    if (updated)
        assignAsset(updated);
    if (updated && textEditingOperation())
        reflowWithinTypingBudgets();
    if (linkKeys)
        didUpdateLinkKeys();
    didChangeValueForKey(key);
}

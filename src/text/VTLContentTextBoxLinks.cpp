// Links on the text of a box: the inspector's "linkURL" / "linkActive" over the selection, the
// typed ("fLinkURL") and automatically found ("fLinkURLAuto") link runs, and the announcement of a
// link edit to observers of those two keys.
#include "text/VTLContentTextBox.h"

#include "foundation/VTLResources.h"
#include "text/VTLContentTextEditingOperation.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLWebLinkTarget.h"

VTLContentTextFormatList* VTLContentTextBox::setLinkURL(const QString& url, const VTLRange& range, VTLContentTextFormatList* list,
                                                        bool extracted)
{
    if (!list || range.location == VTLNotFound || range.location < 0 || range.length < 0)
        return list;
    // A link enters the model here (typing, the inspector): only targets of the allow-list.
    if (!VTLLinkTargetIsAllowed(url))
        return list;
    const QString attribute = extracted ? kVTLContentTextFormatLinkURLAuto : kVTLContentTextFormatLinkURL;
    m_linkKey = attribute;
    m_linkURL = url;
    const quint64 start = quint64(range.location);
    const quint64 end = start + quint64(range.length);
    if (url.isEmpty()) {
        // A removal takes both kinds: a typed link and one found automatically may overlap.
        list->stripFormat(VTLContentTextFormat::createFast(start, end, {{kVTLContentTextFormatLinkURL, QString()}}), true);
        list->stripFormat(VTLContentTextFormat::createFast(start, end, {{kVTLContentTextFormatLinkURLAuto, QString()}}), true);
    } else {
        list->insertFormat(VTLContentTextFormat::createFast(start, end, {{attribute, url}}));
    }
    return list;
}

void VTLContentTextBox::willUpdateLinkKeys()
{
    if (m_linkKey.isEmpty())
        return;
    if (m_linkURL.isEmpty()) {
        willChangeValueForKey(kVTLContentTextFormatLinkURL);
        willChangeValueForKey(kVTLContentTextFormatLinkURLAuto);
    } else {
        willChangeValueForKey(m_linkKey);
    }
}

void VTLContentTextBox::didUpdateLinkKeys()
{
    if (!m_linkKey.isEmpty()) {
        if (m_linkURL.isEmpty()) {
            didChangeValueForKey(kVTLContentTextFormatLinkURLAuto);
            didChangeValueForKey(kVTLContentTextFormatLinkURL);
        } else {
            didChangeValueForKey(m_linkKey);
        }
    }
    m_linkKey.clear();
    m_linkURL.clear();
}

void VTLContentTextBox::editTextLink(const QString& key, const QVariant& value)
{
    const std::optional<qint64> start = absoluteSelectionStart();
    if (!start) {
        // No text selected: the link is the box's own (only targets of the allow-list enter).
        if (key == kVTLInspectorLinkURLKey && !VTLLinkTargetIsAllowed(value.toString()))
            return;
        VTLContentBox::setValue(key, value);
        return;
    }
    if (key == kVTLInspectorLinkActiveKey) {
        if (value.toBool()) {
            // The link itself is made once a URL is written.
            m_temporarilyLinkActive = true;
        } else if (valueForKey(kVTLInspectorLinkActiveKey).toBool()) {
            // Switching off removes the link over the selection.
            willChangeValueForKey(key);
            m_temporarilyLinkActive = false;
            editTextLink(kVTLInspectorLinkURLKey, QString());
            didChangeValueForKey(key);
        }
        return;
    }
    // While the box is edited the document records nothing: the link is a step of the editing
    // session, as the character keys are, so that undo and redo give the runs back exactly.
    VTLContentTextEditingOperation* operation = textEditingOperation();
    if (!operation) {
        linkSelectedText(key, value);
        return;
    }
    operation->updateTextAssetAndWebViewWhileRecordingUndoActionWithName(
        VTLLocalizedString(QStringLiteral("undoTextBoxEditingOperationChangedLink"), QStringLiteral("UndoLocalizable")),
        [this, key, value](VTLContentTextBox& box) {
            if (&box == this)
                linkSelectedText(key, value);
        });
}

void VTLContentTextBox::linkSelectedText(const QString& key, const QVariant& value)
{
    const std::optional<VTLRange> selection = selectionInText();
    const std::shared_ptr<VTLContentTextFormatList> list = formatListForEditing();
    if (!selection || !list)
        return;
    willChangeValueForKey(key);
    setLinkURL(value.toString(), *selection, list.get(), false);
    m_temporarilyLinkActive = false;
    commitEditedFormatList(list, key, true);
}

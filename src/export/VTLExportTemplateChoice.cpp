/*
 * Fills the menu and maps each menu tag back to a template identifier. Filling keeps a weak
 * reference to the document and rebuilds the tag map, and a later selection by tag reads both, so
 * tags mean something only after a fill and only until the next one. Filling itself can store a
 * choice.
 */
#include "export/VTLExportTemplateChoice.h"

#include "export/VTLExportTemplateInstallation.h"
#include "model/VTLMagazineDocument.h"

#include <QComboBox>

#include <algorithm>

void VTLExportTemplateChoice::fillMenu(QComboBox* menu, const std::shared_ptr<VTLMagazineDocument>& document)
{
    m_document = document;
    m_identifiersByTag.clear();
    const QVariantMap templates = VTLExportTemplateInstalledTemplatesIdentifiersAndNames();
    QStringList identifiers = templates.keys();
    // The map's keys arrive in identifier order, so the stable sort leaves templates with equal
    // names ordered by identifier.
    std::stable_sort(identifiers.begin(), identifiers.end(), [&templates](const QString& a, const QString& b) {
        return templates.value(a).toString() < templates.value(b).toString();
    });
    // Blocks the menu's signals until the end of the method, so slots connected to it do not take
    // the refill for a user's choice.
    const QSignalBlocker blocker(menu);
    menu->clear();
    for (int tag = 0; tag < identifiers.size(); ++tag) {
        m_identifiersByTag.insert(tag, identifiers[tag]);
        menu->addItem(templates.value(identifiers[tag]).toString(), tag);
    }
    const QString current = document && document->metadata() ? document->metadata()->selectedExportTemplateIdentifier()
                                                              : QString();
    // Items are added in tag order, so a tag is also its item's index.
    const int currentTag = current.isEmpty() ? -1 : identifiers.indexOf(current);
    if (currentTag >= 0) {
        menu->setCurrentIndex(currentTag);
    } else {
        menu->setCurrentIndex(identifiers.isEmpty() ? -1 : 0);
        // Needs the document and the tag map set above; with no templates the map is empty and
        // nothing is stored.
        selectTemplateWithTag(0);
    }
}

void VTLExportTemplateChoice::selectTemplateWithTag(int tag)
{
    const auto document = m_document.lock();
    if (!document || !document->metadata() || !m_identifiersByTag.contains(tag))
        return;
    document->metadata()->setSelectedExportTemplateIdentifier(m_identifiersByTag.value(tag));
}

// The choice of a project's export template in a pop-up menu, as the export save panel and the
// preview's template sheet offer it: the installed templates sorted by their display names (plain,
// case-sensitive comparison), tagged 0, 1, 2, ... in that order. A choice is stored in the
// project's settings at once. Main thread.
#pragma once

#include <QMap>
#include <QString>

#include <memory>

class QComboBox;
class VTLMagazineDocument;

class VTLExportTemplateChoice
{
public:
    // Fills `menu` (tag = item data) and preselects the project's template; a project without one,
    // or with one no longer installed, gets the first template of the menu. No templates: an empty
    // menu and nothing stored.
    void fillMenu(QComboBox* menu, const std::shared_ptr<VTLMagazineDocument>& document);
    // Stores the template of the tag as the project's choice; an unknown tag changes nothing.
    void selectTemplateWithTag(int tag);

    QMap<int, QString> templateIdentifiersByTag() const { return m_identifiersByTag; }

private:
    std::weak_ptr<VTLMagazineDocument> m_document;
    QMap<int, QString> m_identifiersByTag;
};

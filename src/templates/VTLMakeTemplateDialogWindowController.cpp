#include "templates/VTLMakeTemplateDialogWindowController.h"

#include "app/VTLContentViewController.h"
#include "content/VTLPage.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kMakeTemplateStrings = QStringLiteral("TemplatesLocalizable");


} // namespace

VTLMakeTemplateDialogWindowController::VTLMakeTemplateDialogWindowController(const std::shared_ptr<VTLDocument>& document,
                                                                             QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setObjectName(QStringLiteral("makeTemplateDialog"));
    setWindowTitle(VTLLocalizedString(QStringLiteral("MakeTemplateDialogTitle"), kMakeTemplateStrings));
    m_textField = new QLineEdit(this);
    m_textField->setObjectName(QStringLiteral("makeTemplateNameField"));
    if (const auto page = VTLDocumentActivePage(document.get()))
        m_textField->setText(page->title());
    m_textField->selectAll();
    m_popupButton = new QComboBox(this);
    m_popupButton->setObjectName(QStringLiteral("makeTemplateTargetPopup"));
    auto* form = new QFormLayout;
    form->addRow(VTLLocalizedString(QStringLiteral("MakeTemplateNameLabel"), kMakeTemplateStrings), m_textField);
    form->addRow(VTLLocalizedString(QStringLiteral("MakeTemplateTargetLabel"), kMakeTemplateStrings), m_popupButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("makeTemplateOKButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(1); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    // OK needs a name.
    connect(m_textField, &QLineEdit::textChanged, this, [buttons](const QString& text) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.trimmed().isEmpty());
    });
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_textField->text().trimmed().isEmpty());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    updateTemplatePopupButton();
}

void VTLMakeTemplateDialogWindowController::updateTemplatePopupButton()
{
    m_popupButton->clear();
    // Packs at level 0, their template folders indented below them.
    std::function<void(const VTLTemplateSourceListHierarchyItemPtr&, int)> add = [&](const VTLTemplateSourceListHierarchyItemPtr& item,
                                                                                      int level) {
        for (const VTLModelObjectPtr& child : item->children()) {
            const auto entry = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child);
            if (!entry || entry->representsAssets())
                continue;
            const bool pack = level == 0 && entry->isTemplatePackRoot();
            const bool folder = level > 0 && entry->role() == VTLSourceListHierarchyItem::UserFolderRole;
            if (!pack && !folder)
                continue;
            m_popupButton->addItem(QString(level * 4, QLatin1Char(' ')) + entry->name(), entry->identifier());
            m_popupButton->setItemData(m_popupButton->count() - 1, level, Qt::UserRole + 1);
            add(entry, level + 1);
        }
    };
    add(VTLTemplateManager::sharedManager().templateHierarchy(), 0);
    // The default pack first chosen.
    if (const auto pack = VTLTemplateManager::sharedManager().defaultTemplatePack())
        if (const int index = m_popupButton->findData(pack->templatePackHierarchyRoot()->identifier()); index >= 0)
            m_popupButton->setCurrentIndex(index);
}

void VTLMakeTemplateDialogWindowController::finishDisplayOfControllerSheetWithReturnCode(int returnCode)
{
    const auto document = m_document.lock();
    const auto page = document ? VTLDocumentActivePage(document.get()) : nullptr;
    const QString name = m_textField->text().trimmed();
    if (returnCode != 1 || !page || name.isEmpty())
        return;
    VTLTemplateManager& manager = VTLTemplateManager::sharedManager();
    const auto root = manager.templateHierarchy();
    const auto target = VTLTemplateManager::sharedManager().hierarchyItemWithIdentifier(m_popupButton->currentData().toString());
    if (!target)
        return;
    // The pack: the target's ancestor right below the tree's root.
    auto packRoot = target;
    while (packRoot && std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packRoot->parentObject()) != root)
        packRoot = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packRoot->parentObject());
    const auto pack = packRoot ? packRoot->templatePack() : nullptr;
    if (!pack || !manager.templatePackIsRegistered(pack))
        return;
    // Not an undo step of the project: the project is unchanged.
    VTLChangeStream::disableUndoRegistrationGlobally();
    const auto made = VTLTemplatePage::templateFromPage(page, pack);
    if (made) {
        made->setTitle(name);
        if (target != packRoot)
            target->appendRepresentedIdentifier(made->identifier());
    }
    VTLChangeStream::enableUndoRegistrationGlobally();
    // The name and the folder's new entry reach the store too.
    if (made)
        manager.storeTemplatePackInBackground(pack);
}

/*
 * Builds the dialog, keeps its unsaved edits in plain outline rows, and applies them in one pass
 * once the sheet ends with code 1. The pop-up and the outline are both filled from the template
 * manager's hierarchy and identify an entry by its identifier, not by its name. Rows added with
 * the plus button carry no identifier, and that is how the final pass tells what has to be
 * created. The pass first turns rows into hierarchy items, then finds the chosen target among
 * them, then makes the template from the page and stores the packs touched, so its steps depend on
 * that order.
 */
#include "templates/VTLMakeTemplateDialogWindowController.h"

#include "app/VTLContentViewController.h"
#include "content/VTLPage.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePackMetadata.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesCollectionView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kMakeTemplateStrings = QStringLiteral("TemplatesLocalizable");
// What an outline row stands for: the real item's identifier (empty for an entry added in the
// dialog) and whether it is a pack.
constexpr int kOutlineRealIdentifierRole = Qt::UserRole + 1;
constexpr int kOutlineIsPackRole = Qt::UserRole + 2;

} // namespace

// The document is held weakly, so an open dialog doesn't keep a closed project alive. The pop-up
// and the outline are filled last, when the widgets and connections they use exist.
VTLMakeTemplateDialogWindowController::VTLMakeTemplateDialogWindowController(const std::shared_ptr<VTLDocument>& document,
                                                                             QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setObjectName(QStringLiteral("makeTemplateDialog"));
    setWindowTitle(VTLLocalizedString(QStringLiteral("MakeTemplateDialogTitle"), kMakeTemplateStrings));
    m_textField = new QLineEdit(this);
    m_textField->setObjectName(QStringLiteral("makeTemplateNameField"));
    // Without an active page the field stays empty, which leaves OK disabled below.
    if (const auto page = VTLDocumentActivePage(document.get()))
        m_textField->setText(page->title());
    // Selected whole, so that typing replaces the page's title.
    m_textField->selectAll();
    m_popupButton = new QComboBox(this);
    m_popupButton->setObjectName(QStringLiteral("makeTemplateTargetPopup"));
    // The name above both views; the compact view adds the pop-up.
    auto* nameForm = new QFormLayout;
    nameForm->addRow(VTLLocalizedString(QStringLiteral("MakeTemplateNameLabel"), kMakeTemplateStrings), m_textField);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(VTLLocalizedString(QStringLiteral("MakeTemplateTargetLabel"), kMakeTemplateStrings), m_popupButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("makeTemplateOKButton"));
    // 1 is the one code that finishDisplayOfControllerSheetWithReturnCode acts on; Cancel's 0
    // makes it return before it changes anything.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(1); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    // OK needs a name.
    connect(m_textField, &QLineEdit::textChanged, this, [buttons](const QString& text) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.trimmed().isEmpty());
    });
    // The title was set before textChanged was connected, so the button's first state has to be
    // worked out here. A name of spaces alone counts as empty, as it does when the dialog is
    // applied.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_textField->text().trimmed().isEmpty());
    // The compact view: the form. The full view: the outline with its plus button and the preview.
    m_compactView = new QWidget(this);
    m_compactView->setObjectName(QStringLiteral("makeTemplateCompactView"));
    m_compactView->setLayout(form);
    m_fullView = new QWidget(this);
    m_fullView->setObjectName(QStringLiteral("makeTemplateFullView"));
    auto* full = new QVBoxLayout(m_fullView);
    full->setContentsMargins(0, 0, 0, 0);
    auto* panes = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    m_outline = new QTreeWidget(m_fullView);
    m_outline->setObjectName(QStringLiteral("makeTemplateOutline"));
    m_outline->setHeaderHidden(true);
    m_outline->setMinimumWidth(200);
    m_outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Nothing is dropped or pasted here: the dialog changes the store only on OK, and pages or
    // templates taken in would become templates (or move between packs) at once.
    m_outline->setDragDropMode(QAbstractItemView::NoDragDrop);
    left->addWidget(m_outline, 1);
    m_plusButton = new QToolButton(m_fullView);
    m_plusButton->setObjectName(QStringLiteral("makeTemplatePlusButton"));
    m_plusButton->setText(QStringLiteral("+"));
    m_plusButton->setAutoRaise(true);
    connect(m_plusButton, &QToolButton::clicked, this, &VTLMakeTemplateDialogWindowController::plusClicked);
    left->addWidget(m_plusButton, 0, Qt::AlignLeft);
    panes->addLayout(left);
    m_preview = new VTLTemplatesCollectionView(m_fullView);
    m_preview->setObjectName(QStringLiteral("makeTemplatePreview"));
    // A preview: nothing is chosen, dragged or dropped in it.
    m_preview->setSelectionMode(QAbstractItemView::NoSelection);
    m_preview->setDragEnabled(false);
    m_preview->setAcceptDrops(false);
    m_preview->viewport()->setAcceptDrops(false);
    m_preview->setCollectionItemSize(96);
    m_preview->setMinimumSize(360, 260);
    panes->addWidget(m_preview, 1);
    full->addLayout(panes, 1);
    m_fullView->hide();
    // Connected after m_preview is made, because updatePreview uses the grid without a null check
    // and filling the outline may already change the current row.
    connect(m_outline, &QTreeWidget::currentItemChanged, this, &VTLMakeTemplateDialogWindowController::updatePreview);
    m_disclosureButton = new QPushButton(QStringLiteral("▸"), this);
    m_disclosureButton->setObjectName(QStringLiteral("makeTemplateDisclosureButton"));
    m_disclosureButton->setCheckable(true);
    m_disclosureButton->setFixedWidth(28);
    connect(m_disclosureButton, &QPushButton::clicked, this, &VTLMakeTemplateDialogWindowController::switchView);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_disclosureButton);
    bottom->addWidget(buttons, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameForm);
    layout->addWidget(m_compactView);
    layout->addWidget(m_fullView, 1);
    layout->addLayout(bottom);
    m_plusButton->hide();
    updateTemplatePopupButton();
    fillOutline();
}

// Flips between the two views. The choice is carried one way, from the pop-up to the outline:
// going back to the compact view leaves the pop-up as it was, and the pop-up then decides the
// target again.
void VTLMakeTemplateDialogWindowController::switchView()
{
    m_fullShown = !m_fullShown;
    // The pop-up's choice is the outline's first selection.
    if (m_fullShown)
        for (QTreeWidgetItemIterator it(m_outline); *it; ++it)
            if ((*it)->data(0, kOutlineRealIdentifierRole).toString() == m_popupButton->currentData().toString())
                m_outline->setCurrentItem(*it);
    m_compactView->setVisible(!m_fullShown);
    m_fullView->setVisible(m_fullShown);
    m_plusButton->setVisible(m_fullShown);
    // A click has already toggled the checkable button, but a direct call to this public method
    // has not, so the state is set from m_fullShown in both cases.
    m_disclosureButton->setChecked(m_fullShown);
    m_disclosureButton->setText(m_fullShown ? QStringLiteral("▾") : QStringLiteral("▸"));
    // The two views differ in size, so the dialog is fitted again to the one now visible.
    adjustSize();
}

// Rebuilds the outline from the manager's hierarchy: pack roots at the top level, and below each
// the user folders that are its direct children. Clearing drops the rows added or renamed in the
// dialog, so a later call would lose the user's edits.
void VTLMakeTemplateDialogWindowController::fillOutline()
{
    m_outline->clear();
    for (const VTLModelObjectPtr& child : VTLTemplateManager::sharedManager().templateHierarchy()->children()) {
        const auto pack = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child);
        if (!pack || !pack->isTemplatePackRoot())
            continue;
        // A row comes back from addOutlineEntry without an identifier and would count as new;
        // setting the identifier ties it to the existing pack.
        QTreeWidgetItem* row = addOutlineEntry(nullptr, -1, pack->name(), true);
        row->setData(0, kOutlineRealIdentifierRole, pack->identifier());
        for (const VTLModelObjectPtr& grandChild : pack->children()) {
            const auto folder = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(grandChild);
            // Asset folders and items of other roles can't receive a template, so they get no row.
            if (!folder || folder->representsAssets() || folder->role() != VTLSourceListHierarchyItem::UserFolderRole)
                continue;
            addOutlineEntry(row, -1, folder->name(), false)->setData(0, kOutlineRealIdentifierRole, folder->identifier());
        }
    }
    m_outline->expandAll();
}

// Makes an editable row and hands it to the tree, which then owns it. A null parent means the top
// level, and a negative index means the end: (nullptr, -1) appends a pack, while (pack, 2) inserts
// a folder as the pack's third child. The real identifier is left unset for the caller to fill in.
QTreeWidgetItem* VTLMakeTemplateDialogWindowController::addOutlineEntry(QTreeWidgetItem* parent, int index, const QString& name, bool pack)
{
    auto* row = new QTreeWidgetItem(QStringList{name});
    // Without this flag neither the edit triggers nor the editItem calls after an addition would
    // open an editor.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setData(0, kOutlineIsPackRole, pack);
    if (parent)
        index < 0 ? parent->addChild(row) : parent->insertChild(index, row);
    else
        index < 0 ? m_outline->addTopLevelItem(row) : m_outline->insertTopLevelItem(index, row);
    return row;
}

// Shows the templates of the current row's item. A row added in the dialog has no item behind it
// yet, so the grid is emptied, as it is when no row is current or the item has no represented
// objects.
void VTLMakeTemplateDialogWindowController::updatePreview()
{
    QTreeWidgetItem* row = m_outline->currentItem();
    const auto item = row ? VTLTemplateManager::sharedManager().hierarchyItemWithIdentifier(row->data(0, kOutlineRealIdentifierRole).toString())
                          : nullptr;
    m_preview->reloadItems(item ? item->representedObjects().value_or(QList<VTLModelObjectPtr>()) : QList<VTLModelObjectPtr>());
}

// Returns null both for no selection and for a folder row; plusClicked tells the two apart by
// asking for the current item again. The menu is a child of the dialog and is neither shown nor
// set to delete itself here, so that is up to the caller.
QMenu* VTLMakeTemplateDialogWindowController::plusMenuForSelection()
{
    QTreeWidgetItem* row = m_outline->currentItem();
    if (!row || !row->data(0, kOutlineIsPackRole).toBool())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("makeTemplatePlusMenu"));
    menu->addAction(VTLLocalizedString(QStringLiteral("PopupPlusButtonAddTemplatePack"), kMakeTemplateStrings), this,
                    &VTLMakeTemplateDialogWindowController::addTemplatePackAfterSelection);
    menu->addAction(VTLLocalizedString(QStringLiteral("PopupPlusButtonAddFolder"), kMakeTemplateStrings), this,
                    &VTLMakeTemplateDialogWindowController::addFolderToSelection);
    return menu;
}

void VTLMakeTemplateDialogWindowController::plusClicked()
{
    if (QMenu* menu = plusMenuForSelection()) {
        // popup returns while the menu is still open, so the menu has to delete itself on closing;
        // otherwise one would pile up under the dialog with each click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_plusButton->mapToGlobal(QPoint(0, m_plusButton->height())));
    } else if (m_outline->currentItem()) {
        // The current row is a folder here, since a pack row would have produced a menu.
        addFolderToSelection();
    }
}

// Adds only an outline row; the pack itself is created when the dialog is applied.
void VTLMakeTemplateDialogWindowController::addTemplatePackAfterSelection()
{
    QTreeWidgetItem* row = m_outline->currentItem();
    if (!row)
        return;
    // Climbs to the top level, so that with a folder selected the new pack still goes after that
    // folder's pack.
    while (row->parent())
        row = row->parent();
    // For a pack at top-level position 0 the new row lands at 1, and the packs below it move down
    // by one.
    QTreeWidgetItem* made = addOutlineEntry(nullptr, m_outline->indexOfTopLevelItem(row) + 1,
                                            VTLLocalizedString(QStringLiteral("Untitled template pack"), kMakeTemplateStrings), true);
    // Making the row current also empties the preview, through currentItemChanged.
    m_outline->setCurrentItem(made);
    m_outline->editItem(made);
}

void VTLMakeTemplateDialogWindowController::addFolderToSelection()
{
    QTreeWidgetItem* row = m_outline->currentItem();
    if (!row)
        return;
    // In a pack: its last folder; after a folder: the next one of its pack.
    QTreeWidgetItem* pack = row->parent() ? row->parent() : row;
    // With the folder at position 1 selected, the new one goes to 2; with the pack itself
    // selected, -1 appends it.
    const int index = row->parent() ? pack->indexOfChild(row) + 1 : -1;
    QTreeWidgetItem* made =
        addOutlineEntry(pack, index, VTLLocalizedString(QStringLiteral("Untitled templates folder"), kMakeTemplateStrings), false);
    // Expanded first, so that the new row is visible when its editor opens.
    pack->setExpanded(true);
    m_outline->setCurrentItem(made);
    m_outline->editItem(made);
}

// Refills the pop-up by walking the hierarchy depth first, so each folder stands right below its
// parent. The walk follows user folders as deep as they nest, while the outline shows one folder
// level.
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
            // Directly under the root only packs count and further down only user folders.
            // Anything else is skipped together with its children, because the recursion comes
            // after this check.
            const bool pack = level == 0 && entry->isTemplatePackRoot();
            const bool folder = level > 0 && entry->role() == VTLSourceListHierarchyItem::UserFolderRole;
            if (!pack && !folder)
                continue;
            // Indents by four spaces a level: none for a pack, 4 for its folder, 8 for a folder
            // inside that one. The identifier goes along as item data, so entries with equal names
            // stay distinct.
            m_popupButton->addItem(QString(level * 4, QLatin1Char(' ')) + entry->name(), entry->identifier());
            // The level takes the next role because addItem keeps the identifier under
            // Qt::UserRole, where currentData and findData look by default.
            m_popupButton->setItemData(m_popupButton->count() - 1, level, Qt::UserRole + 1);
            add(entry, level + 1);
        }
    };
    // The root is passed as the parent of level 0 and gets no entry itself.
    add(VTLTemplateManager::sharedManager().templateHierarchy(), 0);
    // The default pack first chosen.
    if (const auto pack = VTLTemplateManager::sharedManager().defaultTemplatePack())
        if (const int index = m_popupButton->findData(pack->templatePackHierarchyRoot()->identifier()); index >= 0)
            m_popupButton->setCurrentIndex(index);
}

// Applies the edits in dependent steps: rows to items, choice to target, target to pack, page to
// template, then saving. The checks at the top come before any change, so a cancelled sheet, a
// closed project or a blank name leaves the manager untouched.
void VTLMakeTemplateDialogWindowController::finishDisplayOfControllerSheetWithReturnCode(int returnCode)
{
    // The locked pointer is held to the end of the method, so the project can't go away while its
    // page is being copied.
    const auto document = m_document.lock();
    const auto page = document ? VTLDocumentActivePage(document.get()) : nullptr;
    const QString name = m_textField->text().trimmed();
    if (returnCode != 1 || !page || name.isEmpty())
        return;
    VTLTemplateManager& manager = VTLTemplateManager::sharedManager();
    const auto root = manager.templateHierarchy();
    // Not undo steps of the project: the project is unchanged.
    VTLChangeStream::disableUndoRegistrationGlobally();
    // The outline's entries become real: new packs registered where they stand among the packs,
    // new folders attached to their packs, every entry's name taken.
    QHash<QTreeWidgetItem*, VTLTemplateSourceListHierarchyItemPtr> real;
    // Packs to store at the end, each listed once however many folders it gained.
    QList<std::shared_ptr<VTLTemplatePackDocument>> changedPacks;
    // Goes from top to bottom because placing a new pack needs the row above it to be in `real`
    // already.
    for (int top = 0; top < m_outline->topLevelItemCount(); ++top) {
        QTreeWidgetItem* row = m_outline->topLevelItem(top);
        const QString title = row->text(0).trimmed();
        // A row whose identifier finds no item is treated as new.
        VTLTemplateSourceListHierarchyItemPtr item = manager.hierarchyItemWithIdentifier(row->data(0, kOutlineRealIdentifierRole).toString());
        if (!item) {
            const auto pack = VTLTemplatePackDocument::createNew();
            // A blank title leaves the new pack with the one createNew gave it.
            if (!title.isEmpty())
                pack->metadata()->setTitle(title);
            // After the pack entry above it (the end when that is not found).
            int index = -1;
            // If the pack above is child 0 of the root, this one goes to 1. Two new packs in a row
            // work too, since the first is in `real` by the time the second is placed.
            if (top > 0)
                if (const auto above = real.value(m_outline->topLevelItem(top - 1)))
                    index = root->children().indexOf(above) + 1;
            // On failure the row and its folders are skipped and never enter `real`; if one of
            // them was the chosen row, the target is null and no template is made.
            if (!manager.registerTemplatePackWithoutAddingHierarchyItem(pack))
                continue;
            item = pack->templatePackHierarchyRoot();
            // The registration call leaves the tree alone, so the root is inserted here, at the
            // outline's position if that is within range and otherwise at the end.
            index >= 0 && index <= root->children().size() ? root->insertChild(item, index) : root->appendChild(item);
        } else if (!title.isEmpty() && item->name() != title) {
            item->setName(title);
        }
        // Lets the chosen row be resolved to its item below, even when that item was created a
        // moment ago.
        real.insert(row, item);
        for (int index = 0; index < row->childCount(); ++index) {
            QTreeWidgetItem* folderRow = row->child(index);
            const QString folderName = folderRow->text(0).trimmed();
            VTLTemplateSourceListHierarchyItemPtr folder =
                manager.hierarchyItemWithIdentifier(folderRow->data(0, kOutlineRealIdentifierRole).toString());
            if (!folder) {
                folder = VTLTemplateSourceListHierarchyItem::createItem(VTLSourceListHierarchyItem::UserFolderRole, 0, folderName);
                item->appendChild(folder);
                // A new folder changes its pack's contents, so the pack is noted for storing.
                if (const auto pack = item->templatePack(); pack && !changedPacks.contains(pack))
                    changedPacks << pack;
            } else if (!folderName.isEmpty() && folder->name() != folderName) {
                folder->setName(folderName);
            }
            real.insert(folderRow, folder);
        }
    }
    // The chosen entry: the outline's in the full view, the pop-up's in the compact one.
    VTLTemplateSourceListHierarchyItemPtr target;
    // `real` is needed here because a row added in the dialog still carries no identifier after
    // its item is made. A full view without a current row falls back to the pop-up.
    if (m_fullShown && m_outline->currentItem())
        target = real.value(m_outline->currentItem());
    else
        target = manager.hierarchyItemWithIdentifier(m_popupButton->currentData().toString());
    // The pack: the target's ancestor right below the tree's root.
    auto packRoot = target;
    // For a folder F in pack P under the root, the first pass moves from F to P and the loop
    // stops, as P's parent is the root. A null target, or one outside this tree, ends as null and
    // gives no pack.
    while (packRoot && std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packRoot->parentObject()) != root)
        packRoot = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packRoot->parentObject());
    const auto pack = packRoot ? packRoot->templatePack() : nullptr;
    std::shared_ptr<VTLTemplatePage> made;
    // A template is made only in a pack the manager still has registered.
    if (pack && manager.templatePackIsRegistered(pack)) {
        made = VTLTemplatePage::templateFromPage(page, pack);
        if (made) {
            made->setTitle(name);
            // A folder also lists the template by its identifier; when the pack itself was chosen,
            // there is no folder to add it to.
            if (target != packRoot)
                target->appendRepresentedIdentifier(made->identifier());
        }
    }
    // Balances the disabling above. No return lies between the two, and one added there would
    // leave undo registration off for the whole application.
    VTLChangeStream::enableUndoRegistrationGlobally();
    // The names, the new folders and the template's entry reach the store too.
    if (made && !changedPacks.contains(pack))
        changedPacks << pack;
    // as_const keeps the loop from detaching the Qt list, which would copy it.
    for (const auto& changed : std::as_const(changedPacks))
        manager.storeTemplatePackInBackground(changed);
    // Runs even if no template was made, because the outline's names and additions have been
    // applied by then.
    manager.saveTemplatesStateToPersistenceStoreInBackground();
}

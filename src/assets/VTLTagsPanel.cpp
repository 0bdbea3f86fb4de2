/*
 * Runs the window in which tags are listed, added, renamed, recoloured, reordered, deleted,
 * imported and exported. The controller builds its widgets on first demand and applies edits to
 * the manager's collection; observers of that collection then reset or refresh the list model, so
 * the rows follow the collection. Renames, colour changes, undo, redo and the end of adding a tag
 * also ask for a background write. Undo and redo reach the current panel through a forwarder that
 * lives for the whole run. The manager is held by reference and has to outlive the controller, its
 * window and its model.
 */
#include "assets/VTLTagsPanel.h"

#include "assets/VTLAssetTagFiles.h"
#include "assets/VTLTagViews.h"
#include "assets/VTLTagsManager.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLFlatTitleBarWindow.h"
#include "ui/VTLRoundColorView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QToolButton>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Holds the row of the first dragged index as decimal text, "3" for row 3, so it means something
// only to the list the drag began in.
const QString kTagRowMimeType = QStringLiteral("application/x-vantolo-tag-row");
const QString kTagsPinnedKey = QStringLiteral("tagsCollectionViewPinnedToFloat");

// Undo and redo select the changed tags in the panel of the moment. The change stream keeps the
// controller it is given until its scheduled call runs, so it is given this forwarder, which lives
// for the whole run, rather than a panel that may be gone by then.
QPointer<VTLTagsPanelController>& currentTagsPanel()
{
    // The QPointer turns null when its controller is destroyed, and the forwarder then does
    // nothing.
    static QPointer<VTLTagsPanelController> panel;
    return panel;
}

class VTLTagsPanelSelectionForwarder : public VTLTagsSelectionController
{
public:
    void selectTagsWithIdentifiers(const QStringList& identifiers) override
    {
        if (VTLTagsPanelController* panel = currentTagsPanel())
            panel->selectTagsWithIdentifiers(identifiers);
    }
};

// Each controller's constructor calls this, so the newest panel becomes the target of undo
// selection. The service itself is installed once: the current set is read, one field is replaced
// and the set is put back, which keeps the other services as they were.
void registerTagsPanelForUndoSelection(VTLTagsPanelController* panel)
{
    currentTagsPanel() = panel;
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    static VTLTagsPanelSelectionForwarder forwarder;
    VTLChangeActionServices services = VTLChangeActionGetServices();
    services.tagsPanelController = []() -> VTLTagsSelectionController* { return &forwarder; };
    VTLChangeActionSetServices(services);
}

// A main window in full screen would cover a panel that does not float.
bool aMainWindowIsFullScreen(const QWidget* panel)
{
    // Tool windows do not count as main windows, and the panel itself is left out so that it
    // cannot answer for its own state.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget != panel && widget->isVisible() && widget->isFullScreen() && !(widget->windowType() == Qt::Tool))
            return true;
    return false;
}

QString assetsString(const char* key) { return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("AssetsLocalizable")); }
QString filledWithAppName(const char* key) { return assetsString(key).replace(QStringLiteral("%@"), QStringLiteral("quillmere")); }

// The tags as rows: names are plain display text (never guessed as markup), the colour a swatch.
class VTLTagsListModel : public VTLTagsListModelBase
{
    Q_OBJECT
public:
    // A change of the collection's tags resets the whole model. observeTags replaces m_tags, so it
    // has to run between the begin and end calls, where views expect the rows to change.
    explicit VTLTagsListModel(VTLTagsManager& manager, QObject* parent) : VTLTagsListModelBase(parent), m_manager(manager)
    {
        m_observation = manager.assetTagCollection()->observe(kVTLAssetTagCollectionTagsKey, [this](const VTLKeyValueChange&) {
            beginResetModel();
            observeTags();
            endResetModel();
        });
        observeTags();
    }

    // Receives the text of the in-place editor. It is trimmed first and cut to the maximum length
    // second, so surrounding blanks do not use up the limit; a name of blanks alone is refused and
    // the tag keeps its old one.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const VTLAssetTagPtr tag = tagAt(index.row());
        const QString name = value.toString().trimmed().left(kVTLAssetTagMaximumNameLength);
        if (role != Qt::EditRole || !tag || name.isEmpty())
            return false;
        // The tag is passed as the excluded one, so that its own present name does not count as
        // taken.
        tag->setName(m_manager.uniqueNameForTagName(name, tag.get()));
        m_manager.writeTagsToPersistenceStoreInBackground();
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the list's background and the gaps between rows. It alone
        // accepts drops, so a drop lands between tags and not on one.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Within the list a move; onto a box a copy of the tag.
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override { return {kTagRowMimeType}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        if (indexes.isEmpty())
            return nullptr;
        // The dragged tags as model items too: dropped onto a box of the page editor, a tag gives the
        // box that tag.
        QList<VTLModelObjectPtr> tags;
        for (const QModelIndex& index : indexes)
            if (const VTLAssetTagPtr tag = tagAt(index.row()))
                tags << tag;
        const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        VTLModelObjectsPBoardManager().writeModelItems(tags, pasteboard.get(), kVTLPasteboardAssetTagPBoardType);
        QMimeData* data = pasteboard->mimeDataForDrag();
        // The pasteboard serves only to turn the tags into drag data, so it is released as soon as
        // that data has been taken.
        pasteboard->releaseGlobally();
        if (!data)
            data = new QMimeData;
        data->setData(kTagRowMimeType, QByteArray::number(indexes.first().row()));
        return data;
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override
    {
        if (action != Qt::MoveAction || !data->hasFormat(kTagRowMimeType))
            return false;
        // toInt gives 0 for unreadable text, which would be a real row, so the flag is tested
        // along with the tag.
        bool ok = false;
        const int from = data->data(kTagRowMimeType).toInt(&ok);
        const VTLAssetTagPtr tag = tagAt(from);
        if (!ok || !tag)
            return false;
        auto collection = m_manager.assetTagCollection();
        // A drop between rows gives the gap's number; one without a row goes to the parent's row,
        // or to the end when there is no parent.
        int to = row >= 0 ? row : (parent.isValid() ? parent.row() : collection->numChildren());
        // Removing the tag first moves the later rows up by one. Dragging row 1 to gap 4 therefore
        // inserts at 3, and dragging it to gap 2 gives 1, its own place, so nothing is done.
        if (to > from)
            --to;
        if (to == from)
            return false;
        // Removal and insertion each reset the model through the collection's observer, so the tag
        // and both rows are settled in locals beforehand.
        collection->removeChildAtIndex(from);
        collection->addAssetTag(tag, to);
        emit tagMoved(to);
        return false;  // moved here: the view removes nothing
    }

signals:
    void tagMoved(int row);

private:
    // Names and colours also change from outside the list (undo, a tag set's merge).
    void observeTags()
    {
        // The old observations go first, because their callbacks hold row numbers of the previous
        // list. The new ones may capture a row instead of a tag, since a change to the list resets
        // the model and comes back here. Each tag takes two observations, name and colour, hence
        // the doubled reserve.
        m_tagObservations.clear();
        m_tags = m_manager.assetTagCollection()->tags();
        const QList<VTLAssetTagPtr>& tags = m_tags;
        m_tagObservations.reserve(size_t(tags.size()) * 2);
        for (int row = 0; row < tags.size(); ++row)
            for (const QString& key : {kVTLAssetTagNameKey, kVTLAssetTagColorKey})
                m_tagObservations.push_back(tags.at(row)->observe(key, [this, row](const VTLKeyValueChange&) {
                    emit dataChanged(index(row, 0), index(row, 0));
                }));
    }

    // Held by reference: the manager must outlive the model.
    VTLTagsManager& m_manager;
    VTLKeyValueObservation m_observation;
    std::vector<VTLKeyValueObservation> m_tagObservations;
};

// The name being edited in place: drawn in the selection colour and underlined, so the row shows
// that typing renames the tag.
class VTLTagsNameEditor : public QLineEdit
{
public:
    explicit VTLTagsNameEditor(QWidget* parent) : QLineEdit(parent)
    {
        setObjectName(QStringLiteral("tagsNameEditor"));
        setFrame(false);
        // The same limit that setData applies, so text typed here is not shortened afterwards for
        // its length.
        setMaxLength(kVTLAssetTagMaximumNameLength);
        QPalette colors = palette();
        colors.setColor(QPalette::Text, VTLColor::userSelectionColor().toQColor());
        setPalette(colors);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first so that the underline lies on top. The line is one pixel
        // high on the bottom edge and inset by 2 at each end: in an editor 100 wide it runs from x
        // 2 to 98.
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        QColor line = VTLColor::userSelectionColor().toQColor();
        line.setAlphaF(0.75);
        painter.fillRect(QRect(2, height() - 1, width() - 4, 1), line);
    }
};

// Rows 45 points high: a selected row on the list selection colour with its name in black, the
// others on a faint white.
class VTLTagsRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height is the same for each row, which the list depends on when it is told that item
    // sizes are uniform.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kVTLTagsPanelRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The background is filled here, before the style draws the text. The selected state and
        // the background brush are then taken out of the copied option, since the style would
        // otherwise paint its own highlight or brush over this fill.
        painter->fillRect(option.rect, selected ? VTLColor::userSelectionTextBackgroundColorForListSelection().toQColor()
                                                : QColor(255, 255, 255, 64));
        QStyleOptionViewItem row(option);
        initStyleOption(&row, index);
        row.state &= ~QStyle::State_Selected;  // the row's own colours, not the style's highlight
        row.palette.setColor(QPalette::Text, selected ? QColor(Qt::black) : option.palette.color(QPalette::Text));
        row.backgroundBrush = Qt::NoBrush;
        // An option without a widget is drawn with the application's style.
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, view);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Filling the editor and committing its text are left to the base delegate, which passes
        // the name to the model's setData under the edit role.
        return new VTLTagsNameEditor(parent);
    }
};

} // namespace

VTLTagsPanelController::VTLTagsPanelController(VTLTagsManager& manager, QObject* parent) : QObject(parent), m_manager(manager)
{
    // The handler captures this controller, so the destructor has to take it back. A manager holds
    // one handler: a later controller's replaces this one.
    m_manager.setProblemHandler([this](const QString& message) { tell(tr("The tags could not be saved."), message); });
    registerTagsPanelForUndoSelection(this);
}

VTLTagsPanelController::~VTLTagsPanelController()
{
    // Cleared before anything is torn down, so that a write failing later cannot call into a
    // destroyed controller.
    m_manager.setProblemHandler({});
    // The pin preference is the window's delegate and belongs to this controller. It is detached
    // while both still exist, so deleting the window cannot call it.
    if (m_window)
        m_flatWindow->setDelegate(nullptr);
    delete m_window.data();
}

QWidget* VTLTagsPanelController::window()
{
    // The window is built on the first request. Until then the list and the new-tag row do not
    // exist, which is why the methods that use them test for null and return.
    if (!m_window)
        build();
    return m_window;
}

VTLIOs7StyleWindow* VTLTagsPanelController::flatWindow() const
{
    // m_flatWindow is the same window under its own type, and is trusted only while m_window is
    // not null.
    return m_window ? m_flatWindow : nullptr;
}

void VTLTagsPanelController::showWindow()
{
    QWidget* panel = window();
    panel->show();
    panel->raise();
    panel->activateWindow();
    // The load problem is fetched at the first showing only, and after the window is up, so the
    // alert appears over a visible parent.
    if (!m_loadProblemShown) {
        m_loadProblemShown = true;
        const QString problem = m_manager.takeLoadProblem();
        if (!problem.isEmpty())
            tell(tr("Some tags could not be read."), problem);
    }
}

// Blocks in a nested event loop until the alert is dismissed. The main text is forced to plain
// because it can contain a file name, which the default format might read as markup.
void VTLTagsPanelController::tell(const QString& text, const QString& info)
{
    QMessageBox box(QMessageBox::Warning, tr("Tags"), text, QMessageBox::Ok, m_window);
    box.setObjectName(QStringLiteral("tagsAlert"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(info);
    box.exec();
}

bool VTLTagsPanelController::importTagsFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The list as it was, kept to find what the import added. With A and B before and A, C, B
    // after, C is selected; when nothing was added the selection stays as it is.
    const QList<VTLAssetTagPtr> before = m_manager.assetTagCollection()->tags();
    QString error;
    if (m_manager.importTagSetFromFile(path, &error)) {
        for (const VTLAssetTagPtr& tag : m_manager.assetTagCollection()->tags())
            if (!before.contains(tag)) {
                selectTagsWithIdentifiers({tag->identifier()});
                break;
            }
        return true;
    }
    tell(tr("The tag set “%1” cannot be imported.").arg(QFileInfo(path).fileName()), error);
    return false;
}

void VTLTagsPanelController::selectTagsWithIdentifiers(const QStringList& identifiers)
{
    if (!m_list)
        return;
    // The old selection is dropped even when no tag is found. Of the identifiers given only the
    // first is looked up, so an undo touching several tags shows one of them.
    m_list->clearSelection();
    if (identifiers.isEmpty() || identifiers.first().isEmpty())
        return;
    const QList<VTLAssetTagPtr> tags = m_manager.assetTagCollection()->tags();
    for (int row = 0; row < tags.size(); ++row)
        if (tags.at(row)->identifier() == identifiers.first()) {
            // Takes for granted that the model's rows stand in the order of the collection's tags,
            // which observeTags provides by copying that list.
            const QModelIndex index = m_list->model()->index(row, 0);
            m_list->setCurrentIndex(index);
            m_list->scrollTo(index);
            return;
        }
}

void VTLTagsPanelController::deleteSelectedTags()
{
    if (!m_list)
        return;
    // Rows are copied out as plain numbers, because the first removal resets the model and with it
    // the selection being read.
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        rows << index.row();
    // With nothing selected, the current row is the one deleted.
    if (rows.isEmpty() && m_list->currentIndex().isValid())
        rows << m_list->currentIndex().row();
    // Rows go from the highest down, so a removal does not shift those still to come. For rows 1
    // and 4, removing 1 first would leave the second tag at 3. Sorting also brings duplicates
    // together, as std::unique needs.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One command: the removals land in one undo step.
    for (const int row : std::as_const(rows))
        m_manager.assetTagCollection()->removeChildAtIndex(row);
}

void VTLTagsPanelController::undoOrRedo(bool undo)
{
    const auto stream = m_manager.changeStream();
    if (!stream)
        return;
    // With nothing to undo or redo the method returns early, and no write is asked for.
    if (undo && stream->canUndo())
        stream->undo();
    else if (!undo && stream->canRedo())
        stream->redo();
    else
        return;
    m_manager.writeTagsToPersistenceStoreInBackground();
}

void VTLTagsPanelController::prepareForSleep(bool sleeping)
{
    if (sleeping)
        m_manager.writeTagsToPersistenceStore();
}

// Watches the window, the list and the new-tag editor. Returning true consumes the Escape key, so
// it does not travel on to the window.
bool VTLTagsPanelController::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the window writes what was edited in it.
    if (watched == m_window && event->type() == QEvent::WindowDeactivate)
        m_manager.writeTagsToPersistenceStoreInBackground();
    // The key is looked at before the watched widgets are: comparing with m_newTagEditor or m_list
    // casts to their classes, which a widget being destroyed (its events still come here) no
    // longer is.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return QObject::eventFilter(watched, event);
    if (watched == m_newTagEditor) {
        endAddingTag(false);
        return true;
    }
    // Escape in the list (not in a name being edited, which has the key) deselects.
    if (watched == m_list) {
        m_list->clearSelection();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void VTLTagsPanelController::beginAddingTag()
{
    // A second press of the add button while a tag is being named changes nothing.
    if (!m_newTagRow || m_addingTag)
        return;
    m_addingTag = true;
    m_list->clearSelection();
    m_list->setEnabled(false);  // not selectable while the new tag is named
    // The swatch also stores the new tag's colour: endAddingTag reads it back from there.
    m_newTagSwatch->setColor(VTLColor::randomPleasingColor().toQColor());
    m_newTagEditor->setText(assetsString("NewTagNameTagsWindow"));
    // The row is shown before its editor is given the focus, since a hidden widget cannot take it
    // at once.
    m_newTagRow->show();
    m_newTagEditor->setFocus();
    m_newTagEditor->selectAll();
}

// Ends the naming row, adding the tag when keep is true. Return and loss of focus keep it; Escape
// does not.
void VTLTagsPanelController::endAddingTag(bool keep)
{
    if (!m_newTagRow || !m_addingTag)
        return;
    // Cleared before the row is hidden. Hiding it and focusing the list take the focus from the
    // editor, whose editingFinished handler would otherwise come back here and add the tag twice,
    // or add one that Escape had cancelled.
    m_addingTag = false;
    m_newTagRow->hide();
    m_list->setEnabled(true);
    m_list->setFocus();
    if (keep) {
        // A blank name keeps the name the row began with; any name is made unique.
        QString name = m_newTagEditor->text().trimmed().left(kVTLAssetTagMaximumNameLength);
        if (name.isEmpty())
            name = assetsString("NewTagNameTagsWindow");
        auto tag = VTLAssetTag::create(m_manager.uniqueNameForTagName(name, nullptr), m_newTagSwatch->color());
        // The tag goes in at the top, just below where its row stood. Adding it resets the model,
        // so the selection has to be made afterwards.
        m_manager.assetTagCollection()->addAssetTag(tag, 0);
        selectTagsWithIdentifiers({tag->identifier()});
    }
    m_manager.writeTagsToPersistenceStoreInBackground();
}

QMenu* VTLTagsPanelController::importExportMenu()
{
    // A new menu each time, so the export entries reflect whether there are tags now. It deletes
    // itself on closing, and the caller only has to pop it up.
    auto* menu = new QMenu(m_window);
    menu->setObjectName(QStringLiteral("tagsImportExportMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool hasTags = !m_manager.assetTagCollection()->tags().isEmpty();
    // Plain titles: an "&" of a translation is no mnemonic here.
    menu->addAction(assetsString("ImportTagsPopupMenuText"), this, &VTLTagsPanelController::chooseTagSetToImport);
    menu->addAction(assetsString("ExportTagsToIndesignPopupMenuText"), this, &VTLTagsPanelController::chooseXMLExportFile)->setEnabled(hasTags);
    menu->addAction(filledWithAppName("ExportTagsToOurAppPopupMenuTextFmt"), this, &VTLTagsPanelController::chooseTagSetExportFile)->setEnabled(hasTags);
    return menu;
}

namespace {

// The dialog deletes itself when closed, and callers show it with open(), which returns at once;
// the chosen path arrives later through fileSelected. The suffix is given without its dot: "xml"
// makes the filter "*.xml" and turns a typed "brand" into "brand.xml".
QFileDialog* tagsFileDialog(QWidget* window, const QString& name, QFileDialog::AcceptMode mode, const QString& file,
                            const QString& suffix)
{
    auto* dialog = new QFileDialog(window, QString(), file);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is needed because the XML export adds a widget to the dialog's grid layout,
    // which a native dialog would not show.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    // Saving accepts a name that does not exist yet; importing requires an existing file.
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("*.%1").arg(suffix));
    dialog->setDefaultSuffix(suffix);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

} // namespace

void VTLTagsPanelController::chooseTagSetToImport()
{
    QFileDialog* dialog = tagsFileDialog(m_window, QStringLiteral("tagsImportPanel"), QFileDialog::AcceptOpen, QString(), kVTLTagSetFileExtension);
    dialog->setWindowTitle(assetsString("ImportTagsOpenPanelMessageText"));
    dialog->setLabelText(QFileDialog::Accept, assetsString("ImportTagsOpenPanelPromptText"));
    // Cancelling emits no fileSelected, so nothing is imported then.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { importTagsFile(path); });
    dialog->open();
}

void VTLTagsPanelController::chooseTagSetExportFile()
{
    // The translated default name holds a %@ where the extension belongs.
    const QString file = assetsString("TagsOurAppExportSavePanelDefaultFilenameFmt").replace(QStringLiteral("%@"), kVTLTagSetFileExtension);
    QFileDialog* dialog = tagsFileDialog(m_window, QStringLiteral("tagsExportPanel"), QFileDialog::AcceptSave, file, kVTLTagSetFileExtension);
    dialog->setWindowTitle(filledWithAppName("ExportTagsToOurAppSavePanelPromptFmt"));
    dialog->setLabelText(QFileDialog::Accept, filledWithAppName("ExportTagsToOurAppSavePanelPromptFmt"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTagSet(path); });
    dialog->open();
}

bool VTLTagsPanelController::exportTagSet(const QString& path)
{
    QString error;
    if (m_manager.exportTagSetToFile(path, &error))
        return true;
    tell(tr("The tag set “%1” could not be written.").arg(QFileInfo(path).fileName()), error);
    return false;
}

void VTLTagsPanelController::chooseXMLExportFile()
{
    QFileDialog* dialog = tagsFileDialog(m_window, QStringLiteral("tagsXMLExportPanel"), QFileDialog::AcceptSave,
                                         assetsString("TagsIndesignExportSavePanelDefaultFilename"), QStringLiteral("xml"));
    // The menu entry's text serves as the title, without its ellipsis character (U+2026).
    dialog->setWindowTitle(assetsString("ExportTagsToIndesignPopupMenuText").remove(QChar(0x2026)));
    dialog->setLabelText(QFileDialog::Accept, assetsString("TagsIndesignExportSavePanelPrompt"));
    auto* accessory = new VTLTagsIDMLExportSaveAccessoryViewController(dialog);
    accessory->setTagCollection(m_manager.assetTagCollection());
    // Placed in a new row below the dialog's own widgets, across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    // The accessory has the dialog as its parent, so it still exists whenever the dialog emits
    // this. Editing is finished before the counts are read.
    connect(dialog, &QFileDialog::fileSelected, this, [this, accessory](const QString& path) {
        accessory->finishEditing();
        exportTagsXML(path, accessory->countDictionary());
    });
    dialog->open();
}

bool VTLTagsPanelController::exportTagsXML(const QString& path, const QHash<QString, quint64>& counts)
{
    const QByteArray data = m_manager.assetTagCollection()->xmlDataForInDesignWithCountDictionary(counts);
    // With every count at 0 the data is the declaration alone, which no XML reader accepts: say so
    // instead of writing a file that cannot be imported.
    if (!data.contains("</")) {
        tell(tr("The tags file “%1” could not be written.").arg(QFileInfo(path).fileName()),
             tr("Every tag is set to 0 elements, so there is nothing to export."));
        return false;
    }
    QString error;
    if (VTLAssetTagWriteFile(path, data, &error))
        return true;
    tell(tr("The tags file “%1” could not be written.").arg(QFileInfo(path).fileName()), error);
    return false;
}

void VTLTagsPanelController::build()
{
    auto* flat = new VTLIOs7StyleWindow;
    flat->setObjectName(QStringLiteral("tagsPanel"));
    flat->setWindowTitle(tr("Tags"));
    flat->resize(260, 410);
    flat->installEventFilter(this);
    flat->setShowsPinButton(true);
    // The preference is attached before the pinned state is looked at below, and is kept as a
    // member because it goes on serving as the window's delegate.
    m_pinnedPreference = std::make_unique<VTLPinnedWindowPreference>(VTLUserDefaults::standardUserDefaults(), kTagsPinnedKey);
    m_pinnedPreference->attach(flat);
    if (!flat->pinnedToFloat() && aMainWindowIsFullScreen(flat)) {
        // Floats for the full screen only: the stored choice stays.
        flat->setDelegate(nullptr);
        flat->setPinnedToFloat(true);
        flat->setDelegate(m_pinnedPreference.get());
    }
    m_window = flat;
    m_flatWindow = flat;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("tagsPanelContent"));
    flat->setContentView(panel);

    // The row of a tag being added: above the list until its name is settled.
    m_newTagRow = new QWidget(panel);
    m_newTagRow->setObjectName(QStringLiteral("tagsNewTagRow"));
    m_newTagRow->setFixedHeight(45);
    m_newTagSwatch = new VTLRoundColorView(m_newTagRow);
    m_newTagSwatch->setFixedSize(14, 14);
    m_newTagSwatch->setEditable(false);
    // The new name is edited as a name in the list is: in the selection colour, underlined.
    m_newTagEditor = new VTLTagsNameEditor(m_newTagRow);
    m_newTagEditor->setObjectName(QStringLiteral("tagsNewTagEditor"));
    m_newTagEditor->installEventFilter(this);
    // Return emits returnPressed and then editingFinished. The first ends the adding, so the
    // handler below finds m_addingTag false and does not add the tag again.
    connect(m_newTagEditor, &QLineEdit::returnPressed, this, [this] { endAddingTag(true); });
    connect(m_newTagEditor, &QLineEdit::editingFinished, this, [this] {
        // Focus leaving the name keeps the tag, as Return does.
        if (m_addingTag && m_newTagRow->isVisible() && !m_newTagEditor->hasFocus())
            endAddingTag(true);
    });
    auto* newRowLayout = new QHBoxLayout(m_newTagRow);
    newRowLayout->setContentsMargins(8, 4, 8, 4);
    newRowLayout->addWidget(m_newTagSwatch);
    newRowLayout->addWidget(m_newTagEditor, 1);
    m_newTagRow->hide();

    // The model, the list and the buttons are children of the panel and go when the window is
    // deleted.
    auto* model = new VTLTagsListModel(m_manager, panel);
    auto* list = new QListView(panel);
    m_list = list;
    list->setObjectName(QStringLiteral("tagsList"));
    list->setModel(model);
    // A view does not own its delegate, so the list is made its parent.
    list->setItemDelegate(new VTLTagsRowDelegate(list));
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    // The drag offers both move and copy, but dropMimeData accepts only a move, so that has to be
    // the default within the list.
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->installEventFilter(this);
    // Moving a tag resets the model, which clears the selection; the tag is made current again at
    // its new row.
    connect(model, &VTLTagsListModel::tagMoved, list, [list](int row) { list->setCurrentIndex(list->model()->index(row, 0)); });

    auto button = [panel](const QString& title, const QString& name) {
        auto* b = new QPushButton(title, panel);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* add = button(QStringLiteral("+"), QStringLiteral("tagsAddButton"));
    QPushButton* remove = button(QStringLiteral("−"), QStringLiteral("tagsRemoveButton"));
    QPushButton* color = button(tr("Color…"), QStringLiteral("tagsColorButton"));
    auto* importExport = new QToolButton(panel);
    importExport->setObjectName(QStringLiteral("tagsImportExportButton"));
    importExport->setText(QStringLiteral("…"));
    importExport->setToolTip(tr("Import and export tags"));

    connect(add, &QPushButton::clicked, this, &VTLTagsPanelController::beginAddingTag);
    connect(remove, &QPushButton::clicked, this, &VTLTagsPanelController::deleteSelectedTags);
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* shortcut = new QShortcut(keys, list);
        // Limited to the list itself having the focus, so Backspace in a name being edited deletes
        // a character and not the tag.
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &VTLTagsPanelController::deleteSelectedTags);
    }
    for (const bool undo : {true, false}) {
        auto* item = new QAction(panel);
        item->setObjectName(undo ? QStringLiteral("tagsUndo") : QStringLiteral("tagsRedo"));
        item->setShortcut(undo ? QKeySequence::Undo : QKeySequence::Redo);
        // Works wherever the focus is within the panel's window, not in the list alone.
        item->setShortcutContext(Qt::WindowShortcut);
        panel->addAction(item);
        connect(item, &QAction::triggered, this, [this, undo] { undoOrRedo(undo); });
    }
    connect(color, &QPushButton::clicked, panel, [this, list, model] {
        // Only the current row is recoloured, whatever else is selected. Without a current row the
        // index is invalid and its row is -1, so the result is tested.
        const VTLAssetTagPtr tag = model->tagAt(list->currentIndex().row());
        if (!tag)
            return;
        const QColor chosen = QColorDialog::getColor(tag->color(), m_window, tr("Tag Color"));
        // A cancelled colour dialog returns an invalid colour, and the tag keeps its own.
        if (!chosen.isValid())
            return;
        tag->setColor(chosen);
        m_manager.writeTagsToPersistenceStoreInBackground();
        list->viewport()->update();
    });
    connect(importExport, &QToolButton::clicked, this, [this, importExport] {
        // Opens at the button's lower left corner: for a button 24 high, the point (0, 24) in its
        // coordinates. popup returns at once, which suits a menu that deletes itself on closing.
        importExportMenu()->popup(importExport->mapToGlobal(QPoint(0, importExport->height())));
    });

    auto* bar = new VTLTagsBottomBarView(panel);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(color);
    buttons->addStretch();
    buttons->addWidget(importExport);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // While hidden, the new-tag row takes no space in the layout, so the list begins at the top.
    layout->addWidget(m_newTagRow);
    layout->addWidget(list);
    layout->addWidget(bar);
}

#include "VTLTagsPanel.moc"

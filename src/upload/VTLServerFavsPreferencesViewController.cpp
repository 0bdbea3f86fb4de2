/*
 * Shows the favourite servers as a list in the preferences and lets the user add, edit, duplicate,
 * delete and reorder them. A row and its favourite are tied by position alone, so after a change
 * to the collection reload() rebuilds the rows and the caller then sets the selection.
 * Duplicating, moving, deleting and restoring also store the favourites through the manager. Undo
 * steps keep positions, identifiers or JSON instead of pointers to favourites, and running one
 * registers its opposite. The end of the code adds the pane to the application's list of
 * preference panes.
 */
#include "upload/VTLServerFavsPreferencesViewController.h"

#include "app/VTLPreferencesWindowController.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLStringAdditions.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLSecretStore.h"
#include "platform/VTLUndoManager.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLUploadPanelController.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadServerFormSheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

VTLServerFavsPreferencesViewController::VTLServerFavsPreferencesViewController(
    const std::shared_ptr<VTLServerFavsManager>& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager ? manager : VTLServerFavsManager::sharedManager())
{
    setObjectName(QStringLiteral("VTLServerFavsPreferencesViewController"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("serverFavsList"));
    m_add = new QPushButton(QStringLiteral("+"));
    m_add->setObjectName(QStringLiteral("addServerFavorite"));
    m_edit = new QPushButton(VTLLocalizedString(QStringLiteral("ServerFavsEditButton"), QStringLiteral("PreferencesLocalizable")));
    m_delete = new QPushButton(QStringLiteral("−"));
    m_duplicate = new QPushButton(VTLLocalizedString(QStringLiteral("DuplicateServerPrefContextMenu"), QStringLiteral("PreferencesLocalizable")));
    m_duplicate->setObjectName(QStringLiteral("duplicateServerFavorite"));
    // Dragging an entry reorders the favourites.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    // Makes the list emit customContextMenuRequested, which the menu code below relies on.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter() see Delete and Backspace while the list has the focus.
    m_list->installEventFilter(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_duplicate);
    buttons->addWidget(m_edit);
    // Without a keyring service a password "saved" here is gone at the next launch: said, as the
    // Accounts pane says it of the login.
    m_sessionOnlyNote = new QLabel(VTLLocalizedString(QStringLiteral("ServerFavsSessionOnlyLabel"), QStringLiteral("PreferencesLocalizable")));
    m_sessionOnlyNote->setObjectName(QStringLiteral("sessionOnlyNote"));
    m_sessionOnlyNote->setWordWrap(true);
    m_sessionOnlyNote->setVisible(!VTLSecretStore::shared().isPersistent());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_sessionOnlyNote);
    connect(m_add, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::addFavorite);
    connect(m_edit, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::editFavorite);
    connect(m_delete, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::deleteFavorite);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { editFavorite(); });
    connect(m_duplicate, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::duplicateServerFavorite);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        if (!item)
            return;
        m_list->setCurrentItem(item);  // the menu works on the entry it was opened on
        QMenu menu;
        menu.addAction(m_duplicate->text(), this, &VTLServerFavsPreferencesViewController::duplicateServerFavorite);
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    // The list has already moved the row; the favourites follow once the drop has finished.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                // Qt gives the target as the row before which the entry lands, counted while the
                // entry is still in its old place. Moving row 1 below row 3 reports 4, so the new
                // position is 3; moving row 3 up to row 1 reports 1, which needs no correction.
                const int to = row > start ? row - 1 : row;
                // Deferred because moveFavorite() ends in reload(), which clears the list; that
                // must not happen while its model is still reporting the move.
                QTimer::singleShot(0, this, [this, start, to] { moveFavorite(start, to); });
            });
    setMinimumSize(420, 300);
    reload();
}

void VTLServerFavsPreferencesViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked again at each showing, so the note follows the present state of the secret store and
    // not the one found at construction.
    m_sessionOnlyNote->setVisible(!VTLSecretStore::shared().isPersistent());
    // The window grows to show the whole list and its buttons; the keyboard starts at plus.
    QTimer::singleShot(0, this, [this] {
        QWidget* top = window();
        // A pane shown as a window of its own is not resized.
        if (top && top != this && top->isVisible()) {
            // Activating the layout first makes the size hint take in the note, whose visibility
            // may just have changed.
            if (top->layout())
                top->layout()->activate();
            // Only ever grows: a window of 500 x 300 with a hint of 420 x 380 becomes 500 x 380,
            // so a size the user has enlarged is kept.
            top->resize(top->size().expandedTo(top->sizeHint()));
        }
        m_add->setFocus(Qt::OtherFocusReason);
    });
}

VTLServerFavsPreferencesViewController::~VTLServerFavsPreferencesViewController() = default;

VTLPreferencesPane VTLServerFavsPreferencesViewController::pane()
{
    return {QStringLiteral("VTLServerFavsPreferencesViewController"),
            VTLLocalizedString(QStringLiteral("ServerFavsPreferencesTitle"), QStringLiteral("PreferencesLocalizable")),
            QStringLiteral("VTLServerFavsPreferencesViewController"),
            {},
            [] { return new VTLServerFavsPreferencesViewController; },
            [] {
                // A globe, drawn: no emoji font is assumed.
                QPixmap pixmap(128, 128);
                pixmap.fill(Qt::transparent);
                QPainter p(&pixmap);
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(QColor(66, 133, 244));
                p.setPen(QPen(QColor(255, 255, 255), 5));
                // The circle spans 10 to 118 around the centre 64; the 5 wide pen reaches 2.5
                // further out, to 7.5 and 120.5, and so stays inside the 128 pixels. The narrower
                // ellipse, 40 to 88, has the same centre.
                p.drawEllipse(QRectF(10, 10, 108, 108));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QRectF(40, 10, 48, 108));
                p.drawLine(QPointF(10, 64), QPointF(118, 64));
                return QIcon(pixmap);
            }};
}

std::shared_ptr<VTLUploadDestinationDescriptor> VTLServerFavsPreferencesViewController::selectedFavorite() const
{
    const auto destinations = m_manager->favoritesCollection()->destinations();
    const int row = m_list->currentRow();
    // The row is -1 without a selection. The upper bound matters too: after a removal the list
    // still has its old rows until reload() has run, so the last row may lie past the end of the
    // collection.
    return row >= 0 && row < destinations.size() ? destinations.at(row) : nullptr;
}

VTLUploadServerFormSheet* VTLServerFavsPreferencesViewController::openSheet() const
{
    return m_sheet;
}

void VTLServerFavsPreferencesViewController::reload()
{
    // Must be read before clear() drops the current row. It looks the old row up in the collection
    // as it is now, so after an insertion or removal it may find a neighbour; methods that changed
    // the collection therefore set the row themselves afterwards.
    const auto selected = selectedFavorite();
    m_list->clear();
    const auto destinations = m_manager->favoritesCollection()->destinations();
    for (const auto& d : destinations) {
        const QString badge = d->type() == kVTLUploadTypeSFTP ? QStringLiteral("SFTP")
            : d->type() == kVTLUploadTypeFTP                  ? QStringLiteral("FTP")
                                                              : QStringLiteral("?");
        m_list->addItem(QStringLiteral("%1  —  %2").arg(d->humanReadableName(), badge));
    }
    // Gives -1 when nothing was selected, which leaves the list without a current row.
    const int row = destinations.indexOf(selected);
    m_list->setCurrentRow(row);
    // Called directly because currentRowChanged stays silent when the row does not change, as with
    // -1 on an empty list.
    updateButtons();
}

void VTLServerFavsPreferencesViewController::updateButtons()
{
    const bool selected = bool(selectedFavorite());
    m_edit->setEnabled(selected);
    m_duplicate->setEnabled(selected);
    m_delete->setEnabled(selected && !m_manager->favoritesCollection()->destinations().isEmpty());
}

void VTLServerFavsPreferencesViewController::openSheetFor(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination)
{
    auto* sheet = new VTLUploadServerFormSheet(destination, m_manager->favoritesCollection(), m_manager, window());
    // Qt deletes the closed sheet through the event loop, so it is still alive when the finished
    // handler below asks for its destination.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    // Decided before the sheet opens: once it has been accepted, a new favourite may be in the
    // collection and could not be told from an edited one.
    const bool isNew = !destination || !m_manager->favoritesCollection()->destinations().contains(destination);
    connect(sheet, &QDialog::finished, this, [this, sheet, isNew](int code) {
        reload();
        if (code != QDialog::Accepted)
            return;
        m_list->setCurrentRow(m_manager->favoritesCollection()->destinations().indexOf(sheet->destination()));
        if (isNew)
            registerInsertionUndo(sheet->destination());
    });
    // Returns at once, so whatever depends on the outcome belongs in the finished handler.
    sheet->open();
}

void VTLServerFavsPreferencesViewController::addFavorite()
{
    openSheetFor(nullptr);
}

void VTLServerFavsPreferencesViewController::editFavorite()
{
    if (auto selected = selectedFavorite())
        openSheetFor(selected);
}

void VTLServerFavsPreferencesViewController::deleteFavorite()
{
    const auto selected = selectedFavorite();
    if (!selected) {
        QApplication::beep();
        return;
    }
    removeWithUndo(selected);
}

bool VTLServerFavsPreferencesViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteFavorite();  // beeps when nothing is selected
            // Consumes the key, so the list does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VTLServerFavsPreferencesViewController::duplicateServerFavorite()
{
    const auto selected = selectedFavorite();
    if (!selected) {
        QApplication::beep();
        return;
    }
    auto collection = m_manager->favoritesCollection();
    // The copy is built field by field; the password is not among the fields set here.
    auto copy = VTLUploadDestinationDescriptor::create();
    copy->setType(selected->type());
    copy->setHostname(selected->hostname());
    copy->setUsername(selected->username());
    copy->setRemotePath(selected->remotePath());
    copy->setPort(selected->port());
    const auto destinations = collection->destinations();
    // A favourite without a nickname lends its displayed name, so the copy's name has something to
    // start from.
    const QString base = selected->nickname().isEmpty() ? selected->humanReadableName() : selected->nickname();
    copy->setNickname(VTLStringNameForCopiedItemWithSuffix(
        base, VTLLocalizedString(QStringLiteral("CopiedUploadDescriptorNickNamePrefix"), QStringLiteral("PreferencesLocalizable")),
        [&destinations](const QString& name) {
            // A name counts as taken when a favourite has it as its nickname; displayed names of
            // favourites without a nickname are not compared.
            return std::any_of(destinations.begin(), destinations.end(), [&](const auto& d) { return d->nickname() == name; });
        }));
    // Directly below the original: a favourite at position 2 gets its copy at 3. The position
    // comes from the list read before the insertion.
    collection->insertChild(copy, int(destinations.indexOf(selected)) + 1);
    m_manager->storeFavoritesInBackground();
    reload();
    m_list->setCurrentRow(int(collection->destinations().indexOf(copy)));
    registerInsertionUndo(copy);
}

void VTLServerFavsPreferencesViewController::moveFavorite(int from, int to)
{
    auto collection = m_manager->favoritesCollection();
    const auto destinations = collection->destinations();
    // Undo comes here with positions noted earlier, so they are checked against the present list.
    // A move that ends here stores nothing and registers no undo step.
    if (from < 0 || from >= destinations.size() || to < 0 || to >= destinations.size() || from == to) {
        reload();  // a drop that changed nothing shows the favourites as they are
        return;
    }
    // Reordered in one assignment: a removal would park the moved favourite's password.
    VTLTreeModelObject::ChildList reordered(destinations.begin(), destinations.end());
    // With A B C D, move(0, 2) gives B C A D, and move(2, 0) brings the first order back; this is
    // why undo only has to swap the two numbers.
    reordered.move(from, to);
    collection->setChildren(reordered);
    m_manager->storeFavoritesInBackground();
    reload();
    m_list->setCurrentRow(to);
    if (auto history = undoHistory()) {
        // The history is obtained from outside the pane and may outlive it; the guarded pointer
        // turns the step into a no-op once the pane is gone.
        QPointer<VTLServerFavsPreferencesViewController> self(this);
        history->registerUndoInvocation([self, from, to] {
            if (self)
                self->moveFavorite(to, from);
        });
        history->setActionName(VTLLocalizedString(QStringLiteral("undoTreeModelMove_VTLUploadDestinationDescriptor_Singular"), QStringLiteral("UndoLocalizable")));
    }
}

void VTLServerFavsPreferencesViewController::registerInsertionUndo(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination)
{
    auto history = undoHistory();
    if (!history || !destination)
        return;
    QPointer<VTLServerFavsPreferencesViewController> self(this);
    // The identifier is kept instead of the object because restoreWithUndo() builds a new object
    // from JSON, and a pointer to the former one would no longer be found in the collection.
    const QString identifier = destination->identifier();
    history->registerUndoInvocation([self, identifier] {
        if (self)
            self->removeByIdentifierWithUndo(identifier);
    });
    history->setActionName(VTLLocalizedString(QStringLiteral("undoTreeModelInsert_VTLUploadDestinationDescriptor_Singular"), QStringLiteral("UndoLocalizable")));
}

void VTLServerFavsPreferencesViewController::removeByIdentifierWithUndo(const QString& identifier)
{
    // Stops at the first match, together with the removal. An identifier no longer in the list,
    // such as that of a favourite deleted meanwhile, changes nothing.
    for (const auto& d : m_manager->favoritesCollection()->destinations())
        if (d->identifier() == identifier)
            return removeWithUndo(d);
}

std::shared_ptr<VTLUndoManager> VTLServerFavsPreferencesViewController::undoHistory() const
{
    // A history set on the pane itself takes precedence. Otherwise the enclosing preferences
    // window is asked at each call; outside such a window the result is null, and the callers
    // still make their change, without an undo step.
    if (m_history)
        return m_history;
    auto* preferences = qobject_cast<VTLPreferencesWindowController*>(window());
    if (!preferences)
        return nullptr;
    return preferences->windowWillReturnUndoManager();
}

void VTLServerFavsPreferencesViewController::removeWithUndo(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination)
{
    auto collection = m_manager->favoritesCollection();
    const int index = int(collection->destinations().indexOf(destination));
    if (index < 0)
        return;
    // Undo rebuilds the favourite from this JSON and the index above, both taken while it is still
    // in the collection.
    const QJsonObject stored = destination->propertiesJSONDictionary();
    collection->removeChild(destination);  // parks the password, see the destination
    m_manager->storeFavoritesInBackground();
    reload();
    // Selects the entry before the removed one: removing index 2 selects row 1, removing index 0
    // selects the new row 0. When the list is now empty, the count gives -1 and nothing is
    // selected.
    m_list->setCurrentRow(std::min(std::max(0, index - 1), m_list->count() - 1));
    if (auto history = undoHistory()) {
        QPointer<VTLServerFavsPreferencesViewController> self(this);
        history->registerUndoInvocation([self, stored, index] {
            if (self)
                self->restoreWithUndo(stored, index);
        });
        history->setActionName(VTLLocalizedString(QStringLiteral("undoTreeModelRemove_VTLUploadDestinationDescriptor_Singular"), QStringLiteral("UndoLocalizable")));
    }
}

void VTLServerFavsPreferencesViewController::restoreWithUndo(const QJsonObject& stored, int index)
{
    auto back = VTLStorageObjectFromDictionary<VTLUploadDestinationDescriptor>(stored);
    if (!back)
        return;
    auto collection = m_manager->favoritesCollection();
    // The list may have become shorter since the removal: a noted index of 5 with 3 favourites
    // left puts the entry at the end, position 3.
    collection->insertChild(back, std::min(index, int(collection->destinations().size())));
    back->modelObjectHasBeenRestored();  // the parked password goes back to the keychain
    m_manager->storeFavoritesInBackground();
    reload();
    m_list->setCurrentRow(int(collection->destinations().indexOf(back)));
    if (auto history = undoHistory()) {
        QPointer<VTLServerFavsPreferencesViewController> self(this);
        // Taken from the rebuilt object, so that the next removal finds this one. Removal and
        // restoring register each other in turn.
        const QString identifier = back->identifier();
        history->registerUndoInvocation([self, identifier] {
            if (self)
                self->removeByIdentifierWithUndo(identifier);
        });
    }
}

void VTLUploadRegisterAppServices()
{
    VTLUploadRegisterUploadSheet();
    VTLAppServices& services = VTLAppServicesShared();
    // The earlier function is copied out before it is replaced; calling the member from inside the
    // new function would make it call itself without end. It may be unset, and then the list
    // starts empty.
    auto previous = services.preferencesPanes;
    services.preferencesPanes = [previous] {
        QList<VTLPreferencesPane> panes = previous ? previous() : QList<VTLPreferencesPane>();
        // Added after the panes registered earlier. Each run of this registration wraps the
        // function once more, so a second run would list the pane twice.
        panes << VTLServerFavsPreferencesViewController::pane();
        return panes;
    };
}

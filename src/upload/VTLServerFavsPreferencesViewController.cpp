#include "upload/VTLServerFavsPreferencesViewController.h"

#include "app/VTLPreferencesWindowController.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLUndoManager.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadServerFormSheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonObject>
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
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_edit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::addFavorite);
    connect(m_edit, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::editFavorite);
    connect(m_delete, &QPushButton::clicked, this, &VTLServerFavsPreferencesViewController::deleteFavorite);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { editFavorite(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    setMinimumSize(420, 300);
    reload();
}

void VTLServerFavsPreferencesViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window grows to show the whole list and its buttons; the keyboard starts at plus.
    QTimer::singleShot(0, this, [this] {
        QWidget* top = window();
        if (top && top != this && top->isVisible()) {
            if (top->layout())
                top->layout()->activate();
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
    return row >= 0 && row < destinations.size() ? destinations.at(row) : nullptr;
}

VTLUploadServerFormSheet* VTLServerFavsPreferencesViewController::openSheet() const
{
    return m_sheet;
}

void VTLServerFavsPreferencesViewController::reload()
{
    const auto selected = selectedFavorite();
    m_list->clear();
    const auto destinations = m_manager->favoritesCollection()->destinations();
    for (const auto& d : destinations) {
        const QString badge = d->type() == kVTLUploadTypeSFTP ? QStringLiteral("SFTP")
            : d->type() == kVTLUploadTypeFTP                  ? QStringLiteral("FTP")
                                                              : QStringLiteral("?");
        m_list->addItem(QStringLiteral("%1  —  %2").arg(d->humanReadableName(), badge));
    }
    const int row = destinations.indexOf(selected);
    m_list->setCurrentRow(row);
    updateButtons();
}

void VTLServerFavsPreferencesViewController::updateButtons()
{
    const bool selected = bool(selectedFavorite());
    m_edit->setEnabled(selected);
    m_delete->setEnabled(selected && !m_manager->favoritesCollection()->destinations().isEmpty());
}

void VTLServerFavsPreferencesViewController::openSheetFor(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination)
{
    auto* sheet = new VTLUploadServerFormSheet(destination, m_manager->favoritesCollection(), m_manager, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet](int code) {
        reload();
        if (code == QDialog::Accepted)
            m_list->setCurrentRow(m_manager->favoritesCollection()->destinations().indexOf(sheet->destination()));
    });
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

std::shared_ptr<VTLUndoManager> VTLServerFavsPreferencesViewController::undoHistory() const
{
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
    const QJsonObject stored = destination->propertiesJSONDictionary();
    collection->removeChild(destination);  // parks the password, see the destination
    m_manager->storeFavoritesInBackground();
    reload();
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
    collection->insertChild(back, std::min(index, int(collection->destinations().size())));
    back->modelObjectHasBeenRestored();  // the parked password goes back to the keychain
    m_manager->storeFavoritesInBackground();
    reload();
    m_list->setCurrentRow(int(collection->destinations().indexOf(back)));
    if (auto history = undoHistory()) {
        QPointer<VTLServerFavsPreferencesViewController> self(this);
        const QString identifier = back->identifier();
        history->registerUndoInvocation([self, identifier] {
            if (!self)
                return;
            for (const auto& d : self->m_manager->favoritesCollection()->destinations())
                if (d->identifier() == identifier)
                    return self->removeWithUndo(d);
        });
    }
}

void VTLUploadRegisterAppServices()
{
    VTLAppServices& services = VTLAppServicesShared();
    auto previous = services.preferencesPanes;
    services.preferencesPanes = [previous] {
        QList<VTLPreferencesPane> panes = previous ? previous() : QList<VTLPreferencesPane>();
        panes << VTLServerFavsPreferencesViewController::pane();
        return panes;
    };
}

#include "assets/VTLTagsPanel.h"

#include "assets/VTLAssetTagFiles.h"
#include "assets/VTLTagsManager.h"
#include "graphics/VTLColor.h"

#include <QAbstractListModel>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

const QString kTagRowMimeType = QStringLiteral("application/x-vantolo-tag-row");

// The tags as rows: names are plain display text (never guessed as markup), the colour a swatch.
class VTLTagsListModel : public QAbstractListModel
{
public:
    explicit VTLTagsListModel(VTLTagsManager& manager, QObject* parent) : QAbstractListModel(parent), m_manager(manager)
    {
        m_observation = manager.assetTagCollection()->observe(kVTLAssetTagCollectionTagsKey, [this](const VTLKeyValueChange&) {
            beginResetModel();
            observeTags();
            endResetModel();
        });
        observeTags();
    }

    VTLAssetTagPtr tagAt(int row) const
    {
        const QList<VTLAssetTagPtr> tags = m_manager.assetTagCollection()->tags();
        return row >= 0 && row < tags.size() ? tags.at(row) : nullptr;
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : m_manager.assetTagCollection()->tags().size();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const VTLAssetTagPtr tag = tagAt(index.row());
        if (!tag)
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return tag->name();
        if (role == Qt::DecorationRole) {
            QPixmap swatch(14, 14);
            swatch.fill(Qt::transparent);
            QPainter painter(&swatch);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(tag->color().isValid() ? tag->color() : QColor(Qt::lightGray));
            painter.setPen(QColor(0, 0, 0, 60));
            painter.drawEllipse(QRectF(1, 1, 12, 12));
            return swatch;
        }
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const VTLAssetTagPtr tag = tagAt(index.row());
        const QString name = value.toString().trimmed().left(kVTLAssetTagMaximumNameLength);
        if (role != Qt::EditRole || !tag || name.isEmpty())
            return false;
        tag->setName(m_manager.uniqueNameForTagName(name, tag.get()));
        m_manager.writeTagsToPersistenceStoreInBackground();
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kTagRowMimeType}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        if (indexes.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(kTagRowMimeType, QByteArray::number(indexes.first().row()));
        return data;
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override
    {
        if (action != Qt::MoveAction || !data->hasFormat(kTagRowMimeType))
            return false;
        bool ok = false;
        const int from = data->data(kTagRowMimeType).toInt(&ok);
        const VTLAssetTagPtr tag = tagAt(from);
        if (!ok || !tag)
            return false;
        auto collection = m_manager.assetTagCollection();
        int to = row >= 0 ? row : (parent.isValid() ? parent.row() : collection->numChildren());
        if (to > from)
            --to;
        if (to == from)
            return false;
        collection->removeChildAtIndex(from);
        collection->addAssetTag(tag, to);
        return false;  // moved here: the view removes nothing
    }

private:
    // Names and colours also change from outside the list (undo, a tag set's merge).
    void observeTags()
    {
        m_tagObservations.clear();
        const QList<VTLAssetTagPtr> tags = m_manager.assetTagCollection()->tags();
        for (int row = 0; row < tags.size(); ++row)
            for (const QString& key : {kVTLAssetTagNameKey, kVTLAssetTagColorKey})
                m_tagObservations.push_back(tags.at(row)->observe(key, [this, row](const VTLKeyValueChange&) {
                    emit dataChanged(index(row, 0), index(row, 0));
                }));
    }

    VTLTagsManager& m_manager;
    VTLKeyValueObservation m_observation;
    std::vector<VTLKeyValueObservation> m_tagObservations;
};

} // namespace

VTLTagsPanelController::VTLTagsPanelController(VTLTagsManager& manager, QObject* parent) : QObject(parent), m_manager(manager)
{
    m_manager.setProblemHandler([this](const QString& message) { tell(tr("The tags could not be saved."), message); });
}

VTLTagsPanelController::~VTLTagsPanelController()
{
    m_manager.setProblemHandler({});
    delete m_window.data();
}

QWidget* VTLTagsPanelController::window()
{
    if (!m_window)
        build();
    return m_window;
}

void VTLTagsPanelController::showWindow()
{
    QWidget* panel = window();
    panel->show();
    panel->raise();
    panel->activateWindow();
    if (!m_loadProblemShown) {
        m_loadProblemShown = true;
        const QString problem = m_manager.takeLoadProblem();
        if (!problem.isEmpty())
            tell(tr("Some tags could not be read."), problem);
    }
}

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
    QString error;
    if (m_manager.importTagSetFromFile(path, &error))
        return true;
    tell(tr("The tag set “%1” cannot be imported.").arg(QFileInfo(path).fileName()), error);
    return false;
}

void VTLTagsPanelController::build()
{
    auto* panel = new QWidget(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("tagsPanel"));
    panel->setWindowTitle(tr("Tags"));
    panel->resize(260, 360);
    m_window = panel;

    auto* model = new VTLTagsListModel(m_manager, panel);
    auto* list = new QListView(panel);
    list->setObjectName(QStringLiteral("tagsList"));
    list->setModel(model);
    list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto button = [panel](const QString& title, const QString& name) {
        auto* b = new QPushButton(title, panel);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* add = button(QStringLiteral("+"), QStringLiteral("tagsAddButton"));
    QPushButton* remove = button(QStringLiteral("−"), QStringLiteral("tagsRemoveButton"));
    QPushButton* color = button(tr("Color…"), QStringLiteral("tagsColorButton"));
    QPushButton* exportSet = button(tr("Export…"), QStringLiteral("tagsExportButton"));
    QPushButton* importSet = button(tr("Import…"), QStringLiteral("tagsImportButton"));

    connect(add, &QPushButton::clicked, panel, [this, list] {
        auto tag = VTLAssetTag::create(m_manager.uniqueNameForTagName(tr("New Tag"), nullptr),
                                       VTLColor::randomPleasingColor().toQColor());
        m_manager.assetTagCollection()->addAssetTag(tag, 0);
        const QModelIndex first = list->model()->index(0, 0);
        list->setCurrentIndex(first);
        list->edit(first);
        // Escape out of the new tag's name takes the tag back: plus then Escape adds nothing.
        auto connection = std::make_shared<QMetaObject::Connection>();
        const QPointer<QWidget> editor = list->indexWidget(first);
        *connection = connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, list,
                              [this, tag, connection, editor](QWidget* closed, QAbstractItemDelegate::EndEditHint hint) {
                                  if (editor && closed != editor)
                                      return;  // another row's editor
                                  QObject::disconnect(*connection);
                                  if (!editor)
                                      return;  // the list was rebuilt: that edit is over
                                  auto collection = m_manager.assetTagCollection();
                                  if (hint == QAbstractItemDelegate::RevertModelCache && collection->indexOfChild(tag) >= 0)
                                      collection->removeChild(tag);
                              });
    });
    connect(remove, &QPushButton::clicked, panel, [this, list] {
        const QModelIndex current = list->currentIndex();
        if (current.isValid())
            m_manager.assetTagCollection()->removeChildAtIndex(current.row());
    });
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* shortcut = new QShortcut(keys, list);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, remove, &QPushButton::click);
    }
    connect(color, &QPushButton::clicked, panel, [this, list, model] {
        const VTLAssetTagPtr tag = model->tagAt(list->currentIndex().row());
        if (!tag)
            return;
        const QColor chosen = QColorDialog::getColor(tag->color(), m_window, tr("Tag Color"));
        if (!chosen.isValid())
            return;
        tag->setColor(chosen);
        m_manager.writeTagsToPersistenceStoreInBackground();
        list->viewport()->update();
    });
    connect(exportSet, &QPushButton::clicked, panel, [this] {
        QString path = QFileDialog::getSaveFileName(m_window, tr("Export Tags"), tr("Tags.%1").arg(kVTLTagSetFileExtension),
                                                    tr("Tag sets (*.%1)").arg(kVTLTagSetFileExtension));
        if (path.isEmpty())
            return;
        if (!path.endsWith(QLatin1Char('.') + kVTLTagSetFileExtension))
            path += QLatin1Char('.') + kVTLTagSetFileExtension;
        QString error;
        if (!m_manager.exportTagSetToFile(path, &error))
            tell(tr("The tag set “%1” could not be written.").arg(QFileInfo(path).fileName()), error);
    });
    connect(importSet, &QPushButton::clicked, panel, [this] {
        const QString path = QFileDialog::getOpenFileName(m_window, tr("Import Tags"), QString(),
                                                          tr("Tag sets (*.%1)").arg(kVTLTagSetFileExtension));
        if (!path.isEmpty())
            importTagsFile(path);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(color);
    buttons->addStretch();
    buttons->addWidget(importSet);
    buttons->addWidget(exportSet);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(list);
    layout->addLayout(buttons);
}

/*
 * Builds a flat list of rows from an article and its flow configuration, and is both the list's
 * model and the controller of the widget showing it. setArticle keeps the pages loaded and
 * collects their elements, setLayoutConfiguration starts observing, and reloadData then makes the
 * nodes, so it needs both first. Pictures may arrive later and find their node through a weak
 * pointer, as a rebuild replaces the nodes. Drops change the configuration and rebuild; the button
 * changes it and waits for the observer to update the row. A flag tells selections made by code
 * from the user's, and the viewport's mouse events open and close the preview.
 */
#include "flow/VTLFlowLayoutStructureViewController.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLArticle.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentServices.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLPage.h"
#include "content/VTLVideoURLs.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutEditing.h"
#include "flow/VTLFlowLayoutStructureBoxPreviewPopoverViewController.h"
#include "flow/VTLFlowLayoutStructureTableCellView.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "graphics/VTLImageAdditions.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLSVG.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatTextBox.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

const QString kVTLFlowLayoutStructureViewControllerSelectedBoxIdentifiersKey = QStringLiteral("selectedBoxIdentifiers");
const QString kVTLFlowLayoutStructureViewControllerItemNodeBoxClassNameKey = QStringLiteral("boxClassName");
const QString kVTLFlowLayoutStructureViewControllerItemNodeTitleKey = QStringLiteral("title");
const QString kVTLFlowLayoutStructureViewControllerItemNodeImageKey = QStringLiteral("image");
const QString kVTLFlowLayoutStructureViewControllerItemNodeElementTagNameKey = QStringLiteral("elementTag");
const QString kVTLFlowLayoutStructureViewControllerItemNodeMainTextAssetIdentifierKey = QStringLiteral("mainTextAssetIdentifier");
const QString kVTLFlowLayoutStructureViewControllerItemNodeBoxIdentifierKey = QStringLiteral("boxIdentifier");
const QString kVTLFlowLayoutStructureViewControllerItemNodeBoxIsHiddenKey = QStringLiteral("hidden");

namespace {

// The outline never takes the keyboard focus; a drag first tells the controller which rows go.
class VTLFlowStructureOutlineTreeView : public QTreeView
{
public:
    explicit VTLFlowStructureOutlineTreeView(VTLFlowLayoutStructureViewController* controller) : m_controller(controller) {}

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        // Has to run before the base call: QTreeView collects the selected rows itself, so the
        // selection left here decides what is dragged.
        if (m_controller)
            m_controller->prepareDragOfRows(selectedIndexes());
        QTreeView::startDrag(supportedActions);
    }

private:
    QPointer<VTLFlowLayoutStructureViewController> m_controller;
};

// An icon of the resources drawn in the source list's tint, made once per process.
QImage flowStructureTintedIcon(const QString& name)
{
    QFile file(VTLResourcePath(QStringLiteral("images/%1.svg").arg(name)));
    const QImage shape = file.open(QIODevice::ReadOnly) ? VTLSVGImageFromSVGString(QString::fromUtf8(file.readAll())) : QImage();
    // A file that is missing or cannot be drawn gives a null image. The static icons below keep
    // that result too, and the cell then leaves the picture's place empty.
    if (shape.isNull())
        return {};
    return VTLImageAdditions::imageByDrawingTemplateWithTintColor(VTLDrawableImage::imageWithImage(shape),
                                                                  VTLColor::sourceListIconTintColor().toQColor())
        .CGImage();
}

const QImage& flowStructureMainTextIcon()
{
    static const QImage icon = flowStructureTintedIcon(QStringLiteral("flow-structure-maintext"));
    return icon;
}

const QImage& flowStructureTextBoxIcon()
{
    static const QImage icon = flowStructureTintedIcon(QStringLiteral("flow-structure-textbox"));
    return icon;
}

const QImage& flowStructureListIcon()
{
    static const QImage icon = flowStructureTintedIcon(QStringLiteral("flow-structure-list"));
    return icon;
}

} // namespace

VTLFlowLayoutStructureViewController::VTLFlowLayoutStructureViewController(QObject* parent)
    : QAbstractListModel(parent), m_previewController(std::make_unique<VTLFlowLayoutStructureBoxPreviewPopoverViewController>())
{
    // Created without a parent and deleted by the destructor. The guarded pointer covers the case
    // that a widget which adopted it has already deleted it.
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("flowStructurePane"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_headerView = new QLabel(m_view);
    m_headerView->setObjectName(QStringLiteral("flowStructureHeader"));
    m_headerView->setFixedHeight(24);
    // Titles come from projects: never read as markup.
    m_headerView->setTextFormat(Qt::PlainText);
    m_headerView->setStyleSheet(QStringLiteral("QLabel { background: rgb(245, 245, 250); color: rgb(94, 105, 135); font-weight: bold; "
                                               "font-size: 11px; padding: 0 14px; border-bottom: 1px solid rgb(191, 204, 212); }"));
    layout->addWidget(m_headerView);

    auto* outline = new VTLFlowStructureOutlineTreeView(this);
    m_outlineView = outline;
    outline->setObjectName(QStringLiteral("flowStructureOutline"));
    outline->setFocusPolicy(Qt::NoFocus);
    outline->setHeaderHidden(true);
    // The tree view is used as a plain list: there is no decoration and no indentation, and the
    // cell view draws the mark of a child row instead.
    outline->setRootIsDecorated(false);
    outline->setIndentation(0);
    outline->setUniformRowHeights(true);
    outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline->setDragEnabled(true);
    outline->setAcceptDrops(true);
    outline->setDropIndicatorShown(true);
    outline->setDragDropMode(QAbstractItemView::DragDrop);
    outline->setDefaultDropAction(Qt::MoveAction);
    // The outline is the parent because setItemDelegate does not take ownership.
    m_cells = new VTLFlowLayoutStructureTableCellView(outline);
    m_cells->setShowHideHandler([this](const QModelIndex& index) { showHideButtonClicked(index.row()); });
    outline->setItemDelegate(m_cells);
    outline->setModel(this);
    // Without tracking the viewport sends moves only while a button is down, and eventFilter would
    // have no hovering to react to.
    outline->viewport()->setMouseTracking(true);
    outline->viewport()->installEventFilter(this);
    // Connected after setModel, which gives the view a new selection model; a connection made
    // earlier would watch the old one.
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
    layout->addWidget(outline, 1);

    // Finds the renderer through the asset's collection. If a link of that chain is missing, done
    // is not called and the row stays without a picture.
    m_thumbnailSource = [](const VTLModelObjectPtr& object, std::function<void(const QImage&)> done) {
        const auto asset = std::dynamic_pointer_cast<VTLAsset>(object);
        const auto collection = asset ? asset->assetCollection() : nullptr;
        const auto renderer = collection ? collection->assetRenderingManager() : nullptr;
        if (!renderer)
            return;
        // The result goes through the main queue because done ends in setImageForNode, which
        // changes a node and emits a model signal.
        renderer->renderAsset(asset, [done](const QImage& image, quint64) { VTLDispatchQueue::main().async([done, image] { done(image); }); });
    };
}

VTLFlowLayoutStructureViewController::~VTLFlowLayoutStructureViewController()
{
    // Goes first, so that callbacks arriving from here on find their token expired and do not
    // touch this object.
    m_alive.reset();
    // The popover has adopted the preview's view through its layout, so the view is deleted with
    // it. The preview controller holds that view by a guarded pointer and sees it gone.
    delete m_previewPopover.data();
    m_previewController.reset();
    releasePages();
    m_configurationObservations = {};
    m_dictionaryObservations.clear();
    delete m_view.data();
}

QTreeView* VTLFlowLayoutStructureViewController::outlineView() const
{
    return m_outlineView.data();
}

QLabel* VTLFlowLayoutStructureViewController::headerView() const
{
    return m_headerView.data();
}

// ---------------------------------------------------------------------------------------------
// Article and configuration

void VTLFlowLayoutStructureViewController::setArticle(const std::shared_ptr<VTLArticle>& article)
{
    // The same article is not read again; after a change in its pages or elements call
    // reloadArticleData. Neither call builds rows, that is left to reloadData.
    if (article == m_article)
        return;
    readArticleElements(article);
    m_article = article;
    if (m_headerView)
        m_headerView->setText(article ? article->title() : QString());
}

void VTLFlowLayoutStructureViewController::reloadArticleData()
{
    readArticleElements(m_article);
}

void VTLFlowLayoutStructureViewController::releasePages()
{
    // One release for each hold taken in readArticleElements. The list is emptied afterwards, so a
    // second call releases nothing twice.
    for (const auto& page : std::as_const(m_heldPages))
        page->unrefContentElementsManager();
    m_heldPages.clear();
}

void VTLFlowLayoutStructureViewController::readArticleElements(const std::shared_ptr<VTLArticle>& article)
{
    // The new holds are taken before the old ones go, so pages of both stay loaded in between.
    QList<std::shared_ptr<VTLPage>> pages;
    QHash<QString, VTLModelObjectPtr> elements;
    QHash<QString, QVariantMap> baseAttributes;
    // Without an article the loop does not run: the old pages are released and both tables end up
    // empty.
    for (const VTLModelObjectPtr& child : article ? article->children() : QList<VTLModelObjectPtr>()) {
        const auto page = std::dynamic_pointer_cast<VTLPage>(child);
        const auto manager = page ? page->acquireContentElementsManager() : nullptr;
        if (!manager)
            continue;
        pages << page;
        for (const VTLModelObjectPtr& element : manager->children()) {
            // Flow items name their boxes by identifier, so an element without one could not be
            // looked up. For two elements with the same identifier the later one stays in the
            // table.
            if (element->identifier().isEmpty())
                continue;
            elements.insert(element->identifier(), element);
            const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(element);
            // A text range starting at 0 marks the box in which the text begins. Its format
            // becomes the base for the main text's preview; a box that continues the text, say
            // from character 350, is passed over.
            const VTLModelObjectPtr asset = box && box->textRange().location == 0 ? box->textAssetObject() : nullptr;
            if (asset && !asset->identifier().isEmpty())
                baseAttributes.insert(asset->identifier(), VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get()));
        }
    }
    releasePages();
    m_heldPages = pages;
    m_elements = elements;
    m_baseAttributes = baseAttributes;
}

void VTLFlowLayoutStructureViewController::setLayoutConfiguration(const VTLFlowLayoutArticleConfiguration::Ptr& configuration)
{
    if (configuration == m_configuration)
        return;
    // The old subscriptions end before the new configuration is stored, so changes of the former
    // one no longer reach the rows.
    m_configurationObservations = {};
    m_dictionaryObservations.clear();
    m_configuration = configuration;
    if (!configuration)
        return;
    // The callbacks capture this, which does not keep the object alive. They test the token before
    // using it.
    std::weak_ptr<char> alive = m_alive;
    m_configurationObservations = configuration->registerObjectAsKeyValueObserver([this, alive](const VTLKeyValueChange& change) {
        if (!alive.expired())
            handleConfigurationChange(change);
    });
    // Undo and redo give whole dictionaries back.
    m_dictionaryObservations.push_back(
        configuration->observe(kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, [this, alive](const VTLKeyValueChange&) {
            // Positions may have changed anywhere, so the rows are built anew; for the hidden
            // boxes below, refreshing the flags of the existing rows is enough.
            if (!alive.expired())
                reloadData();
        }));
    m_dictionaryObservations.push_back(
        configuration->observe(kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey, [this, alive](const VTLKeyValueChange&) {
            if (!alive.expired())
                updateHiddenFlags();
        }));
}

void VTLFlowLayoutStructureViewController::handleConfigurationChange(const VTLKeyValueChange& change)
{
    // The observer hears of every key of the configuration. The prefix test lets through the
    // dictionary's own key and longer keys that begin with it.
    if (!m_configuration || !change.key.startsWith(kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey))
        return;
    const QString identifier = change.newValue.toString();
    for (const auto& node : std::as_const(m_nodes))
        if (node->boxIdentifier == identifier) {
            // Read back from the configuration instead of being worked out from the change, so
            // hiding and showing take the same path.
            node->hidden = m_configuration->boxIsHiddenForIdentifier(identifier);
            rowChanged(node.get());
        }
}

void VTLFlowLayoutStructureViewController::updateHiddenFlags()
{
    if (!m_configuration)
        return;
    // Rows without a class name are boxes whose element was not found. reloadData sets no flag for
    // them, so they are left alone here too.
    for (const auto& node : std::as_const(m_nodes))
        if (node->isBox() && !node->boxClassName.isEmpty()) {
            node->hidden = m_configuration->boxIsHiddenForIdentifier(node->boxIdentifier);
            rowChanged(node.get());
        }
}

// ---------------------------------------------------------------------------------------------
// Rows

void VTLFlowLayoutStructureViewController::reloadData()
{
    if (!m_article || !m_configuration) {
        beginResetModel();
        endResetModel();
        return;
    }
    // The walk follows the configuration's items (bounded by its entries, never by the largest
    // position). A main text shows at its first stretch of paragraphs; a box standing before the
    // last paragraph of the main text being read is its child. A main text without paragraphs
    // takes no place: it shows where its range starts.
    const VTLFlowLayoutArticleConfiguration& configuration = *m_configuration;
    QHash<QString, quint64> counts;
    // Number of paragraphs of each main text, limited to the maximum; a configuration without the
    // dictionary counts as 0 for all of them. The count decides below whether a text still goes on
    // after a stretch.
    for (const QString& asset : configuration.mainTextAssets())
        counts.insert(asset, std::min(configuration.paragraphsPerMainTextAsset()
                                          ? configuration.paragraphsPerMainTextAsset()->objectForKey(asset).toULongLong()
                                          : 0,
                                      VTLFlowLayoutArticleConfiguration::kMaximumParagraphCount));
    // Main texts without paragraphs, with the position where their range starts. The walk passes
    // through this list once and in the order given, so it relies on rising positions. A text
    // without a range gets no row.
    std::vector<std::pair<quint64, QString>> emptyMainTexts;
    for (const QString& asset : configuration.mainTextAssets())
        if (counts.value(asset) == 0) {
            const VTLRange range = configuration.boxPositionRangeForMainTextAssetIdentifier(asset);
            if (range.location != VTLNotFound)
                emptyMainTexts.emplace_back(quint64(range.location), asset);
        }
    size_t nextEmpty = 0;
    QList<VTLFlowLayoutStructureNodePtr> nodes;
    const auto mainTextNode = [&](const QString& asset) {
        auto node = std::make_shared<VTLFlowLayoutStructureNode>();
        node->mainTextAssetIdentifier = asset;
        node->image = flowStructureMainTextIcon();
        nodes << node;
    };
    QString current;
    for (const auto& item : configuration.flowItems()) {
        // Empty main texts are merged in by position. With <= a text starting at 3 gets its row
        // before the item standing at 3.
        for (; nextEmpty < emptyMainTexts.size() && emptyMainTexts[nextEmpty].first <= item.position; ++nextEmpty)
            mainTextNode(emptyMainTexts[nextEmpty].second);
        if (item.isParagraph) {
            if (item.paragraphIndex == 0)
                mainTextNode(item.identifier);
            // For a text of 5 paragraphs with a box after the second, the first stretch gives 0 +
            // 2 < 5, so the box becomes its child. The next stretch gives 2 + 3 = 5, current is
            // emptied and a following box stands on its own. Only the stretch with index 0 adds a
            // row, so the text is listed once.
            current = item.paragraphIndex + item.paragraphCount < counts.value(item.identifier) ? item.identifier : QString();
            continue;
        }
        auto node = std::make_shared<VTLFlowLayoutStructureNode>();
        node->boxIdentifier = item.identifier;
        node->mainTextAssetIdentifier = current;
        // A box without an element still gets its row, with identifier and parent text but no
        // class, title or picture.
        if (const VTLModelObjectPtr element = m_elements.value(item.identifier))
            fillBoxNode(node, element);
        nodes << node;
    }
    // Empty main texts placed behind the last item.
    for (; nextEmpty < emptyMainTexts.size(); ++nextEmpty)
        mainTextNode(emptyMainTexts[nextEmpty].second);
    // The rows are finished before the reset begins, and the exchange has to lie between the two
    // calls: existing indexes hold addresses of the old nodes, which are freed here unless
    // something else still owns them.
    beginResetModel();
    m_nodes = nodes;
    endResetModel();
}

void VTLFlowLayoutStructureViewController::fillBoxNode(const VTLFlowLayoutStructureNodePtr& node, const VTLModelObjectPtr& element)
{
    node->boxClassName = element->className();
    // The tag stays null for objects that are not content elements.
    if (const auto content = std::dynamic_pointer_cast<VTLContentElement>(element))
        node->elementTag = content->elementTag();
    node->hidden = m_configuration->boxIsHiddenForIdentifier(node->boxIdentifier);
    node->title = nodeTitleForContentElement(element);
    // The node is not in m_nodes yet. A picture delivered at once is stored without a signal,
    // since rowChanged finds no row, and shows with the coming reset.
    prepareImageForContentElement(element, node);
}

QString VTLFlowLayoutStructureViewController::nodeTitleForContentElement(const VTLModelObjectPtr& element) const
{
    if (const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(element)) {
        const auto asset = std::dynamic_pointer_cast<VTLTextAsset>(box->textAssetObject());
        // An empty title is a valid result here and at the end: the cell view then shows the name
        // of the box's kind.
        return asset ? asset->abbreviationWithLength(30) : QString();
    }
    if (const auto shape = std::dynamic_pointer_cast<VTLContentShapeBox>(element))
        return VTLContentShapeTypeHumanReadableNameFromType(shape->shapeType());
    if (const auto widget = std::dynamic_pointer_cast<VTLContentWidgetBox>(element)) {
        if (widget->widgetType() == kVTLWidgetTypeYoutube)
            return VTLLocalizedString(QStringLiteral("FlowLayoutStructureCellViewYouTubeVideoName"), QStringLiteral("EditingLocalizable"));
        if (widget->widgetType() == kVTLWidgetTypeVimeo)
            return VTLLocalizedString(QStringLiteral("FlowLayoutStructureCellViewVimeoVideoName"), QStringLiteral("EditingLocalizable"));
    }
    return {};
}

void VTLFlowLayoutStructureViewController::prepareImageForContentElement(const VTLModelObjectPtr& element,
                                                                         const VTLFlowLayoutStructureNodePtr& node)
{
    // Holds the node weakly, so a picture still being made does not keep a row alive that a
    // rebuild has dropped.
    const std::weak_ptr<VTLFlowLayoutStructureNode> weakNode = node;
    if (const auto image = std::dynamic_pointer_cast<VTLContentImageBox>(element)) {
        node->image = QImage();
        const VTLModelObjectPtr asset = image->imageAsset();
        if (!asset || !m_thumbnailSource)
            return;
        // Normalizing matters for the isEmpty test below, which also holds for negative sizes. A
        // viewport at x 1 with width -0.5 becomes x 0.5 with width 0.5 and is cut out instead of
        // being taken as unset.
        const QRectF viewport = image->standardizedViewport().normalized();
        std::weak_ptr<char> alive = m_alive;
        m_thumbnailSource(asset, [this, alive, weakNode, viewport](const QImage& picture) {
            if (alive.expired() || picture.isNull())
                return;
            // The part the box shows; an unset viewport shows the whole picture.
            setImageForNode(viewport.isEmpty() ? picture : VTLImageQuickExtractContentsOfStandardizedViewportFromImage(picture, viewport), weakNode);
        });
        return;
    }
    if (const auto shape = std::dynamic_pointer_cast<VTLContentShapeBox>(element)) {
        // A shape of 104 × 208 with a row picture side of 52 has the ratios 0.5 and 0.25. The
        // larger one is used and gives 52 × 104, from which setImageForNode takes a square; the
        // smaller would leave the picture too narrow.
        const QSizeF size = shape->frame().size();
        // A side of 0 would make the division for the scale meaningless. Such a shape keeps no
        // picture.
        if (size.width() <= 0 || size.height() <= 0)
            return;
        // The shorter side becomes the row picture's side.
        const QString svg = shape->SVGStringWithScale(std::max(kRowImageSide / size.width(), kRowImageSide / size.height()));
        const QImage picture = svg.isEmpty() ? QImage() : VTLSVGImageFromSVGString(svg);
        if (!picture.isNull())
            setImageForNode(VTLImageAdditions::imageWithOpacity(VTLDrawableImage::imageWithImage(picture), shape->opacity()).CGImage(), weakNode);
        return;
    }
    // Text boxes have their own icon; everything that is neither image, shape nor text box shares
    // the list icon.
    node->image = std::dynamic_pointer_cast<VTLContentTextBox>(element) ? flowStructureTextBoxIcon() : flowStructureListIcon();
}

void VTLFlowLayoutStructureViewController::setImageForNode(const QImage& image, const std::weak_ptr<VTLFlowLayoutStructureNode>& weakNode)
{
    // The lock fails once a rebuild has dropped the node, and the late picture is discarded.
    const auto node = weakNode.lock();
    if (!node || image.isNull())
        return;
    // Only pictures that are not square are cut. The ratio set below fixes the size in points: 104
    // pixels with a side of 52 get a ratio of 2.
    QImage square = image.width() != image.height() ? VTLImageExtractSquareImageFromImage(image) : image;
    if (square.isNull())
        return;
    // 52 points, the pixels kept.
    square.setDevicePixelRatio(double(square.width()) / kRowImageSide);
    node->image = square;
    rowChanged(node.get());
}

int VTLFlowLayoutStructureViewController::rowOfNode(const VTLFlowLayoutStructureNode* node) const
{
    // Searched by address, because nodes do not know their row. The result is -1 for a node that
    // is not in the list.
    for (int row = 0; row < m_nodes.size(); ++row)
        if (m_nodes[row].get() == node)
            return row;
    return -1;
}

void VTLFlowLayoutStructureViewController::rowChanged(const VTLFlowLayoutStructureNode* node)
{
    const int row = rowOfNode(node);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

// ---------------------------------------------------------------------------------------------
// The list's model

QModelIndex VTLFlowLayoutStructureViewController::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= m_nodes.size())
        return {};
    // The index carries the node's bare address, which the cell view reads back. It does not own
    // the node, so m_nodes may be replaced only inside a model reset.
    return createIndex(row, column, m_nodes[row].get());
}

int VTLFlowLayoutStructureViewController::rowCount(const QModelIndex& parent) const
{
    // Rows have no children for the view, not even main texts; the relation to a main text is kept
    // in the node alone.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant VTLFlowLayoutStructureViewController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_nodes.size())
        return {};
    const VTLFlowLayoutStructureNode& node = *m_nodes[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return VTLFlowLayoutStructureTableCellView::titleForNode(node);
    case Qt::DecorationRole:
        return node.image;
    case Qt::ToolTipRole:
        return node.isBox() ? VTLFlowLayoutStructureTableCellView::showHideToolTip(node.hidden) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags VTLFlowLayoutStructureViewController::flags(const QModelIndex& index) const
{
    // The invalid index stands for the list itself. Accepting drops there is what allows dropping
    // between two rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Main-text rows are neither selected nor dragged nor dropped onto.
    if (index.row() >= m_nodes.size() || !m_nodes[index.row()]->isBox())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList VTLFlowLayoutStructureViewController::mimeTypes() const
{
    return {VTLPasteboard::mimeTypeForType(kVTLPasteboardFlowLayoutStructureItemsPBoardType)};
}

QMimeData* VTLFlowLayoutStructureViewController::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < m_nodes.size() && !rows.contains(index.row()))
            rows << index.row();
    // Selected indexes can come in any order. Sorted by row, the identifiers follow the outline,
    // and the topmost box comes first, which is the one the drop functions read.
    std::sort(rows.begin(), rows.end());
    QJsonArray identifiers;
    for (const int row : std::as_const(rows))
        if (m_nodes[row]->isBox())
            identifiers.append(m_nodes[row]->boxIdentifier);
    // Without data the view does not start a drag.
    if (identifiers.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(mimeTypes().first(), QJsonDocument(identifiers).toJson(QJsonDocument::Compact));
    return data;
}

void VTLFlowLayoutStructureViewController::prepareDragOfRows(const QModelIndexList& indexes)
{
    closePreview();
    if (!m_outlineView)
        return;
    // Reduces the selection to the box rows among the dragged ones. If there are none, the
    // selection stays as it was.
    QItemSelection selection;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < m_nodes.size() && m_nodes[index.row()]->isBox())
            selection.select(index, index);
    if (selection.isEmpty())
        return;
    // select() signals at once, so the flag needs to cover just this call; selectionDidChange then
    // does not tell the handler about it.
    m_selectingByCode = true;
    m_outlineView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_selectingByCode = false;
}

QStringList VTLFlowLayoutStructureViewController::draggedIdentifiers(const QMimeData* data) const
{
    // Only boxes of this flow: a drag from another project's outline names nothing here.
    const QStringList identifiers = VTLFlowEditingDraggedIdentifiersFromMimeData(data);
    // The first identifier stands for the whole drag. If this configuration has no position for
    // it, the drag is treated as empty.
    if (identifiers.isEmpty() || !m_configuration || m_configuration->boxPositionForIdentifier(identifiers.first()) == kVTLFlowPositionNotFound)
        return {};
    return identifiers;
}

bool VTLFlowLayoutStructureViewController::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) const
{
    // Only moving is accepted; any other action counts as a drag without boxes.
    const QStringList dragged = action == Qt::MoveAction ? draggedIdentifiers(data) : QStringList();
    if (dragged.isEmpty() || m_nodes.isEmpty())
        return false;
    // A valid parent means a drop onto a row, which exchanges two boxes. The target has to be a
    // box and a different one than the dragged.
    if (parent.isValid()) {
        const auto& node = m_nodes.value(parent.row());
        return node && node->isBox() && node->boxIdentifier != dragged.first();
    }
    // Neither on a row nor between rows, so there is no place to derive from it.
    if (row < 0)
        return false;
    // A row equal to the count means below the last one: with 4 rows, row 4 is judged by the node
    // at 3.
    const auto& reference = m_nodes[std::min<qsizetype>(row, m_nodes.size() - 1)];
    // Before a box inside a main text would split the text where no place is.
    return reference->isMainText() || (reference->isBox() && !reference->isChild());
}

bool VTLFlowLayoutStructureViewController::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    // Checking again here guarantees what follows: a configuration, at least one dragged
    // identifier and, for a drop onto a row, a box as target.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const QString dragged = draggedIdentifiers(data).first();
    VTLFlowLayoutArticleConfiguration& configuration = *m_configuration;
    if (parent.isValid()) {
        // Both positions are read before the exchange, which works on positions and not on
        // identifiers.
        const quint64 target = configuration.boxPositionForIdentifier(m_nodes[parent.row()]->boxIdentifier);
        const quint64 source = configuration.boxPositionForIdentifier(dragged);
        if (target != kVTLFlowPositionNotFound && source != kVTLFlowPositionNotFound)
            VTLFlowLayoutSwapBoxes(configuration, target, source);
        reloadData();
        return true;
    }
    const qsizetype count = m_nodes.size();
    const VTLFlowLayoutStructureNode& reference = *m_nodes[std::min<qsizetype>(row, count - 1)];
    // The reference is the row the box goes in front of, except below the last row, where it goes
    // behind.
    const bool afterLast = row >= count;
    quint64 position = kVTLFlowPositionNotFound;
    if (reference.isBox()) {
        // In front of a box the new position is the box's own; behind a last box at 7 it is 8.
        position = configuration.boxPositionForIdentifier(reference.boxIdentifier);
        if (afterLast && position != kVTLFlowPositionNotFound)
            ++position;
    } else {
        // A main text covers a range of positions. For one at 2 with length 4 the box goes to 2 in
        // front of it, or to 6 behind it as the last row.
        const VTLRange range = configuration.boxPositionRangeForMainTextAssetIdentifier(reference.mainTextAssetIdentifier);
        if (range.location != VTLNotFound)
            position = quint64(range.location) + (afterLast ? quint64(range.length) : 0);
    }
    // The reference has no place in the configuration: nothing has been changed yet and the drop
    // is refused.
    if (position == kVTLFlowPositionNotFound)
        return false;
    VTLFlowLayoutMoveBox(configuration, dragged, position);
    reloadData();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Selection

void VTLFlowLayoutStructureViewController::selectionDidChange()
{
    if (m_selectingByCode || !m_outlineView)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_outlineView->selectionModel()->selectedRows())
        rows << index.row();
    // Published in the order of the outline, not in the order of the clicks. The editor link takes
    // the first identifier as the one to scroll to.
    std::sort(rows.begin(), rows.end());
    QStringList identifiers;
    for (const int row : std::as_const(rows))
        if (row < m_nodes.size() && m_nodes[row]->isBox())
            identifiers << m_nodes[row]->boxIdentifier;
    // Stored before the handler is called, so the controller already has the new selection while
    // it runs.
    m_selectedBoxIdentifiers = identifiers;
    if (m_selectionHandler)
        m_selectionHandler(identifiers);
}

void VTLFlowLayoutStructureViewController::selectRowsForBoxesWithIdentifiers(const QStringList& identifiers)
{
    if (!m_outlineView)
        return;
    // Identifiers without a row are passed over. If none is left, the empty selection clears the
    // outline's selection.
    QItemSelection selection;
    for (const QString& identifier : identifiers)
        for (int row = 0; row < m_nodes.size(); ++row)
            if (m_nodes[row]->boxIdentifier == identifier) {
                selection.select(index(row), index(row));
                break;
            }
    // Keeps selectionDidChange from sending the selection back to the editor it came from.
    m_selectingByCode = true;
    m_outlineView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_selectingByCode = false;
}

// ---------------------------------------------------------------------------------------------
// The row's button and the preview

void VTLFlowLayoutStructureViewController::showHideButtonClicked(int row)
{
    // The row follows the configuration's announcement, not the click.
    if (row < 0 || row >= m_nodes.size() || !m_nodes[row]->isBox() || !m_configuration)
        return;
    // A copy, because a rebuild of the rows during the call would free the node it is read from.
    const QString identifier = m_nodes[row]->boxIdentifier;
    // The new state is the opposite of what the configuration says, not of the flag in the row.
    VTLFlowLayoutSetBoxHidden(*m_configuration, !m_configuration->boxIsHiddenForIdentifier(identifier), identifier);
}

void VTLFlowLayoutStructureViewController::showPreviewForRow(int row, const QRect& anchor)
{
    if (row < 0 || row >= m_nodes.size() || !m_outlineView || !m_previewController)
        return;
    const VTLFlowLayoutStructureNode& node = *m_nodes[row];
    if (node.isBox()) {
        // Without an element there is nothing to show, and the function ends before the window is
        // touched.
        const VTLModelObjectPtr element = m_elements.value(node.boxIdentifier);
        if (!element)
            return;
        m_previewController->setContentElement(element);
    } else {
        VTLContentAssetLibrary* library = m_article ? VTLContentAssetLibraryForDocument(m_article->document()) : nullptr;
        const VTLModelObjectPtr asset = library ? library->assetForIdentifier(node.mainTextAssetIdentifier) : nullptr;
        if (!asset)
            return;
        // If no text box with the beginning of the text was found, the attributes are an empty
        // map.
        m_previewController->setMainTextAsset(asset, m_baseAttributes.value(node.mainTextAssetIdentifier));
    }
    // Made for the first preview and then kept; later ones only change its content, size and
    // place.
    if (!m_previewPopover) {
        // A window that takes neither focus nor the pointer: the list keeps both while it shows.
        auto* frame = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        frame->setObjectName(QStringLiteral("flowStructurePreviewPopover"));
        frame->setAttribute(Qt::WA_ShowWithoutActivating);
        frame->setFrameShape(QFrame::Box);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(8, 8, 8, 8);
        // The window is always as large as what it shows, smaller after a larger one too.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(m_previewController->view());
        m_previewPopover = frame;
    }
    // Now, not at the next turn: the place below is worked out from the new size.
    m_previewController->view()->layout()->activate();
    // Follows the inner layout, because the frame's size is worked out from the view inside it.
    m_previewPopover->layout()->activate();
    // Left of the picture grown by 8 points; right of it where the screen ends.
    const QRect around(m_outlineView->viewport()->mapToGlobal(anchor.topLeft()) - QPoint(8, 8), anchor.size() + QSize(16, 16));
    const QSize size = m_previewPopover->sizeHint();
    // A picture at 500, 300 with side 22 grows to 492, 292 with side 38. A window of 300 × 200
    // then stands at x 192 and y 310 - 100 = 210. On a screen whose free area begins at x 200 it
    // moves to the right side, x 530.
    QPoint at(around.left() - size.width(), around.center().y() - size.height() / 2);
    if (const QScreen* screen = m_outlineView->screen()) {
        const QRect available = screen->availableGeometry();
        if (at.x() < available.left())
            at.setX(around.right() + 1);
        // The inner max is for a window taller than the screen: the upper limit would fall below
        // the lower one, which std::clamp does not allow. The window then starts at the top.
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
    }
    m_previewPopover->move(at);
    m_previewPopover->show();
}

void VTLFlowLayoutStructureViewController::closePreview()
{
    // Forgetting the row lets the preview open again when the pointer returns to the same picture.
    // The window is hidden and kept for the next time.
    m_hoveredRow = -1;
    if (m_previewPopover)
        m_previewPopover->hide();
}

bool VTLFlowLayoutStructureViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_outlineView || watched != m_outlineView->viewport())
        return QAbstractListModel::eventFilter(watched, event);
    if (event->type() == QEvent::Leave) {
        closePreview();
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_outlineView->indexAt(mouse->pos());
        // value() gives a null node for a row outside the list, and the pointer then counts as
        // being beside every picture.
        const VTLFlowLayoutStructureNode* node = index.isValid() ? m_nodes.value(index.row()).get() : nullptr;
        const QRect picture = node ? VTLFlowLayoutStructureTableCellView::typeImageRect(m_outlineView->visualRect(index), *node) : QRect();
        // A drag is under way while a button is down: no preview then.
        if (node && picture.contains(mouse->pos()) && mouse->buttons() == Qt::NoButton) {
            // Moves inside the same picture ask for nothing; a preview is requested when the
            // pointer enters another row's picture.
            if (m_hoveredRow != index.row()) {
                m_hoveredRow = index.row();
                showPreviewForRow(index.row(), picture);
            }
        } else if (m_hoveredRow >= 0) {
            closePreview();
        }
    }
    // The events are only watched: they go on to the viewport, so the list's own handling of the
    // mouse is unaffected.
    return QAbstractListModel::eventFilter(watched, event);
}

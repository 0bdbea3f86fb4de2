/*
 * Builds and paints the widgets of the publish sheet. The publisher list keeps a map from row item
 * to publisher, and its row delegate goes back through that map on each paint to find the
 * publisher and ask the list for a picture. Pictures come from the client's local images at paint
 * time, so a model, avatar or logo notification only has to repaint the viewport for new images to
 * appear. The free functions let callers that hold a plain QListWidget fill and query the
 * publisher list, and build the issues list, its menu, the background and the header. The value
 * transformer has to be registered before it can be looked up by name.
 */
#include "service/VTLQMAPIPublishSheetViews.h"

#include "service/VTLQMAPIImageAdditions.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUser.h"
#include "service/VTLQuillmereAPIManager.h"

#include "foundation/VTLResources.h"
#include "foundation/VTLValueTransformer.h"
#include "platform/VTLCommandRouter.h"
#include "graphics/VTLImageDrawable.h"
#include "ui/VTLGradientViews.h"

#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

QColor publishRGB(double r, double g, double b)
{
    return QColor::fromRgbF(r, g, b, 1.0);
}

// Moves each channel linearly from one colour to the other: fraction 0 gives `from`, 1 gives `to`.
// The result is opaque whatever the inputs' alpha. For example, red 0.32 blended a tenth of the
// way to white is 0.32 + 0.68 * 0.1 = 0.388.
QColor blended(const QColor& from, const QColor& to, double fraction)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * fraction, from.greenF() + (to.greenF() - from.greenF()) * fraction,
                            from.blueF() + (to.blueF() - from.blueF()) * fraction, 1.0);
}

// Paints one publisher row. The list is both the QObject parent and the source of publishers and
// pictures, so the delegate is deleted along with it.
class VTLQMAPIPublisherRowDelegate : public QStyledItemDelegate
{
public:
    explicit VTLQMAPIPublisherRowDelegate(VTLQMAPIUploadPublisherMagazineSourceListView* list)
        : QStyledItemDelegate(list), m_list(list)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), VTLQMAPIUploadPublisherMagazineSourceListView::kPublisherRowHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        // Keyboard focus picks between the bright selection colour and the muted one.
        const bool key = m_list->hasFocus();
        const QColor selection = key ? VTLQMAPIMagazineSelectionListSelectedBackgroundColor()
                                     : VTLQMAPIMagazineSelectionListSecondarySelectedBackgroundColor();
        // The background covers the whole row, so it must be filled before the lines, picture and
        // text.
        painter->fillRect(r, selected ? selection : VTLQMAPIMagazineSelectionListPublisherBackgroundColor());
        // Separators: light lines inside, dark lines at the edges.
        const QColor light = selected ? blended(selection, Qt::white, 0.1) : VTLQMAPIMagazineSelectionListBackgroundColor();
        const QColor dark = blended(selected ? selection : VTLQMAPIMagazineSelectionListPublisherBackgroundColor(), Qt::black, 0.3);
        // QRect::bottom() is the last row of pixels inside the rectangle. In a 50-high row
        // starting at y = 0 the dark lines land on 0 and 49, the light ones on 1 and 48.
        painter->fillRect(QRect(r.left(), r.top() + 1, r.width(), 1), light);
        painter->fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 1), light);
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), dark);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);

        // An item with no stored publisher gives null here; the row is then painted without a
        // picture but still shows its text.
        const auto publisher = m_list->publisherOfItem(m_list->item(index.row()));
        const QImage image = publisher ? m_list->imageForPublisher(*publisher) : QImage();
        int labelX = VTLQMAPIUploadPublisherMagazineSourceListView::kLabelOffset;
        if (!image.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            // A 38-point square inset by 6 leaves 6 below it in a 50-high row. It ends at x = 48,
            // so the label at 58 keeps a gap of 10.
            painter->drawImage(QRectF(r.left() + 10, r.top() + 6, 38, 38), image);
            labelX = VTLQMAPIUploadPublisherMagazineSourceListView::kImageLabelOffset;
        }
        painter->setPen(Qt::white);
        // The 8 points taken off the right are also excluded from the eliding width, so a long
        // name ends in an ellipsis before the row's edge.
        const QRect text = r.adjusted(labelX, 0, -8, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    }

private:
    VTLQMAPIUploadPublisherMagazineSourceListView* m_list;
};

} // namespace

QColor VTLQMAPIMagazineSelectionListBackgroundColor() { return publishRGB(0.19, 0.21, 0.24); }
QColor VTLQMAPIMagazineSelectionListSelectedBackgroundColor() { return publishRGB(0.32, 0.67, 0.97); }
QColor VTLQMAPIMagazineSelectionListSecondarySelectedBackgroundColor() { return publishRGB(0.19, 0.28, 0.37); }
QColor VTLQMAPIMagazineSelectionListPublisherBackgroundColor() { return publishRGB(0.16, 0.17, 0.20); }
QColor VTLQMAPIIssueSelectionListBackgroundColor() { return QColor::fromRgbF(0.95, 0.95, 0.95, 1.0); }

VTLQMAPIUploadPublisherMagazineSourceListView::VTLQMAPIUploadPublisherMagazineSourceListView(VTLQuillmereAPIManager* client,
                                                                                             QWidget* parent)
    : QListWidget(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("sourceListView"));
    setItemDelegate(new VTLQMAPIPublisherRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds because the delegate gives every row the same height; rows of differing heights would
    // break the view's layout.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, VTLQMAPIMagazineSelectionListBackgroundColor());
    setPalette(colors);
    // The callback captures a guarded pointer to the viewport rather than the list, so a
    // notification that arrives after the viewport is gone does nothing.
    const QPointer<QWidget> viewportWidget(viewport());
    auto repaint = [viewportWidget](const VTLNotification&) {
        if (viewportWidget)
            viewportWidget->update();
    };
    VTLNotificationCenter& centre = VTLNotificationCenter::defaultCenter();
    m_modelObserver = centre.addObserver(kVTLQMAPIModelDidUpdateNotification, nullptr, repaint);
    m_avatarObserver = centre.addObserver(kVTLQMAPIUserDidUpdateUserAvatarImageNotification, nullptr, repaint);
    m_logoObserver = centre.addObserver(kVTLQMAPIPublisherDidUpdateLogoImageNotification, nullptr, repaint);
}

// A null publisher is ignored. Constructing the item with the list as parent already appends the
// row, and the map entry then ties it to its publisher. The name is copied into the item here, so
// a repaint alone does not pick up a later change of name.
void VTLQMAPIUploadPublisherMagazineSourceListView::addPublisher(const std::shared_ptr<VTLQMAPIPublisher>& publisher)
{
    if (!publisher)
        return;
    auto* item = new QListWidgetItem(publisher->name(), this);
    m_publishers.insert(item, publisher);
}

std::shared_ptr<VTLQMAPIPublisher> VTLQMAPIUploadPublisherMagazineSourceListView::publisherOfItem(const QListWidgetItem* item) const
{
    return m_publishers.value(item);
}

// Tries the logo first, even for the default publisher, and only then the avatar. The picture is
// rendered anew on every call, which means on every paint of the row.
QImage VTLQMAPIUploadPublisherMagazineSourceListView::imageForPublisher(const VTLQMAPIPublisher& publisher) const
{
    if (!m_client)
        return {};
    // Twice the 38 points at which the row draws the picture, which keeps it sharp on high-density
    // screens.
    const QSizeF size(76, 76);
    // The styled images draw themselves: they are drawn once into a picture of the row's size.
    auto rendered = [size](const VTLDrawableImage& styled) {
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before styled content with
        // transparent parts is drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        styled.draw(painter, QRectF(QPointF(), size));
        return image;
    };
    const QImage logo = m_client->localImageForModelPropertyURLString(publisher.logoUrlString());
    if (!logo.isNull())
        return rendered(VTLQMAPIPublisherLogoStyledImageAtSize(VTLDrawableImage::imageWithImage(logo), size));
    if (publisher.isDefault()) {
        const auto user = m_client->cachedUserInformation();
        // Without cached user information the avatar stays null and the row has no picture.
        const QImage avatar = user ? m_client->localImageForModelPropertyURLString(user->avatarUrlString()) : QImage();
        if (!avatar.isNull())
            return rendered(VTLQMAPIUserAvatarStyledAtSize(VTLDrawableImage::imageWithImage(avatar), size));
    }
    return {};
}

VTLQMAPIUploadPublisherMagazineSourceListView* VTLQMAPIMakePublisherSourceListView(VTLQuillmereAPIManager* client, QWidget* parent)
{
    return new VTLQMAPIUploadPublisherMagazineSourceListView(client, parent);
}

// Does nothing when the list is null or is not a publisher list.
void VTLQMAPIAddPublisherToSourceListView(QListWidget* list, const std::shared_ptr<VTLQMAPIPublisher>& publisher)
{
    if (auto* sourceList = qobject_cast<VTLQMAPIUploadPublisherMagazineSourceListView*>(list))
        sourceList->addPublisher(publisher);
}

// Gives null for a null item, an item that is in no list, or an item of another kind of list.
std::shared_ptr<VTLQMAPIPublisher> VTLQMAPIPublisherOfSourceListItem(const QListWidgetItem* item)
{
    const auto* list = item ? qobject_cast<const VTLQMAPIUploadPublisherMagazineSourceListView*>(item->listWidget()) : nullptr;
    return list ? list->publisherOfItem(item) : nullptr;
}

QListWidget* VTLQMAPIMakeUploadIssuesCollectionView(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("issuesCollectionView"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragEnabled(false);
    list->setFrameShape(QFrame::NoFrame);
    QPalette colors = list->palette();
    colors.setColor(QPalette::Base, VTLQMAPIIssueSelectionListBackgroundColor());
    list->setPalette(colors);
    // Without this policy the list would not emit the signal connected below.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [list](const QPoint& at) {
        QMenu* menu = VTLQMAPIMakeUploadIssuesContextMenu(list);
        // popup() returns at once, so the menu must outlive this handler. Deleting it on close
        // keeps one menu per right-click from piling up as children of the list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Scroll areas report the requested position in viewport coordinates, hence the mapping
        // through the viewport and not the list.
        menu->popup(list->viewport()->mapToGlobal(at));
    });
    return list;
}

QMenu* VTLQMAPIMakeUploadIssuesContextMenu(QWidget* list)
{
    auto* menu = new QMenu(list);
    menu->setObjectName(QStringLiteral("issuesContextMenu"));
    QAction* add = menu->addAction(VTLLocalizedString(QStringLiteral("CreateNewIssueDuringPublishMenuTitle"), QStringLiteral("APILocalizable")));
    // No target: the command goes up the chain, enabled while something there handles it.
    VTLCommandRouter::shared()->bindAction(add, QStringLiteral("addNewIssue:"));
    return menu;
}

void VTLQMAPIRegisterPublicationValueTransformers()
{
    VTLValueTransformer::registerValueTransformerWithName(
        QStringLiteral("VTLQMAPIPublicationAsArticlesNameValueTransformer"), QStringLiteral("NSAttributedString"), [](const QVariant& value) {
            // The type must be exactly QString: a number gives an invalid QVariant even though it
            // could be converted.
            if (value.userType() != QMetaType::QString)
                return QVariant();
            const QString text = VTLLocalizedFormat(QStringLiteral("UploadAsArticleDescFmt"), QStringLiteral("APILocalizable"), {value});
            // Escaping follows formatting, so markup in the localized format is shown literally as
            // well. A name such as "A & B" ends up as "A &amp; B" in the rich text.
            return QVariant(QStringLiteral("<span style=\"font-size:13pt\">%1</span>").arg(text.toHtmlEscaped()));
        });
}

QWidget* VTLQMAPIMakeUploadDetailBackgroundView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("detailBackgroundView"));
    // A plain child widget does not paint its Window colour unless this is set.
    view->setAutoFillBackground(true);
    QPalette colors = view->palette();
    colors.setColor(QPalette::Window, VTLQMAPIIssueSelectionListBackgroundColor());
    view->setPalette(colors);
    return view;
}

VTLVerticalGradientHeaderView* VTLQMAPIMakeUploadWindowHeaderView(QWidget* parent)
{
    auto* header = new VTLVerticalGradientHeaderView(parent);
    header->setObjectName(QStringLiteral("uploadWindowHeaderView"));
    header->setSplitPosition(0.85);
    header->setTopColor(publishRGB(0.18, 0.19, 0.21));
    header->setBottomColor(publishRGB(0.17, 0.18, 0.20));
    QFont font(QStringLiteral("HelveticaNeue-UltraLight"));
    // Asks for a thin weight as well, so that a substitute font is also matched light when the
    // named one is not installed.
    font.setWeight(QFont::Thin);
    font.setPointSizeF(17);
    header->setTitleFont(font);
    header->setStringValue(VTLLocalizedString(QStringLiteral("UploadToQuillmereHeader"), QStringLiteral("APILocalizable")));
    header->setMinimumHeight(44);
    return header;
}

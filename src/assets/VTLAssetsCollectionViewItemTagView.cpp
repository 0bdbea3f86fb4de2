/*
 * Draws an asset's tags as a strip of dots and names, and turns a finished left click on it into a
 * tag chooser. The press asks the host whether the chooser may open, the release opens it, and the
 * answer waits in an optional between the two. The chooser edits a copy of the first tag and hands
 * its choices back, so the strip shows them at once, while the host hears the result when the
 * chooser closes. Two free functions translate between tag objects and the value an asset stores,
 * the writing one as an undo step where the project records one.
 */
#include "assets/VTLAssetsCollectionViewItemTagView.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetsCollectionViewItemTagViewPopoverViewController.h"
#include "assets/VTLTagsManager.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeRecording.h"
#include "model/VTLChangeStream.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

VTLAssetsCollectionViewItemTagView::VTLAssetsCollectionViewItemTagView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("assetTagStrip"));
    // The tag types are signal arguments; registering them lets queued connections copy them.
    qRegisterMetaType<VTLAssetTagPtr>();
    qRegisterMetaType<QList<VTLAssetTagPtr>>();
}

void VTLAssetsCollectionViewItemTagView::setRepresentedTags(const QList<VTLAssetTagPtr>& tags)
{
    m_tags = tags;
    update();
}

void VTLAssetsCollectionViewItemTagView::setBackgroundColor(const QColor& color) { m_backgroundColor = color; update(); }
void VTLAssetsCollectionViewItemTagView::setFontColor(const QColor& color) { m_fontColor = color; update(); }
void VTLAssetsCollectionViewItemTagView::setHighlightedBackgroundColor(const QColor& color) { m_highlightedBackgroundColor = color; update(); }
void VTLAssetsCollectionViewItemTagView::setHighlightedFontColor(const QColor& color) { m_highlightedFontColor = color; update(); }

void VTLAssetsCollectionViewItemTagView::setHighlightedState(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

QFont VTLAssetsCollectionViewItemTagView::stripFont()
{
    QFont font(QStringLiteral("Helvetica Neue"));
    // A pixel size, unlike a point size, does not change with the screen's logical resolution.
    font.setPixelSize(11);
    return font;
}

// Walks the tags from left to right, with x as the left edge of the next dot. With px 1, height 20
// and a text of 40 by 14, the dot is 8 wide at 1, the text starts at 1 + 8 + 4 = 13, and the next
// dot starts at 13 + 40 + 5 = 58.
QList<VTLAssetsCollectionViewItemTagView::Label>
VTLAssetsCollectionViewItemTagView::layoutTags(const QList<VTLAssetTagPtr>& tags, const QSizeF& size, const QFont& font, double px)
{
    QList<Label> labels;
    const QFontMetricsF metrics(font);
    double x = px;
    for (const VTLAssetTagPtr& tag : tags) {
        if (!tag)
            continue;
        QString name = tag->name();
        // The order is joined on outside the name, so shortening eats the name and keeps the
        // number: "Landscape 3" becomes "Landscap… 3", then "Landsca… 3".
        auto textOf = [&tag](const QString& n) { return tag->order() >= 2 ? QStringLiteral("%1 %2").arg(n).arg(tag->order()) : n; };
        QString text = textOf(name);
        QSizeF measured = metrics.size(Qt::TextSingleLine, text);
        // Shortened one more character per round, ending in "…", until it fits; too short to
        // shorten, it and the later tags are left out.
        bool stop = false;
        while (x + measured.width() + 14 > size.width()) {
            if (text.size() < 4) {
                stop = true;
                break;
            }
            name.chop(1);
            text = textOf(name + QChar(0x2026));
            measured = metrics.size(Qt::TextSingleLine, text);
        }
        if (stop)
            break;
        const double w = measured.width(), h = measured.height();
        const double y0 = (size.height() - h) / 2;
        const QRectF dot(x, y0 + 3, h - 6, h - 6);
        QRectF frame(QPointF(), measured);
        // Centring settles only the vertical place, because moveLeft then replaces the horizontal
        // one.
        frame.moveCenter(QRectF(x, y0 + 1, w + 14, h + 2).center());
        frame.moveLeft(x + (h - 6) + 4);
        // The text frame grows to whole pixels so that no glyph edge is cut; x goes on from the
        // unrounded frame, so rounding does not add up along the strip.
        labels.append({text, dot, frame.toAlignedRect(), tag});
        x = frame.left() + w + 5;
    }
    return labels;
}

void VTLAssetsCollectionViewItemTagView::paintEvent(QPaintEvent*)
{
    if (m_tags.isEmpty())
        return;
    const double scale = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : devicePixelRatioF();
    // The width of one device pixel in widget units, 0.5 on a screen of ratio 2, which keeps the
    // dot's outline a hairline.
    const double px = scale > 0 ? 1.0 / scale : 1.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(stripFont());
    for (const Label& label : layoutTags(m_tags, size(), stripFont(), px)) {
        // A tag's own colour wins in both states; the highlight changes only the dots of tags
        // without one.
        const QColor fill = label.tag->color().isValid() ? label.tag->color()
                                                         : (m_highlighted ? m_highlightedBackgroundColor : m_backgroundColor);
        painter.setBrush(fill);
        painter.setPen(QPen(QColor::fromRgbF(0.5, 0.5, 0.5, 0.35), px));
        painter.drawRoundedRect(label.dot, label.dot.width() / 2, label.dot.height() / 2);
        painter.setPen(m_highlighted ? m_highlightedFontColor : m_fontColor);
        // Plain text: a name holding markup draws its characters.
        painter.drawText(label.textFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label.text);
    }
}

void VTLAssetsCollectionViewItemTagView::forwardToParent(QMouseEvent* event)
{
    QWidget* parent = parentWidget();
    if (!m_forwardsMouseEvents || !parent)
        return;
    // mapToParent works here on whole pixels, so the fraction that pos() rounds off is added back:
    // 10.4 in a strip at left 20 arrives as 30.4, not 30.
    QMouseEvent copy(event->type(), QPointF(mapToParent(event->pos())) + (event->localPos() - QPointF(event->pos())), event->windowPos(), event->screenPos(), event->button(),
                     event->buttons(), event->modifiers(), event->source());
    // The constructor takes no timestamp, so the copy would otherwise lose the time of the real
    // event.
    copy.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(parent, &copy);
}

void VTLAssetsCollectionViewItemTagView::mousePressEvent(QMouseEvent* event)
{
    // Accepting keeps Qt from passing the press up on its own; the parent gets it through
    // forwardToParent alone and not twice.
    event->accept();
    // Asked before the host sees the press: a press that selects the item opens nothing.
    if (event->button() == Qt::LeftButton)
        m_pressAllowsChooser = !m_shouldShow || m_shouldShow();
    forwardToParent(event);
}

// Qt sends this in place of the second press, so mousePressEvent does not run for it and the
// answer must be set here for the release that follows.
void VTLAssetsCollectionViewItemTagView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // The second press of a double click opens nothing.
    m_pressAllowsChooser = false;
    forwardToParent(event);
}

void VTLAssetsCollectionViewItemTagView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    forwardToParent(event);
}

void VTLAssetsCollectionViewItemTagView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    forwardToParent(event);
    // Taken out before the returns below, so that an answer cannot linger and decide a later
    // click.
    const std::optional<bool> allowed = std::exchange(m_pressAllowsChooser, std::nullopt);
    if (event->button() != Qt::LeftButton || !rect().contains(event->pos()))
        return;
    // Without a recorded press the host is asked now.
    if (!allowed.value_or(!m_shouldShow || m_shouldShow()))
        return;
    emit tagSelectionRequested(m_tags.value(0));
    // The guarded pointer clears itself when the chooser is deleted on closing, so a later click
    // can open a new one.
    if (m_chooser)
        return;
    auto* chooser = new VTLAssetsCollectionViewItemTagViewPopoverViewController(m_store ? *m_store : VTLTagsManager::sharedManager(), this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setObjectName(QStringLiteral("assetTagChooser"));
    // The chooser works on the strip's own copy: the asset changes once, when it closes.
    if (const VTLAssetTagPtr first = m_tags.value(0))
        chooser->setRepresentedObject(std::dynamic_pointer_cast<VTLAssetTag>(first->copyByPasteboardingIntoContainer(nullptr, nullptr)));
    // Set after the represented tag: taking the first tag already reports its order, and with the
    // delegate in place that report would cut a strip of several tags down to one merely by
    // opening the chooser.
    chooser->setDelegate([this](const VTLAssetTagPtr& tag, quint64) { chooserDidSelectTag(tag); });
    connect(chooser, &VTLAssetsCollectionViewItemTagViewPopoverViewController::closed, this, &VTLAssetsCollectionViewItemTagView::chooserDidClose);
    m_chooser = chooser;
    chooser->adjustSize();
    chooser->move(mapToGlobal(QPoint(1, height())));
    chooser->show();
}

QList<VTLAssetTagPtr> VTLAssetTagsOfAsset(const VTLAsset& asset)
{
    QList<VTLAssetTagPtr> tags;
    for (const QVariant& entry : asset.value(kVTLAssetTagsKey).toList()) {
        if (auto tag = VTLObjectFromVariant<VTLAssetTag>(entry)) {
            tags << tag;
        } else if (entry.canConvert<QVariantMap>()) {
            const QVariantMap map = entry.toMap();
            auto made = VTLAssetTag::create(map.value(kVTLAssetTagNameKey).toString(), QColor(map.value(kVTLAssetTagColorKey).toString()));
            // A missing order counts as 1, and text that is no number reads as 0 and is raised to
            // 1.
            made->setOrder(qBound<quint64>(1, map.value(kVTLContentTagOrderKey, quint64(1)).toULongLong(), kVTLAssetTagMaximumOrder));
            tags << made;
        }
    }
    return tags;
}

VTLModelObjectPtr VTLAssetSetTagsRecordingUndo(const std::shared_ptr<VTLAsset>& asset, const QList<VTLAssetTagPtr>& tags)
{
    if (!asset)
        return nullptr;
    // Null tags are dropped; an empty list is still stored and so clears the asset's tags.
    QVariantList value;
    for (const VTLAssetTagPtr& tag : tags)
        if (tag)
            value << VTLVariantFromObject(tag);
    // The asset's own project records the step, never whichever one is in front. A copy-on-write
    // asset's private copy is recorded as its insertion into the collection.
    const auto stream = std::dynamic_pointer_cast<VTLChangeStream>(VTLChangeRecorderForObject(asset.get()));
    // Without a stream that takes undo steps the tags are stored all the same, just not as a step.
    const bool recording = stream && stream->shouldRegisterUndo();
    if (recording) {
        stream->beginDefaultActionWithLabel(VTLLocalizedString(QStringLiteral("UndoChangeAssetTags"), QStringLiteral("UndoLocalizable")));
        asset->beginRecordingValueChangesIntoChangeStream(stream);
    }
    const VTLModelObjectPtr holder = asset->assetByUpdatingValue(value, kVTLAssetTagsKey);
    if (recording)
        asset->finishRecordingValueChangesIntoChangeStream();
    return holder;
}

void VTLAssetsCollectionViewItemTagView::chooserDidSelectTag(const VTLAssetTagPtr& tag)
{
    setRepresentedTags(tag ? QList<VTLAssetTagPtr>{tag} : QList<VTLAssetTagPtr>{});
}

void VTLAssetsCollectionViewItemTagView::chooserDidClose()
{
    // Sent even if nothing was chosen; the list is then the one the host had set.
    emit representedTagsDidUpdate(m_tags);
}

/*
 * Turns lists of item dictionaries into QMenus whose actions are bound to the command router, and
 * paints the picture rows used inside such menus. Building recurses: the fill step makes one
 * action per dictionary, converts its key equivalent to a shortcut, picks its target, and calls
 * the public builder again for a submenu. The router is shared state for both halves: it receives
 * the bindings and menus, and it reports the state that decides which mark a picture row shows. A
 * click on a picture row closes the enclosing menu and triggers the row's action, so it takes the
 * same route as a plain item.
 */
#include "ui/VTLMenu.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLGeometry.h"
#include "platform/VTLCommandRouter.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>

// Items are looked up by these exact, case-sensitive strings, so a misspelt key in a dictionary
// reads as absent and raises no error.
const QString kVTLMenuTitleKey = QStringLiteral("title");
const QString kVTLMenuActionKey = QStringLiteral("action");
const QString kVTLMenuKeyEquivalentKey = QStringLiteral("key-equiv");
const QString kVTLMenuKeyEquivalentModifierKey = QStringLiteral("key-equiv-modifier");
const QString kVTLMenuRepresentedObjectKey = QStringLiteral("represented-object");
const QString kVTLMenuTargetKey = QStringLiteral("target");
const QString kVTLMenuTagKey = QStringLiteral("tag");
const QString kVTLMenuSubmenuKey = QStringLiteral("submenu");
const QString kVTLMenuSeparatorKey = QStringLiteral("isSeparator");
const QString kVTLMenuDisabledItemKey = QStringLiteral("isDisabled");

QVariant VTLMenuAction(const QString& action)
{
    return action;
}

// The variant holds the bare pointer. It neither owns the target nor notices its deletion, so the
// target must outlive the dictionaries that name it.
QVariant VTLMenuTarget(VTLCommandTarget* target)
{
    return QVariant::fromValue(target);
}

VTLCommandTarget* VTLMenuTargetFromValue(const QVariant& value)
{
    // The exact type is compared as well, so only a value stored through VTLMenuTarget is read
    // directly as a target pointer.
    if (value.canConvert<VTLCommandTarget*>() && value.userType() == qMetaTypeId<VTLCommandTarget*>())
        return value.value<VTLCommandTarget*>();
    // A target stored as a plain QObject pointer is accepted too. The dynamic cast crosses from
    // QObject to the target interface and gives null when the object does not implement it.
    if (auto* object = value.value<QObject*>())
        return dynamic_cast<VTLCommandTarget*>(object);
    return nullptr;
}

QKeySequence VTLMenuKeySequence(const QString& keyEquivalent, unsigned modifierMask)
{
    if (keyEquivalent.isEmpty())
        return {};
    // Only the first character counts; the rest of a longer string is ignored.
    const char16_t c = keyEquivalent.at(0).unicode();
    int key = 0;
    switch (c) {
    case 0xF700: key = Qt::Key_Up; break;
    case 0xF701: key = Qt::Key_Down; break;
    case 0xF702: key = Qt::Key_Left; break;
    case 0xF703: key = Qt::Key_Right; break;
    case 0xF728: key = Qt::Key_Delete; break;
    case 0xF729: key = Qt::Key_Home; break;
    case 0xF72B: key = Qt::Key_End; break;
    case 0xF72C: key = Qt::Key_PageUp; break;
    case 0xF72D: key = Qt::Key_PageDown; break;
    case 0x08:
    case 0x7F: key = Qt::Key_Backspace; break;
    case 0x09: key = Qt::Key_Tab; break;
    case 0x0D:
    case 0x03: key = Qt::Key_Return; break;
    case 0x1B: key = Qt::Key_Escape; break;
    case ' ': key = Qt::Key_Space; break;
    default:
        // The function keys are consecutive in both numberings, so the offset carries over: 0xF704
        // gives F1, and 0xF70F is 11 further and gives F12.
        if (c >= 0xF704 && c <= 0xF70F) {
            key = Qt::Key_F1 + (c - 0xF704);
        } else {
            // Qt key codes of letters are those of the upper-case form, so case survives only as
            // the Shift modifier. "c" with the Command mask becomes Ctrl+C, while "C" with the
            // same mask becomes Ctrl+Shift+C.
            const QChar ch(c);
            if (ch.isLetter() && ch.isUpper())
                modifierMask |= kVTLEventModifierShift;
            key = QKeySequence(QString(ch.toUpper()))[0];
        }
    }
    // Without a key the result is an empty sequence, never a shortcut made of modifiers alone.
    if (!key)
        return {};
    int modifiers = 0;
    if (modifierMask & kVTLEventModifierShift)
        modifiers |= Qt::SHIFT;
    // Qt::CTRL is taken by Command below, so Control goes to the Meta key and the two masks stay
    // distinct.
    if (modifierMask & kVTLEventModifierControl)
        modifiers |= Qt::META;
    if (modifierMask & kVTLEventModifierOption)
        modifiers |= Qt::ALT;
    if (modifierMask & kVTLEventModifierCommand)
        modifiers |= Qt::CTRL;
    return QKeySequence(key | modifiers);
}

namespace {

bool vtlMenuFlag(const QVariantMap& item, const QString& key)
{
    const QVariant v = item.value(key);
    return v.isValid() && v.toBool();
}

// Appends one entry per dictionary, in list order. A separator is decided first, so the other keys
// of such a dictionary are not read.
void vtlMenuFill(QMenu* menu, VTLCommandTarget* commonTarget, const QVariantList& items)
{
    auto* router = VTLCommandRouter::shared();
    for (const QVariant& entry : items) {
        const QVariantMap item = entry.toMap();
        if (vtlMenuFlag(item, kVTLMenuSeparatorKey)) {
            menu->addSeparator();
            continue;
        }
        // The menu is the parent of the action, so the action is deleted with it.
        auto* action = new VTLMenuItem(item.value(kVTLMenuTitleKey).toString(), menu);
        const QString keyEquivalent = item.value(kVTLMenuKeyEquivalentKey).toString();
        if (!keyEquivalent.isEmpty()) {
            // Only a missing mask means Command. A stored mask of 0 is kept and gives a shortcut
            // without modifiers.
            const QVariant mask = item.value(kVTLMenuKeyEquivalentModifierKey);
            action->setShortcut(VTLMenuKeySequence(keyEquivalent, mask.isValid() ? mask.toUInt() : kVTLEventModifierCommand));
        }
        // The presence of the key decides, not its value: an item whose "target" holds null is
        // bound with null and does not fall back to the common target.
        VTLCommandTarget* target = item.contains(kVTLMenuTargetKey) ? VTLMenuTargetFromValue(item.value(kVTLMenuTargetKey))
                                                                    : commonTarget;
        if (item.contains(kVTLMenuRepresentedObjectKey))
            action->setData(item.value(kVTLMenuRepresentedObjectKey));
        if (item.contains(kVTLMenuTagKey))
            action->setTag(item.value(kVTLMenuTagKey).toLongLong());
        const bool disabled = vtlMenuFlag(item, kVTLMenuDisabledItemKey);
        const QString actionName = item.value(kVTLMenuActionKey).toString();
        if (!actionName.isEmpty())
            router->bindAction(action, actionName, target, disabled);
        else if (!item.contains(kVTLMenuSubmenuKey))
            action->setEnabled(false);  // an item without an action has nothing to do
        // Repeated outside the binding so that it also covers an item with a submenu and no
        // action, which the branches above leave enabled.
        if (disabled)
            action->setEnabled(false);
        if (item.contains(kVTLMenuSubmenuKey)) {
            // The submenu inherits the common target, not this item's own "target". Its parent is
            // the menu because QAction::setMenu does not take ownership.
            QMenu* submenu = VTLMenuCreateWithCommonTarget(commonTarget, item.value(kVTLMenuSubmenuKey).toList(), menu);
            submenu->setTitle(action->text());
            action->setMenu(submenu);
        }
        menu->addAction(action);
    }
}

} // namespace

QMenu* VTLMenuCreateWithCommonTarget(VTLCommandTarget* commonTarget, const QVariantList& items, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    vtlMenuFill(menu, commonTarget, items);
    // Submenus are built through this function too, so each level is attached to the router by
    // itself.
    VTLCommandRouter::shared()->attachMenu(menu);
    return menu;
}

// ---- VTLHighlightingImageMenuItemView

namespace {

constexpr double kVTLMenuStateColumnWidth = 20.0;

QPixmap vtlMenuDrawnMark(bool mixed)
{
    // 20 by 20 pixels at a ratio of 2 give a 10 by 10 point canvas; the coordinates below are in
    // points.
    QPixmap pixmap(QSize(10, 10) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (mixed) {
        p.drawLine(QPointF(2, 5), QPointF(8, 5));
    } else {
        QPainterPath path(QPointF(1.5, 5.5));
        path.lineTo(4, 8);
        path.lineTo(8.5, 2);
        p.drawPath(path);
    }
    return pixmap;
}

// Recolours a mark without knowing its colours: DestinationIn keeps the white fill only as far as
// the mark is opaque, so the shape and its soft edges survive.
QPixmap vtlMenuWhiteCopy(const QPixmap& mark)
{
    QPixmap white(mark.size());
    // Both pixmaps need the same ratio, or the mark would be drawn at another scale than the white
    // area it cuts out.
    white.setDevicePixelRatio(mark.devicePixelRatio());
    white.fill(Qt::white);
    QPainter p(&white);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawPixmap(0, 0, mark);
    return white;
}

} // namespace

VTLHighlightingImageMenuItemView::VTLHighlightingImageMenuItemView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , m_onImage(vtlMenuDrawnMark(false))
    , m_mixedImage(vtlMenuDrawnMark(true))
{
    setGeometry(frame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

// Widens the picture's frame by the column that paintEvent keeps free on the left: a 100 by 40
// picture needs a 120 by 40 view.
QRectF VTLHighlightingImageMenuItemView::frameForImageFrame(const QRectF& imageFrame)
{
    return QRectF(imageFrame.x(), imageFrame.y(), imageFrame.width() + kVTLMenuStateColumnWidth, imageFrame.height());
}

void VTLHighlightingImageMenuItemView::setMouseHovers(bool hovers)
{
    if (VTLAssignIfChanged(m_mouseHovers, hovers))
        update();
}

void VTLHighlightingImageMenuItemView::setStateImages(const QPixmap& on, const QPixmap& off, const QPixmap& mixed)
{
    m_onImage = on;
    m_offImage = off;
    m_mixedImage = mixed;
    update();
}

// Paints in layers: highlight, then picture, then state mark. While hovered, a missing highlighted
// picture falls back to the normal one.
void VTLHighlightingImageMenuItemView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (m_mouseHovers)
        p.fillRect(event->rect(), palette().color(QPalette::Active, QPalette::Highlight));
    const QPixmap& picture = m_mouseHovers && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
    if (!picture.isNull()) {
        // Pixels are divided by the ratio to get points, so a 200 by 100 pixel picture with a
        // ratio of 2 takes up 100 by 50.
        const QSizeF size = picture.size() / picture.devicePixelRatio();
        const QRectF column(kVTLMenuStateColumnWidth, 0, width() - kVTLMenuStateColumnWidth, height());
        p.drawPixmap(VTLGeometryFrameForContentSizeCenteredInFrame(size, column), picture, picture.rect());
    }
    const int state = VTLCommandRouter::actionItemState(m_item);
    // -1 is the mixed state and 1 is on; every other value uses the off image, which is null by
    // default and then draws nothing.
    const QPixmap& mark = state == -1 ? m_mixedImage : state == 1 ? m_onImage : m_offImage;
    if (!mark.isNull()) {
        const QSizeF size = mark.size() / mark.devicePixelRatio();
        // A 10-point mark centred in the 20-point column starts at 5; the shift moves it to 8, so
        // it ends at 18, still inside the column.
        const QRectF frame = VTLGeometryFrameForContentSizeCenteredInFrame(
                                 size, QRectF(0, 0, kVTLMenuStateColumnWidth, height()))
                                 .translated(3, 0);
        const QPixmap shown = m_mouseHovers ? vtlMenuWhiteCopy(mark) : mark;
        p.drawPixmap(frame, shown, shown.rect());
    }
}

void VTLHighlightingImageMenuItemView::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    setMouseHovers(true);
}

void VTLHighlightingImageMenuItemView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setMouseHovers(false);
}

void VTLHighlightingImageMenuItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // An accepted release does not travel on to the parent widgets, so the menu does not handle
    // the same click again.
    event->accept();
    // Hiding the menu can run other code. The guarded local copy turns null if the item is deleted
    // meanwhile, and no member is read after the hide.
    QPointer<QAction> item = m_item;
    // Ends the menu's tracking first, then performs the item, as a click on a plain item does.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            menu->hide();
            break;
        }
    }
    if (item)
        item->trigger();
}

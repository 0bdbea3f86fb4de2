// Menus built from arrays of item dictionaries (context menus of source lists, grids, the page
// editor, the tags panel ...) and the toolkit's menu item classes.
//
// Every item of a built menu is bound to the command router: it goes to the item's own "target",
// else to the common target, else (no common target) along the router's chain from the focused
// widget. The menu validates its items through the router each time it is about to show.
#pragma once

#include <QAction>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QPointer>
#include <QWidget>

class QMenu;
class VTLCommandTarget;

// Keys of an item dictionary.
extern const QString kVTLMenuTitleKey;                  // "title": string
extern const QString kVTLMenuActionKey;                 // "action": VTLMenuAction(...)
extern const QString kVTLMenuKeyEquivalentKey;          // "key-equiv": string
extern const QString kVTLMenuKeyEquivalentModifierKey;  // "key-equiv-modifier": unsigned mask
extern const QString kVTLMenuRepresentedObjectKey;      // "represented-object": any value
extern const QString kVTLMenuTargetKey;                 // "target": VTLMenuTarget(...)
extern const QString kVTLMenuTagKey;                    // "tag": signed integer
extern const QString kVTLMenuSubmenuKey;                // "submenu": list of item dictionaries
extern const QString kVTLMenuSeparatorKey;              // "isSeparator": boolean
extern const QString kVTLMenuDisabledItemKey;           // "isDisabled": boolean

// Modifier masks of key equivalents, as stored: Shift, Control, Option (Alt), Command (the
// primary modifier, Ctrl on this platform). The default mask of a key equivalent is Command.
constexpr unsigned kVTLEventModifierShift = 0x20000;
constexpr unsigned kVTLEventModifierControl = 0x40000;
constexpr unsigned kVTLEventModifierOption = 0x80000;
constexpr unsigned kVTLEventModifierCommand = 0x100000;

// The value stored under "action": the action's name ("copy:").
QVariant VTLMenuAction(const QString& action);
// The value stored under "target".
QVariant VTLMenuTarget(VTLCommandTarget* target);
VTLCommandTarget* VTLMenuTargetFromValue(const QVariant& value);

// The shortcut of a key equivalent: an upper-case letter adds Shift, as the platform did; the
// platform's function-key characters (arrows, delete, return, escape, tab, F1-F12) map to keys.
QKeySequence VTLMenuKeySequence(const QString& keyEquivalent, unsigned modifierMask = kVTLEventModifierCommand);

// Builds a menu (parent: `parent`, else the caller owns it) from the item dictionaries.
QMenu* VTLMenuCreateWithCommonTarget(VTLCommandTarget* commonTarget, const QVariantList& items,
                                     QWidget* parent = nullptr);

// A menu item with a string identifier and a tag (the items of built menus are these).
class VTLMenuItem : public QAction
{
    Q_OBJECT
public:
    using QAction::QAction;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

private:
    QString m_identifier;
    qint64 m_tag = 0;
};

// The view of a menu item (in a QWidgetAction) that shows a picture, highlighted while the mouse
// is over it, with the item's state mark in a 20-point column on the left.
class VTLHighlightingImageMenuItemView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLHighlightingImageMenuItemView(const QRect& frame = QRect(), QWidget* parent = nullptr);

    // The frame of a view that shows a picture of `imageFrame` next to the state column.
    static QRectF frameForImageFrame(const QRectF& imageFrame);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image) { m_image = image; update(); }
    QPixmap highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QPixmap& image) { m_highlightedImage = image; update(); }
    bool mouseHovers() const { return m_mouseHovers; }
    void setMouseHovers(bool hovers);

    // The item that shows the view; its state chooses the mark, its trigger is the view's click.
    QAction* enclosingMenuItem() const { return m_item; }
    void setEnclosingMenuItem(QAction* item) { m_item = item; update(); }
    // The state marks (default: drawn check mark and dash; none for the off state).
    void setStateImages(const QPixmap& on, const QPixmap& off, const QPixmap& mixed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_image, m_highlightedImage;
    QPixmap m_onImage, m_offImage, m_mixedImage;
    QPointer<QAction> m_item;
    bool m_mouseHovers = false;
};

Q_DECLARE_METATYPE(VTLCommandTarget*)

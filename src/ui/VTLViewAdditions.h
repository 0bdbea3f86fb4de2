// Short operations every view of the system uses: filling or centring in the parent, a vertical
// stack for containers that grow downwards, walks and searches over the widget tree, and the
// focus test. Qt has no layout constraints: the filling and centring follow the parent's size
// through a small event filter, the stacks are box layouts.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>

class QMetaObject;
class QWidget;
class VTLPlatformDocument;

// A window controller that belongs to a document answers it here (the window's controller is the
// one registered with the command router).
class VTLDocumentOwningController
{
public:
    virtual ~VTLDocumentOwningController() = default;
    virtual VTLPlatformDocument* boundDocument() const = 0;
};

// ---- Placement in the parent (nothing happens without a parent)
// The view covers its parent's rect, moved down by `topOffset` with the full height (so with a
// non-zero offset it reaches below the parent), and keeps doing so when the parent resizes.
void VTLViewSetLayoutToFillSuperviewBounds(QWidget* view, double topOffset = 0);
// The view covers its parent so, and again whenever it is given another parent.
void VTLViewKeepFillingSuperview(QWidget* view);
// The view has a fixed size, centred in its parent and moved by the offset.
void VTLViewSetLayoutForFixedSizeCenteredInSuperview(QWidget* view, const QSizeF& size, const QPointF& offset);
// Full width at the parent's top with a fixed height.
void VTLViewSetLayoutForTopAnchoredFullWidthFrame(QWidget* view, double height);
// A fixed size, vertically centred, its right edge `rightOffset` from the parent's right edge
// (a negative offset moves it inwards).
void VTLViewSetLayoutForVerticallyCenteredViewWithSize(QWidget* view, const QSizeF& size, double rightOffset);
// Removes any of the above from the view.
void VTLViewRemoveParentLayout(QWidget* view);

// ---- Vertical stacking: strict stacks tie their last view to the bottom (the container's
// height follows the content), loose ones leave room below. Each view sits `aboveSpace` below
// the previous one (the first below the container's top).
void VTLViewAddVerticalSubview(QWidget* container, QWidget* subview, double aboveSpace = 0);
void VTLViewAddLooseVerticalSubview(QWidget* container, QWidget* subview, double aboveSpace = 0);
// The subview added last by the stacking operations; nullptr once the container has no
// child widgets.
QWidget* VTLViewBottomView(QWidget* container);
// Deletes every child widget and forgets the bottom view.
void VTLViewRemoveAllSubviews(QWidget* container);

// ---- The widget tree
QWidget* VTLViewRootView(QWidget* view);
// The size of the box around the geometries of the direct child widgets (zero without any).
QSizeF VTLViewRequiredSizeDerivedFromSubviews(const QWidget* view);
// The first direct child widget whose object name is `identifier`.
QWidget* VTLViewSubviewWithIdentifier(const QWidget* view, const QString& identifier);
using VTLViewVisitor = std::function<void(QWidget* view, bool& stop)>;
// All children of a view before the children of its first child; answers whether the visitor
// stopped the walk (false for an empty visitor).
bool VTLViewIterateOverSubviewsBreadthFirst(QWidget* view, const VTLViewVisitor& visitor);
// The parent, its parent, ... until the visitor stops or the top was passed; answers true once
// the walk ended either way, false for an empty visitor.
bool VTLViewIterateOverSuperviews(QWidget* view, const VTLViewVisitor& visitor);
// The outermost widget inheriting the class whose rect holds the point (in the view's
// coordinates), searching hidden widgets too; nullptr when none.
QWidget* VTLViewViewAtPoint(QWidget* view, const QPointF& point, const QMetaObject* ofClass);
// The view's window is active and its focus widget is the view or one of its ancestors.
bool VTLViewIsKeyViewOrSubviewOfKeyView(const QWidget* view);
// The document of the view's window controller, nullptr without one.
VTLPlatformDocument* VTLViewOwningDocument(const QWidget* view);

// ---- Dragged types: the MIME types a view accepts in drops, registered per view.
void VTLViewRegisterForDraggedTypes(QWidget* view, const QStringList& types);
QStringList VTLViewRegisteredDraggedTypes(const QWidget* view);
// The types registered by the view and all its descendants, each once.
QStringList VTLViewRegisteredDraggingTypesIncludingSubviews(const QWidget* view);
// Registers the receiver for every type that `view` or one of its descendants registered.
void VTLViewAcceptAllDraggingTypesForView(QWidget* receiver, const QWidget* view);

// The translucent effect view of other platforms: there is none here.
constexpr bool VTLViewYosemiteVibrancyIsSupported() { return false; }

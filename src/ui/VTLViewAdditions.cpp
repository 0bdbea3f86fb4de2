/*
 * Places widgets relative to their parent, stacks them vertically, and walks or searches the
 * widget tree. A placement call wraps its geometry in a rule, a function from parent size to
 * rectangle, held by a helper object that is a child of the view and filters the parent's resize
 * events. Stacking goes through a box layout on the container, with its state kept in dynamic
 * properties of that container, as are the registered drag types. The tree operations read Qt's
 * own parent and child links and store nothing.
 */
#include "ui/VTLViewAdditions.h"

#include "platform/VTLCommandRouter.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

// Keeps a view's geometry a function of its parent's size.
class VTLViewParentLayout : public QObject
{
public:
    using Rule = std::function<QRect(const QSize& parentSize)>;

    VTLViewParentLayout(QWidget* view, Rule rule)
        : QObject(view)
        , m_view(view)
        , m_rule(std::move(rule))
    {
        // The class has no Q_OBJECT, so the type given to findChild in of() matches any QObject
        // child; this name is what singles the helper out.
        setObjectName(QStringLiteral("__vtlParentLayout"));
        attach();
    }

    static VTLViewParentLayout* of(const QWidget* view)
    {
        return view->findChild<VTLViewParentLayout*>(QStringLiteral("__vtlParentLayout"), Qt::FindDirectChildrenOnly);
    }

    void apply()
    {
        if (m_view && m_view->parentWidget())
            m_view->setGeometry(m_rule(m_view->parentWidget()->size()));
    }

protected:
    // Answers false throughout, so both widgets still handle their events themselves.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize)
            apply();
        if (watched == m_view && event->type() == QEvent::ParentChange)
            attach();
        return false;
    }

private:
    void attach()
    {
        // m_parent is a QPointer, so a previous parent that has been destroyed reads as null here
        // and is skipped.
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_view->installEventFilter(this);
        m_parent = m_view->parentWidget();
        if (m_parent)
            m_parent->installEventFilter(this);
        // The new parent may have another size and need not send a resize, so the rule runs at
        // once.
        apply();
    }

    QWidget* m_view;
    QPointer<QWidget> m_parent;
    Rule m_rule;
};

// Gives the view one rule at a time: the earlier helper is deleted before the new one is made.
// Without a parent it returns first, so an existing rule stays in place.
void vtlViewSetParentRule(QWidget* view, VTLViewParentLayout::Rule rule)
{
    if (!view || !view->parentWidget())
        return;
    VTLViewRemoveParentLayout(view);
    // The view owns the helper as its QObject child, and the constructor already applies the rule.
    new VTLViewParentLayout(view, std::move(rule));
}

} // namespace

void VTLViewRemoveParentLayout(QWidget* view)
{
    if (view)
        delete VTLViewParentLayout::of(view);
}

void VTLViewSetLayoutToFillSuperviewBounds(QWidget* view, double topOffset)
{
    const int offset = int(std::round(topOffset));
    // With an offset of 20 in a 300 x 200 parent the view gets (0, 20) and 300 x 200, ending 20
    // below the parent.
    vtlViewSetParentRule(view, [offset](const QSize& parent) { return QRect(QPoint(0, offset), parent); });
}

namespace {

// Places its view over the new parent after the view moves to another one.
class VTLViewFillOnParentChange : public QObject
{
public:
    explicit VTLViewFillOnParentChange(QWidget* view) : QObject(view) { view->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ParentChange is sent after the move, so parentWidget() is already the new parent. A view
        // that has just lost its parent gets no new rule.
        if (event->type() == QEvent::ParentChange)
            VTLViewSetLayoutToFillSuperviewBounds(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

void VTLViewKeepFillingSuperview(QWidget* view)
{
    if (!view)
        return;
    // Does nothing while the view has no parent yet; the filter made next then sets the rule when
    // it gets one.
    VTLViewSetLayoutToFillSuperviewBounds(view);
    new VTLViewFillOnParentChange(view);
}

void VTLViewSetLayoutForFixedSizeCenteredInSuperview(QWidget* view, const QSizeF& size, const QPointF& offset)
{
    const QSize fixed = size.toSize();
    vtlViewSetParentRule(view, [fixed, offset](const QSize& parent) {
        const QPointF topLeft((parent.width() - fixed.width()) / 2.0 + offset.x(),
                              (parent.height() - fixed.height()) / 2.0 + offset.y());
        // Floor, unlike a plain cast, also rounds negative positions down: a 100 wide view in a 99
        // wide parent, with no offset, starts at -0.5 and so at -1, while in a 301 wide parent
        // 100.5 becomes 100.
        return QRect(QPoint(int(std::floor(topLeft.x())), int(std::floor(topLeft.y()))), fixed);
    });
}

void VTLViewSetLayoutForTopAnchoredFullWidthFrame(QWidget* view, double height)
{
    const int h = int(std::round(height));
    vtlViewSetParentRule(view, [h](const QSize& parent) { return QRect(0, 0, parent.width(), h); });
}

void VTLViewSetLayoutForVerticallyCenteredViewWithSize(QWidget* view, const QSizeF& size, double rightOffset)
{
    const QSize fixed = size.toSize();
    vtlViewSetParentRule(view, [fixed, rightOffset](const QSize& parent) {
        const int right = int(std::round(parent.width() + rightOffset));
        // For an 80 x 20 view with offset -10 in a 300 x 100 parent, right is 290, so the view
        // lies at (210, 40).
        return QRect(right - fixed.width(), (parent.height() - fixed.height()) / 2, fixed.width(), fixed.height());
    });
}

namespace {

const char* const kVTLViewBottomSubviewProperty = "__kViewBottomSubviewAssocKey";
const char* const kVTLViewLooseStackProperty = "__vtlLooseStack";

QVBoxLayout* vtlViewStackLayout(QWidget* container, bool loose)
{
    auto* layout = qobject_cast<QVBoxLayout*>(container->layout());
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // A loose stack keeps a stretch after its last view; a strict one's height is its content's.
    const bool wasLoose = container->property(kVTLViewLooseStackProperty).toBool();
    // The old stretch must go before another view is added, or it would stay between the two and
    // push them apart. The flag is read before it is overwritten below, and the count is checked
    // because VTLViewRemoveAllSubviews empties the layout but leaves the flag set.
    if (wasLoose && layout->count() > 0 && layout->itemAt(layout->count() - 1)->spacerItem())
        delete layout->takeAt(layout->count() - 1);
    container->setProperty(kVTLViewLooseStackProperty, loose);
    // A strict stack is as tall as its content wherever it is laid out.
    QSizePolicy policy = container->sizePolicy();
    policy.setVerticalPolicy(loose ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    container->setSizePolicy(policy);
    return layout;
}

// Appends an optional gap, the view and, when loose, a stretch: adding B to a loose stack of A
// turns [A, stretch] into [A, gap, B, stretch]. The latest call's `loose` holds for the whole
// container.
void vtlViewAddStacked(QWidget* container, QWidget* subview, double aboveSpace, bool loose)
{
    if (!container || !subview)
        return;
    QVBoxLayout* layout = vtlViewStackLayout(container, loose);
    if (aboveSpace > 0)
        layout->addSpacing(int(std::round(aboveSpace)));
    layout->addWidget(subview);
    if (loose)
        layout->addStretch(1);
    // The QPointer makes a deleted subview read as null instead of dangling.
    container->setProperty(kVTLViewBottomSubviewProperty, QVariant::fromValue(QPointer<QWidget>(subview)));
}

} // namespace

void VTLViewAddVerticalSubview(QWidget* container, QWidget* subview, double aboveSpace)
{
    vtlViewAddStacked(container, subview, aboveSpace, false);
}

void VTLViewAddLooseVerticalSubview(QWidget* container, QWidget* subview, double aboveSpace)
{
    vtlViewAddStacked(container, subview, aboveSpace, true);
}

QWidget* VTLViewBottomView(QWidget* container)
{
    if (!container)
        return nullptr;
    // Covers a last view that was moved elsewhere but is still alive, which the QPointer alone
    // would go on reporting.
    if (container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        container->setProperty(kVTLViewBottomSubviewProperty, QVariant());
    return container->property(kVTLViewBottomSubviewProperty).value<QPointer<QWidget>>().data();
}

void VTLViewRemoveAllSubviews(QWidget* container)
{
    if (!container)
        return;
    const QList<QWidget*> children = container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
    // Spacings and stretches are not widgets, so they outlive the children and would add to the
    // next stack. The layout object itself is kept for reuse.
    if (QLayout* layout = container->layout()) {
        while (QLayoutItem* item = layout->takeAt(0))
            delete item;
    }
    container->setProperty(kVTLViewBottomSubviewProperty, QVariant());
}

QWidget* VTLViewRootView(QWidget* view)
{
    // parentWidget() also leads out of a dialog to its parent, so the result can lie beyond the
    // view's own window.
    while (view && view->parentWidget())
        view = view->parentWidget();
    return view;
}

QSizeF VTLViewRequiredSizeDerivedFromSubviews(const QWidget* view)
{
    if (!view)
        return {};
    const QList<QWidget*> children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (children.isEmpty())
        return {};
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = 0, maxY = 0;
    for (const QWidget* child : children) {
        // Adds x and width because QRect::right() is one less than that sum. Children at (10, 10)
        // sized 50 x 20 and (10, 40) sized 80 x 20 give 80 x 50; the margin before the first child
        // is not counted.
        const QRect g = child->geometry();
        minX = std::min(minX, double(g.x()));
        minY = std::min(minY, double(g.y()));
        maxX = std::max(maxX, double(g.x() + g.width()));
        maxY = std::max(maxY, double(g.y() + g.height()));
    }
    return QSizeF(maxX - minX, maxY - minY);
}

QWidget* VTLViewSubviewWithIdentifier(const QWidget* view, const QString& identifier)
{
    if (!view)
        return nullptr;
    return view->findChild<QWidget*>(identifier, Qt::FindDirectChildrenOnly);
}

// Visits the direct children, then repeats this for each child in turn. With children A and B,
// where A holds a1, a1 holds x and B holds b1, the order is A, B, a1, x, b1. The visitor must not
// delete the children, as the second loop uses the same pointers.
bool VTLViewIterateOverSubviewsBreadthFirst(QWidget* view, const VTLViewVisitor& visitor)
{
    if (!visitor || !view)
        return false;
    const QList<QWidget*> children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    bool stop = false;
    for (QWidget* child : children) {
        visitor(child, stop);
        if (stop)
            return true;
    }
    for (QWidget* child : children) {
        if (VTLViewIterateOverSubviewsBreadthFirst(child, visitor))
            return true;
    }
    return false;
}

bool VTLViewIterateOverSuperviews(QWidget* view, const VTLViewVisitor& visitor)
{
    if (!visitor)
        return false;
    bool stop = false;
    // The step to the next parent comes after the visitor, so the visitor must not delete the
    // widget it is given. A null view visits nothing and still answers true.
    for (QWidget* w = view ? view->parentWidget() : nullptr; w && !stop; w = w->parentWidget())
        visitor(w, stop);
    return true;
}

namespace {

// `origin` is the view's top left in the coordinates of the view the search began with: a child at
// (10, 20) with its own child at (5, 5) gives (15, 25). A widget that fails the test hides its
// whole sub-tree, even parts reaching outside it. QRectF counts its edges as inside, and among
// overlapping siblings the first in child order is searched first.
QWidget* vtlViewSearchAtPoint(QWidget* view, const QPointF& point, const QPoint& origin, const QMetaObject* ofClass)
{
    if (!QRectF(origin, view->size()).contains(point))
        return nullptr;
    if (view->metaObject()->inherits(ofClass))
        return view;
    const QList<QWidget*> children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (QWidget* found = vtlViewSearchAtPoint(child, point, origin + child->pos(), ofClass))
            return found;
    }
    return nullptr;
}

} // namespace

QWidget* VTLViewViewAtPoint(QWidget* view, const QPointF& point, const QMetaObject* ofClass)
{
    if (!view || !ofClass)
        return nullptr;
    return vtlViewSearchAtPoint(view, point, QPoint(0, 0), ofClass);
}

bool VTLViewIsKeyViewOrSubviewOfKeyView(const QWidget* view)
{
    if (!view || !view->isActiveWindow())
        return false;
    // An inactive window still remembers its focus widget, hence the active test above.
    const QWidget* focus = view->window()->focusWidget();
    return focus && (focus == view || focus->isAncestorOf(view));
}

VTLPlatformDocument* VTLViewOwningDocument(const QWidget* view)
{
    if (!view)
        return nullptr;
    // The cast yields null for a null controller and for one that does not implement the
    // interface.
    auto* owner = dynamic_cast<VTLDocumentOwningController*>(
        VTLCommandRouter::shared()->windowController(const_cast<QWidget*>(view->window())));
    return owner ? owner->boundDocument() : nullptr;
}

namespace {
const char* const kVTLViewDraggedTypesProperty = "__vtlDraggedTypes";
} // namespace

// Adds to the types already registered and never removes one: "a" followed by "a", "b" leaves "a",
// "b". Drops are switched on with the first type, since Qt sends drag events only to widgets that
// accept them.
void VTLViewRegisterForDraggedTypes(QWidget* view, const QStringList& types)
{
    if (!view)
        return;
    QStringList all = VTLViewRegisteredDraggedTypes(view);
    for (const QString& type : types) {
        if (!all.contains(type))
            all << type;
    }
    view->setProperty(kVTLViewDraggedTypesProperty, all);
    view->setAcceptDrops(!all.isEmpty());
}

QStringList VTLViewRegisteredDraggedTypes(const QWidget* view)
{
    return view ? view->property(kVTLViewDraggedTypesProperty).toStringList() : QStringList();
}

QStringList VTLViewRegisteredDraggingTypesIncludingSubviews(const QWidget* view)
{
    QStringList all = VTLViewRegisteredDraggedTypes(view);
    if (!view)
        return all;
    // Without the direct-children option findChildren covers all levels.
    for (const QWidget* child : view->findChildren<QWidget*>()) {
        for (const QString& type : VTLViewRegisteredDraggedTypes(child)) {
            if (!all.contains(type))
                all << type;
        }
    }
    return all;
}

void VTLViewAcceptAllDraggingTypesForView(QWidget* receiver, const QWidget* view)
{
    // Copies the types as they are now; those registered under `view` later need another call.
    VTLViewRegisterForDraggedTypes(receiver, VTLViewRegisteredDraggingTypesIncludingSubviews(view));
}

// A project with boxes on one page under a page editor overlay whose manual-guides overlay is a
// stand-in offering fixed guide lines (the real guides overlay is built elsewhere); operations
// are made, registered and finished as the page editor controller does.
#pragma once

#include "content/VTLContentTestSupport.h"

#include "content/VTLContentBox.h"
#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "operations/VTLContentOperationStore.h"

#include <QKeyEvent>
#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>

namespace VTLOperationsTest {

// Guides at fixed page positions: vertical lines at `xLines`, horizontal ones at `yLines`; the
// nearest line per edge is answered, the first on ties.
class GuideLinesOverlay : public VTLEditingPageOverlayLayer, public VTLSnapToLinesLayer
{
public:
    QString className() const override { return QStringLiteral("VTLEditingManualGuidesLayer"); }
    QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) override
    {
        QVariantMap answer;
        for (double x : xLines) {
            offer(answer, kVTLSnapToLineMinX, x, rect.x() - x);
            offer(answer, kVTLSnapToLineMaxX, x, rect.x() + rect.width() - x);
        }
        for (double y : yLines) {
            offer(answer, kVTLSnapToLineMinY, y, rect.y() - y);
            offer(answer, kVTLSnapToLineMaxY, y, rect.y() + rect.height() - y);
        }
        return answer;
    }
    QVariantMap linesPointCanSnapTo(const QPointF& point) override
    {
        QVariantMap answer;
        for (double x : xLines)
            offer(answer, kVTLSnapToLineMinX, x, point.x() - x);
        for (double y : yLines)
            offer(answer, kVTLSnapToLineMinY, y, point.y() - y);
        return answer;
    }

    QList<double> xLines, yLines;

private:
    static void offer(QVariantMap& answer, const QString& key, double line, double distance)
    {
        const QVariantList stored = answer.value(key).toList();
        if (stored.size() != 2 || std::fabs(distance) < std::fabs(stored.at(1).toDouble()))
            answer.insert(key, QVariantList{line, distance});
    }
};

// Registers the stand-in for as long as it lives.
struct GuideLinesOverlayClass
{
    GuideLinesOverlayClass()
    {
        VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLEditingManualGuidesLayer"),
                                                                [] { return std::make_shared<GuideLinesOverlay>(); });
    }
    ~GuideLinesOverlayClass() { VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLEditingManualGuidesLayer"), nullptr); }
};

inline void ensureMetadata(const VTLMagazineDocumentPtr& document)
{
    if (!document->metadata())
        document->setMetadata(VTLModelObject::create<VTLMagazineDocumentMetadata>());
}

struct OperationsFixture : ::testing::Test
{
    GuideLinesOverlayClass guidesClass;
    VTLContentTest::Project project;
    VTLWebkitEditingUIOverlayView overlay{QRect(0, 0, 1024, 768)};
    std::shared_ptr<GuideLinesOverlay> guides;

    void SetUp() override
    {
        ensureMetadata(project.document);
        overlay.establishBindingsWithDocument(project.document);
        guides = std::dynamic_pointer_cast<GuideLinesOverlay>(overlay.pageOverlayLayerForClass(QStringLiteral("VTLEditingManualGuidesLayer")));
        ASSERT_TRUE(guides);
    }
    void TearDown() override { overlay.unestablishBindingsWithDocument(project.document); }

    // A box placed without an undo step.
    template <class T = VTLContentBox>
    std::shared_ptr<T> place(const QRectF& frame, double angle = 0)
    {
        auto box = project.place<T>();
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        box->setValue(kVTLInspectorMetricsRotationAngleKey, angle);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
    // Fills the operation's properties as the controller does and registers it (which begins it).
    template <class T>
    std::shared_ptr<T> start(std::shared_ptr<T> operation, const QList<VTLContentBox::Ptr>& boxes)
    {
        QStringList identifiers;
        QHash<QString, VTLModelObjectPtr> models;
        for (const VTLContentBox::Ptr& box : boxes) {
            identifiers << box->identifier();
            models.insert(box->identifier(), box);
        }
        operation->setOperationProperty(identifiers, kVTLContentOperationPropertiesSourceIdentifierKey);
        operation->setSourceModels(models);
        operation->setSourceModelContainer(project.page);
        operation->setOverlayView(&overlay);
        store()->registerOperation(operation);
        return operation;
    }
    // finish, then unregister, then the end of the event-loop iteration that commits the step.
    void end(const VTLContentOperation::Ptr& operation, bool success = true)
    {
        operation->finish(success);
        store()->unregisterOperation(operation);
        VTLContentTest::endEventLoopIteration();
    }
    VTLContentOperationStore::Ptr store() const { return VTLContentOperationStore::operationStoreForDocument(project.document); }
    VTLChangeStreamPtr stream() const { return project.stream(); }
    void holdKey(Qt::Key key, const QString& text, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(&overlay, &event);
    }
};

inline bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace VTLOperationsTest

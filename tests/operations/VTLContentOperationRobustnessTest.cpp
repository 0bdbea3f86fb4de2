// Damaged geometry never reaches a model: a box without size, a stored proportion of 0 and a
// frame that is not a number go through every operation with finite frames, and the page saves
// and reopens with them.
#include "content/VTLIssueTreeTestSupport.h"

#include "content/VTLContentLineBox.h"
#include "operations/VTLContentOperationLineDragTransform.h"
#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationSizeTransform.h"
#include "operations/VTLContentOperationStore.h"

#include <cmath>

using namespace VTLIssueTreeTest;

namespace {

// One component that is NaN or infinite fails the whole rect, since std::isfinite rejects both.
bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Takes one operation through its whole life: identifiers and container first, then registration,
// one drive per box, finish with success, unregistration. Callers name T explicitly because a
// lambda is no std::function, so deducing T through the drive parameter would fail.
template <class T>
void runOn(const VTLMagazineDocumentPtr& document, const VTLPage::Ptr& page, const std::shared_ptr<T>& operation,
           const QList<VTLContentBox::Ptr>& boxes, const std::function<void(T&, const QString&)>& drive)
{
    QStringList ids;
    for (const auto& box : boxes)
        ids << box->identifier();
    operation->setOperationProperty(ids, kVTLContentOperationPropertiesSourceIdentifierKey);
    operation->setSourceModelContainer(page);  // models found through the page
    auto store = VTLContentOperationStore::operationStoreForDocument(document);
    store->registerOperation(operation);
    // All boxes are driven between one registration and one finish, so a single operation holds
    // the differently damaged boxes together.
    for (const QString& id : ids)
        drive(*operation, id);
    operation->finish(true);
    store->unregisterOperation(operation);
}

} // namespace

TEST_F(ProjectFixture, DamagedGeometryEndsFiniteAndThePageSavesAndReopens)
{
    const VTLMagazineDocumentPtr document = newProject();
    ASSERT_TRUE(document);
    const VTLPage::Ptr page = pageAt(document, 0);
    ASSERT_TRUE(page);
    const VTLPage::ManagerPtr manager = page->acquireContentElementsManager();
    ASSERT_TRUE(manager);

    auto zeroSized = VTLModelObject::create<VTLContentBox>();
    auto zeroProportion = VTLModelObject::create<VTLContentBox>();
    auto notANumber = VTLModelObject::create<VTLContentBox>();
    auto line = VTLModelObject::create<VTLContentLineBox>();
    // The line is converted by hand because a braced list in a range-for needs one element type.
    // Being children of the page is what lets runOn find the boxes by identifier.
    for (const VTLContentBox::Ptr& box : {zeroSized, zeroProportion, notANumber, VTLContentBox::Ptr(line)})
        manager->appendChild(box);
    // Width over height would be 0 / 0 here once a proportion is asked for.
    zeroSized->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 40, 0, 0));
    zeroProportion->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 100, 50));
    // The lock has to be active for the stored 0 to matter: it makes the resize look at the
    // proportion at all.
    zeroProportion->setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
    zeroProportion->setValue(kVTLInspectorMetricsProportionsXYKey, 0.0);
    // Mixes both kinds of non-finite value: an infinite width, NaN in the rest.
    notANumber->setValue(kVTLInspectorMetricsFrameKey, QRectF(qQNaN(), qQNaN(), qInf(), qQNaN()));
    line->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 0, 0));
    // The line stays out of this list: move and resize run on these three, and only the line drag
    // runs on the line.
    const QList<VTLContentBox::Ptr> boxes{zeroSized, zeroProportion, notANumber};

    // Reads the models themselves after each run, with the line's angle as well, because a line
    // drag rebuilds that from the two points.
    auto checkFinite = [&](const char* after) {
        for (const VTLContentBox::Ptr& box : boxes)
            EXPECT_TRUE(finiteRect(box->frame())) << after;
        EXPECT_TRUE(finiteRect(line->frame()) && std::isfinite(line->angle())) << after;
    };
    runOn<VTLContentOperationMove>(document, page, std::make_shared<VTLContentOperationMove>(), boxes,
                                   [](VTLContentOperationMove& move, const QString& id) {
                                       // The offset is computed from the real rect, so the
                                       // difference must be applied to it before the offset is
                                       // read and written.
                                       move.updateRealRectWithDiffPoint(QPointF(3.5, 2.5), id);
                                       const QRectF offset = move.calculatePosOffsetFromInitialRealRectforElementIdentifier(id);
                                       move.updateTransformWithFinalDiffPoint(offset.topLeft(), id);
                                   });
    checkFinite("move");
    // Edge handles 1, 3 and 7 and corners 0, 6 and 8. The boxes are not reset between runs, so
    // each handle starts from the frames the previous run left.
    for (qint32 handle : {0, 1, 3, 6, 7, 8}) {
        runOn<VTLContentOperationSizeTransform>(
            document, page, std::make_shared<VTLContentOperationSizeTransform>(), boxes,
            [handle](VTLContentOperationSizeTransform& resize, const QString& id) {
                // Without this only the box with the stored lock would ask for a constraint; now
                // the others must derive a proportion from their own damaged sizes.
                resize.setConstrainsTemporarily(true);
                const QRectF source = resize.undoValueForProperty(kVTLInspectorMetricsFrameKey, id).toRectF();
                resize.updateRealRectWithDiffRect(QRectF(0, 0, 12, 7), id);
                const QRectF offset = resize.calculateConstrainedOffsetForOffset(
                    resize.calculatePosOffsetFromInitialRealRectforElementIdentifier(id, false), source, id, handle);
                const QVariantMap handles{{kVTLSnapDictRealDraggedHandleKey, handle}, {kVTLSnapDictDraggedHandleKey, handle}};
                const QRectF rect = VTLGeometryCGRectSum(source, offset);
                const QVariantMap distances = resize.snapDirectionsAndDistancesForElementIdentifier(id, rect, handles);
                // The result is dropped on purpose: the call only sends these rects through the
                // snap calculation, and the frame written below uses the unsnapped offset.
                resize.snapOffsetForElementIdentifier(id, rect, distances, handles);
                resize.updateTransformWithFinalDiffRect(offset, id, true);
                // A default QRectF is all zeros, so the current rect is written as the final one
                // with no further difference.
                resize.setFinalTransformedRect(resize.currentRectWithAppliedDiffRect(QRectF(), id), id, true);
            });
        checkFinite("resize");
    }
    // Runs once for each end of the line.
    for (quint64 point : {0, 1}) {
        runOn<VTLContentOperationLineDragTransform>(document, page, std::make_shared<VTLContentOperationLineDragTransform>(point),
                                                    {line}, [](VTLContentOperationLineDragTransform& drag, const QString& id) {
                                                        // On the first pass both ends lie at (0, 0), a line
                                                        // without length and so without a direction to take
                                                        // an angle from.
                                                        drag.updateTransformWithFinalDiffPoint(QPointF(0, 0), id);
                                                        drag.updateTransformWithFinalDiffPoint(QPointF(qQNaN(), 3), id);
                                                        // Counted from the points at begin, not from the NaN
                                                        // update before it: on the first pass the ends
                                                        // finish 50 apart (30, 40, 50).
                                                        drag.updateTransformWithFinalDiffPoint(QPointF(30, 40), id);
                                                    });
        checkFinite("line drag");
    }

    // Keyed by identifier, because reopening builds new box objects and the identifier is what
    // links them to these.
    QHash<QString, QRectF> frames;
    for (const VTLContentBox::Ptr& box : {zeroSized, zeroProportion, notANumber, VTLContentBox::Ptr(line)})
        frames.insert(box->identifier(), box->frame());
    const QString path = dir.filePath(QStringLiteral("Damaged.vantoloproject"));
    ASSERT_TRUE(save(document, path));
    // Pairs with the acquire at the top and comes before the document is closed.
    page->unrefContentElementsManager();
    document->close();

    const VTLDocumentPtr reopened = open(path);
    ASSERT_TRUE(reopened);
    const VTLPage::Ptr reopenedPage = pageAt(reopened, 0);
    ASSERT_TRUE(reopenedPage);
    const VTLPage::ManagerPtr reopenedManager = reopenedPage->acquireContentElementsManager();
    ASSERT_TRUE(reopenedManager);
    int found = 0;
    for (const VTLModelObjectPtr& child : reopenedManager->children()) {
        auto box = std::dynamic_pointer_cast<VTLContentBox>(child);
        // A child that is no content box casts to null and is skipped before its identifier is
        // read.
        if (box && frames.contains(box->identifier())) {
            ++found;
            EXPECT_EQ(box->frame(), frames.value(box->identifier()));
        }
    }
    // Without this count the loop would also pass if the boxes had been lost in saving.
    EXPECT_EQ(found, 4);
    reopenedPage->unrefContentElementsManager();
}

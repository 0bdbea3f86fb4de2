// Real projects (made by the document controller in a temporary folder) whose page is shown in a
// page editor as the application builds it: a window holding the host view, whose overlay view
// lies above the editing web view, driven by the controller. Window, host view, web view and
// page share one coordinate system here, so page points are window points.
//
// A selection host class that starts a content operation on a press and ends it on the release
// stands in for the handle layers; a fake inspector manager per project records what it is told.
#pragma once

#include "common/VTLTestSupport.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "operations/VTLContentOperation.h"
#include "pageeditor/VTLPageEditorController.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "platform/VTLLayerHelpers.h"
#include "text/VTLTextClasses.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace VTLPageEditorTest {

using VTLTest::endEventLoopIteration;

// An operation that may act on every selected box; by default on its target only or on all.
class TestOperation : public VTLContentOperation
{
public:
    explicit TestOperation(bool onlyTargetByDefault, bool finishesOnDeselection = false)
        : m_onlyTarget(onlyTargetByDefault), m_finishesOnDeselection(finishesOnDeselection)
    {
    }
    bool canAffectMultipleSourcesOrTargets() const override { return true; }
    bool affectsOnlyTargetByDefault() const override { return m_onlyTarget; }
    bool shouldFinishAutomaticallyDuringDeselectionOfSourceElement() const override { return m_finishesOnDeselection; }

private:
    bool m_onlyTarget;
    bool m_finishesOnDeselection;
};

// The handle layers' part: a press inside the host starts the operation the test chose, the
// release ends it.
class OperationHostLayer : public VTLEditingSelectionHostLayer
{
public:
    static std::function<VTLContentOperation::Ptr()>& operationMaker()
    {
        static std::function<VTLContentOperation::Ptr()> maker;
        return maker;
    }
    static VTLContentOperation::Ptr& running()
    {
        static VTLContentOperation::Ptr operation;
        return operation;
    }

    bool handlesMouseEvents() const override { return true; }
    int mouseDown(const QPointF&, QMouseEvent*) override
    {
        VTLPageEditorController* controller = pageEditorController();
        if (!controller || !operationMaker())
            return 0;
        running() = operationMaker()();
        controller->initiateContentOperation(running(), this);
        return 2;
    }
    void mouseUp(const QPointF&, QMouseEvent*) override
    {
        if (VTLPageEditorController* controller = pageEditorController(); controller && running())
            controller->finishContentOperation(running(), this, true);
        running().reset();
    }

private:
    VTLPageEditorController* pageEditorController() const
    {
        const QVariant link = VTLLayerValueForKeyTraversingSuperlayers(this, kVTLWebkitEditingViewControllerKey);
        return dynamic_cast<VTLPageEditorController*>(link.value<VTLEditingViewControllerLink*>());
    }
};

// Registers the stand-in for the box's primary host class while it lives.
struct OperationHostLayerClass
{
    OperationHostLayerClass()
    {
        VTLPageEditorRegisterSelectionHostLayerClass(QStringLiteral("VTLEditingBoxSelectionHostLayer"),
                                                     [] { return std::make_shared<OperationHostLayer>(); });
    }
    ~OperationHostLayerClass()
    {
        VTLPageEditorRegisterSelectionHostLayerClass(QStringLiteral("VTLEditingBoxSelectionHostLayer"), nullptr);
        OperationHostLayer::operationMaker() = nullptr;
        OperationHostLayer::running().reset();
    }
};

// An inspector manager: binds are counted, "imageCaptionsVisible" is observable.
class FakeInspector : public VTLModelObject, public VTLPageEditorInspectorManager
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestPageEditorInspector"),
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<FakeInspector>(); },
            {VTLKey(QStringLiteral("imageCaptionsVisible"), VTLValueType::Bool).defaultValue(false),
             VTLKey(QStringLiteral("font"), VTLValueType::Any), VTLKey(QStringLiteral("textColor"), VTLValueType::Color)},
            {},
        });
        return cls;
    }
    explicit FakeInspector(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    void bindModelToInspector(const VTLModelObjectPtr& model) override { bound.insert(model->identifier()); }
    void unbindModelFromCurrentDocument(const VTLModelObjectPtr& model) override { bound.remove(model->identifier()); }
    void setInspectorWebView(VTLEditingWebView* view) override { webView = view; }

    QSet<QString> bound;
    QPointer<VTLEditingWebView> webView;
};

// The projects' inspectors, looked up by document while the registry lives.
struct FakeInspectors
{
    std::map<const VTLDocument*, std::shared_ptr<FakeInspector>> byDocument;
    FakeInspectors()
    {
        VTLPageEditorSetInspectorManagerLookup([this](const std::shared_ptr<VTLDocument>& document) -> std::shared_ptr<VTLKeyValueObject> {
            auto& inspector = byDocument[document.get()];
            if (!inspector)
                inspector = VTLModelObject::create<FakeInspector>();
            return inspector;
        });
    }
    ~FakeInspectors() { VTLPageEditorSetInspectorManagerLookup(nullptr); }
};

// One project window: the host view fills it, the controller drives it.
struct Editor
{
    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLPage> page;
    VTLPage::ManagerPtr manager;
    QWidget window;
    VTLWebkitWYSIWYGEditingView* host = nullptr;
    std::unique_ptr<VTLPageEditorController> controller = std::make_unique<VTLPageEditorController>();

    explicit Editor(const VTLMagazineDocumentPtr& document) : project(document)
    {
        VTLModelObjectPtr node = project->selectedStructureRoot();
        for (int level = 0; level < 3 && node; ++level) {
            const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(node);
            node = tree && !tree->children().isEmpty() ? tree->children().first() : nullptr;
        }
        page = std::dynamic_pointer_cast<VTLPage>(node);
        // The test's own claim keeps the boxes it made the page's boxes (no reload from file).
        if (page)
            manager = page->acquireContentElementsManager();
        window.resize(1024, 768);
        host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 1024, 768), &window);
        host->setWebkitViewController(controller.get());
    }
    ~Editor()
    {
        controller.reset();
        if (manager)
            page->unrefContentElementsManager();
    }

    // Empties the page and places boxes without undo steps: (frame, angle in degrees, zIndex).
    struct Placed
    {
        QRectF frame;
        double angle = 0;
        qint64 zIndex = 0;
    };
    QList<VTLContentBox::Ptr> place(const QList<Placed>& boxes)
    {
        QList<VTLContentBox::Ptr> made;
        VTLChangeStream::disableUndoRegistrationGlobally();
        while (manager->numChildren() > 0)
            manager->removeChildAtIndexNonRecursive(0);
        for (const Placed& p : boxes) {
            auto box = VTLModelObject::create<VTLContentBox>();
            box->setValue(kVTLInspectorMetricsFrameKey, p.frame);
            box->setValue(kVTLInspectorMetricsRotationAngleKey, p.angle);
            box->setValue(kVTLInspectorMetricsZIndexPropertyKey, p.zIndex);
            manager->appendChild(box);
            made << box;
        }
        VTLChangeStream::enableUndoRegistrationGlobally();
        return made;
    }
    // Shows the window and loads the page; true once the controller has the loaded web view.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        activate();
        VTLEditingWebView* before = controller->webView();
        host->loadHTMLContentFromProvider(page.get());
        return VTLTest::waitUntil([&] { return controller->webView() && controller->webView() != before; }, 15000);
    }
    void activate()
    {
        window.activateWindow();
        // Best effort: the platform may not activate windows; the cases check what they need.
        (void)QTest::qWaitForWindowActive(&window);
    }
    VTLWebkitEditingUIOverlayView* overlay() const { return host->overlayView(); }
    VTLDOMElement domElement(const QString& identifier) const
    {
        return VTLDOMElementForIdentifier(controller->webView()->domDocument(), identifier);
    }

    // ---- Input as a user's mouse reaches the window
    void press(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, modifiers, point.toPoint());
    }
    void release(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, modifiers, point.toPoint());
    }
    void click(const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(point, modifiers);
        release(point, modifiers);
        // A later click must not count as the second one of a double click.
        QTest::qWait(qApp->doubleClickInterval() / 4);
        QTest::mouseMove(window.windowHandle(), QPoint(1020, 764));
    }
    void drag(const QPointF& from, const QPointF& to)
    {
        press(from);
        const QPointF step = (to - from) / 4;
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(window.windowHandle(), (from + step * i).toPoint());
        release(to);
    }
    QSet<QString> selected() const
    {
        const QStringList keys = controller->allSelectionKeys();
        return QSet<QString>(keys.begin(), keys.end());
    }
};

// A temporary place for working copies and the controller that makes projects.
class PageEditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLTextRegisterClasses();
        VTLDocumentRegisterClasses();
        VTLContentRegisterClasses();
        FakeInspector::staticClass();
        ASSERT_TRUE(dir.isValid());
        VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    }
    void TearDown() override
    {
        editors.clear();
        for (const VTLPlatformDocumentPtr& document : documents.documents())
            document->close();
        // Closed working copies are removed in the background: the folder goes once they are gone.
        const QDir active(dir.filePath(QStringLiteral("active")));
        EXPECT_TRUE(VTLTest::waitUntil([&] {
            return active.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("TEMP_DELETE")).isEmpty();
        }));
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    }
    Editor& newEditor()
    {
        auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        editors.push_back(std::make_unique<Editor>(project));
        return *editors.back();
    }

    FakeInspectors inspectors;
    QTemporaryDir dir;
    VTLDocumentController documents;
    std::vector<std::unique_ptr<Editor>> editors;
};

} // namespace VTLPageEditorTest

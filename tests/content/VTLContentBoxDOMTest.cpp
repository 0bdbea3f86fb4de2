// The box's element and rules in a real offscreen page, and its live updates through the editing
// web view's relay.
#include "VTLContentDOMTestSupport.h"
#include "VTLContentTestSupport.h"

#include "common/VTLTestSupport.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "model/VTLUUIDMap.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"

#include <QDir>
#include <QFile>
#include <QWebFrame>
#include <gtest/gtest.h>

using namespace VTLContentTest;

namespace {

// A box with two inner "div"s, the first with a missing font.
class InnerBox : public VTLContentBox
{
public:
    // Built on the first call and shared from then on; SetUp calls it so that the class exists
    // before a test makes a box.
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestInnerBox"), &VTLContentBox::staticClass(), [] { return std::make_shared<InnerBox>(); }, {}, {}});
        return cls;
    }
    explicit InnerBox(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}
    // Ignores the box element and the attributes it is given. The box's emission takes the
    // returned nodes as its children in this order, and the font error class on the first one is
    // what the emission has to move up to the box.
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement&, const QVariantMap&) override
    {
        const VTLDOMElement first = VTLDOMCreateElementInDocument(document, QStringLiteral("div"));
        VTLDOMElementAddClass(first, QStringLiteral("inner"));
        VTLDOMElementAddClass(first, kVTLContentBoxFontErrorCSSClassName);
        // The second, plain "div" gives the tests a child to check order and shared border rules
        // on.
        return {first, VTLDOMCreateElementInDocument(document, QStringLiteral("div"))};
    }
};

// The services are registered by address, so TearDown takes them back before the member is
// destroyed. Each test gets a fresh project and a freshly loaded page.
struct DOMFixture : ::testing::Test
{
    ExportServices services;
    Project project;
    VTLEditingWebView view{QRect(0, 0, 1024, 768)};

    void SetUp() override
    {
        VTLHTMLExportServices::registerServices(&services);
        InnerBox::staticClass();
        // The trailing slash makes the temporary folder itself the base; without it relative
        // addresses would resolve against its parent. A failed load ends the test before its body
        // runs.
        ASSERT_TRUE(load(view, editorSkeleton().toUtf8(), QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    }
    void TearDown() override { VTLHTMLExportServices::registerServices(nullptr); }
};

// Answers the value as the engine resolved it, not as the rule wrote it: colours come as rgb(...)
// and lengths in px, and the expected strings below follow that form.
QString computed(const VTLDOMElement& element, const char* property)
{
    return element.computedStyleProperty(QLatin1String(property));
}

} // namespace

// Compares the emitted element and the exact text of its rules, without inserting them into the
// page. Declarations are therefore checked for their order and spacing as well as their values.
TEST_F(DOMFixture, EmissionForEditorAndRelease)
{
    struct Case
    {
        const char* name;
        std::function<void(VTLContentBox&)> setUp;
        // 1 emits for the editor, 3 for release.
        int configuration;
        QString boxStyle;            // the box rule's declarations after the position
        QString childStyle;          // the shared child rule; empty: none
        QString classes;             // the element's class attribute
        QString href;                // "data-href"
    };
    // The start of every box rule: the frame of a new box, which no case changes.
    const QString position = QStringLiteral("position:absolute;left:10px;top:10px;width:200px;height:200px;");
    // Takes left, right, top, bottom, while VTLCSSBoxMake wants top, right, bottom, left.
    // border(1, 0, 3, 0) becomes VTLCSSBoxMake(3, 0, 0, 1), which the case expects as a left
    // border of 1px and a top border of 3px.
    auto border = [](double l, double r, double t, double b) {
        // Captures by copy, because the widths are gone from the outer call by the time the case
        // runs its setup.
        return [=](VTLContentBox& box) {
            box.setValue(kVTLInspectorBoxContentBorderColorKey, QColor(Qt::red));
            box.setValue(kVTLInspectorBoxContentBorderWidthKey, QVariant::fromValue(VTLCSSBoxMake(t, r, b, l)));
        };
    };
    // The link is made active even for an empty address; the last case expects neither the link
    // class nor "data-href" then.
    auto link = [](const QString& url) {
        return [=](VTLContentBox& box) {
            box.setValue(kVTLInspectorLinkActiveKey, true);
            box.setValue(kVTLInspectorLinkURLKey, url);
        };
    };
    // The editor and release cases come in pairs where the two differ. Equal borders go into a
    // shared child rule in the editor but onto the box itself in release, a stroke is written as
    // an outline in the editor alone, and four zero widths leave no border rule at all.
    const QList<Case> cases{
        {"default, editor", [](VTLContentBox&) {}, 1, "z-index: 0;overflow: hidden;background-color: transparent;", {}, {}, {}},
        {"default, release", [](VTLContentBox&) {}, 3, "z-index: 0;background-color: transparent;box-sizing: border-box;", {},
         "VTLBox", {}},
        {"opacity 0.5", [](VTLContentBox& b) { b.setValue(kVTLInspectorMetricsOpacityKey, 0.5); }, 1,
         "z-index: 0;overflow: hidden;background-color: transparent;opacity: 0.50;", {}, {}, {}},
        {"angle 45", [](VTLContentBox& b) { b.setValue(kVTLInspectorMetricsRotationAngleKey, 45.0); }, 1,
         "z-index: 0;overflow: hidden;background-color: transparent;-webkit-transform: rotate3d(0,0,1,45.00000deg);", {}, {}, {}},
        {"gradient and z-index",
         [](VTLContentBox& b) {
             // Type 2 is the gradient: a background image takes the place of the background colour
             // instead of joining it.
             b.setValue(kVTLInspectorBoxBackgroundTypeKey, 2);
             b.setValue(kVTLInspectorMetricsZIndexPropertyKey, 4);
         },
         1, "z-index: 4;overflow: hidden;background-image: -webkit-linear-gradient(top, #ffffff, #000000);", {}, {}, {}},
        {"equal borders, editor", border(2, 2, 2, 2), 1, "z-index: 0;overflow: hidden;background-color: transparent;",
         "border: 2px solid #ff0000;", {}, {}},
        {"equal borders, release", border(2, 2, 2, 2), 3,
         "z-index: 0;background-color: transparent;border: 2px solid #ff0000;box-sizing: border-box;", {}, "VTLBox", {}},
        {"left and top borders", border(1, 0, 3, 0), 1, "z-index: 0;overflow: hidden;background-color: transparent;",
         "border-left: 1px solid #ff0000;border-top: 3px solid #ff0000;", {}, {}},
        {"no border widths", border(0, 0, 0, 0), 1, "z-index: 0;overflow: hidden;background-color: transparent;", {}, {}, {}},
        {"stroke, editor",
         [](VTLContentBox& b) { b.setValue(kVTLInspectorBoxStrokeTypeKey, 1); }, 1,
         "z-index: 0;overflow: hidden;background-color: transparent;outline-style: solid;outline-color: #000000;"
         "outline-width: 2.000000px;",
         {}, {}, {}},
        {"stroke, release", [](VTLContentBox& b) { b.setValue(kVTLInspectorBoxStrokeTypeKey, 1); }, 3,
         "z-index: 0;background-color: transparent;box-sizing: border-box;", {}, "VTLBox", {}},
        {"linked, release", link(QStringLiteral("https://example.org/a?b=1&c=\"2\"")), 3,
         "z-index: 0;background-color: transparent;box-sizing: border-box;", {}, "VTLBox extLink",
         "https://example.org/a?b=1&c=\"2\""},
        {"linked without address, release", link(QString()), 3,
         "z-index: 0;background-color: transparent;box-sizing: border-box;", {}, "VTLBox", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = VTLModelObject::create<VTLContentBox>();
        c.setUp(*box);
        // A new mapper for each case, so no short identifier carries over from the case before.
        auto mapper = std::make_shared<VTLTinyUUIDMap>();
        const VTLWebkitHTMLEmittedContent content = box->vtlEmittedDomNodesAndStylesForDocument(
            view.domDocument(), attributes(c.configuration, {{QLatin1String(kVTLWebkitContentUUIDMapperKey), QVariant::fromValue<VTLUUIDMapRef>(mapper)}}));
        // Asserted, not expected, because first() on an empty list is not allowed.
        ASSERT_EQ(content.domElements.size(), 1);
        const VTLDOMElement element(content.domElements.first());
        const bool release = c.configuration == 3;
        // Asked after the emission, so the check of the element's identifier below holds only if
        // the mapper gives the same answer for the same box again.
        const QString id = release ? mapper->mappedUUIDForUUID(box->identifier()) : box->identifier();
        // Without this, an element with no identifier would match an empty mapped one.
        EXPECT_NE(id, QString());
        EXPECT_EQ(element.identifier(), id);
        EXPECT_EQ(element.tagName(), QStringLiteral("div"));
        // A missing attribute reads as an empty string, so this also checks that release leaves
        // the type out.
        EXPECT_EQ(element.attribute(QLatin1String(kVTLEditingVantoloTypeAttributeName)), release ? QString() : QStringLiteral("box"));
        EXPECT_EQ(element.attribute(QStringLiteral("class")), c.classes);
        // The address is compared unescaped, with its "&" and quotes, since it is read back from
        // the DOM and not from HTML text.
        EXPECT_EQ(element.attribute(kVTLContentBoxExternalLinkAttributeName), c.href);
        // Stops the case before domStyles[1] could be read from a list of one.
        ASSERT_EQ(content.domStyles.size(), c.childStyle.isEmpty() ? 1 : 2);
        EXPECT_EQ(content.domStyles[0]->selector, QStringLiteral("div#") + id);
        EXPECT_EQ(content.domStyles[0]->style, position + c.boxStyle);
        if (!c.childStyle.isEmpty()) {
            // The "> div" reaches direct children only, so deeper elements of the content get no
            // border.
            EXPECT_EQ(content.domStyles[1]->selector, QStringLiteral("div#%1 > div").arg(id));
            EXPECT_EQ(content.domStyles[1]->style, c.childStyle);
        }
    }

    // Inner nodes follow in order; a missing font marks the box element instead.
    auto inner = VTLModelObject::create<InnerBox>();
    const VTLWebkitHTMLEmittedContent content = inner->vtlEmittedDomNodesAndStylesForDocument(view.domDocument(), attributes(1));
    // value(0) gives an empty element when nothing was emitted, where first() would be invalid.
    const VTLDOMElement element(content.domElements.value(0));
    EXPECT_EQ(element.attribute(QStringLiteral("class")), kVTLContentBoxFontErrorCSSClassName);
    ASSERT_EQ(element.childNodeCount(), 2);
    // An exact match, so the font error class must be gone from the inner element.
    EXPECT_EQ(VTLDOMElement(element.childAt(0)).attribute(QStringLiteral("class")), QStringLiteral("inner"));

    // Hidden: nothing.
    inner->setValue(kVTLInspectorMetricsHiddenKey, true);
    EXPECT_TRUE(inner->vtlEmittedDomNodesAndStylesForDocument(view.domDocument(), attributes(1)).domElements.isEmpty());
}

// Braces in an identifier must not end its selector. Written raw, "div#x{} body{display:none}
// div#y" would be read as three rules, the second of which hides the whole page.
TEST_F(DOMFixture, AnIdentifierFromAFileCannotAddRules)
{
    auto box = VTLModelObject::create<VTLContentBox>();
    box->setIdentifier(QStringLiteral("x{} body{display:none} div#y"));
    const VTLWebkitHTMLEmittedContent content = box->vtlEmittedDomNodesAndStylesForDocument(view.domDocument(), attributes(1));
    view.addDomElementsAndStylesFromDictionary(content);
    // The lookup uses the identifier as it stands: escaping belongs to the selector, and the
    // element keeps the raw text.
    const VTLDOMElement element = VTLDOMElementForIdentifier(view.domDocument(), box->identifier());
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(computed(element, "left"), QStringLiteral("10px"));  // the escaped selector still selects it
    // "block" is the engine's own default for the body, so no rule from the identifier has taken
    // effect.
    EXPECT_EQ(computed(VTLDOMElement(view.domDocument().querySelector(QStringLiteral("body"))), "display"), QStringLiteral("block"));
}

// Changes the model only and waits for the page to follow. The steps build on each other: each
// starts from the values the earlier ones left, and the end checks the frame and opacity set in
// the table.
TEST_F(DOMFixture, LiveUpdatesThroughTheRelay)
{
    auto box = project.place<InnerBox>();
    // The one time the test inserts the box itself; every later change of the page has to come
    // through the association with the project.
    view.addDomElementsAndStylesFromDictionary(box->vtlEmittedDomNodesAndStylesForDocument(view.domDocument(), attributes(1)));
    view.associateWithProject(project.document);
    // Looked up anew on each call, because hiding and showing the box replaces its element and a
    // kept one would be stale.
    auto element = [&] { return VTLDOMElementForIdentifier(view.domDocument(), box->identifier()); };
    ASSERT_FALSE(element().isNull());
    // A value ending in "(" is matched as the start (the engine writes cos 90° as 6e-17).
    auto reaches = [&](const char* property, const QString& value) {
        // The page follows a change only after the event loop has turned, so the value is asked
        // again until it fits or the wait's default time is up.
        return VTLTest::waitUntil([&] {
            const QString now = computed(element(), property);
            // A turn by 90° reads like "matrix(6e-17, 1, -1, 6e-17, 0, 0)": the start and the ",
            // 1, -1, " in the middle are stable, the tiny numbers around them are not compared.
            return value.endsWith(QLatin1Char('(')) ? now.startsWith(value) && now.contains(QStringLiteral(", 1, -1, "))
                                                    : now == value;
        });
    };

    struct Case
    {
        const char* key;
        QVariant value;
        const char* property;
        QString computedValue;
    };
    // Order matters here: the red colour is set while the type is still 0 and shows only once the
    // next entry sets type 1. The frame stands twice with one value, to check two properties of
    // the same change.
    const QList<Case> cases{
        {"frame", QRectF(30, 40, 100, 50), "left", QStringLiteral("30px")},
        {"frame", QRectF(30, 40, 100, 50), "height", QStringLiteral("50px")},
        {"angle", 90.0, "-webkit-transform", QStringLiteral("matrix(")},
        {"angle", 0.0, "-webkit-transform", QStringLiteral("none")},
        {"zIndex", 7, "z-index", QStringLiteral("7")},
        {"boxBackgroundColor", QColor(Qt::red), "background-color", QStringLiteral("rgb(255, 255, 255)")},  // type 0: transparent
        {"boxBackgroundType", 1, "background-color", QStringLiteral("rgb(255, 0, 0)")},
        {"boxStrokeType", 1, "outline-style", QStringLiteral("solid")},
        {"boxStrokeWidth", 3.0, "outline-width", QStringLiteral("3px")},
        {"boxStrokeType", 0, "outline-style", QStringLiteral("none")},
        {"opacity", 0.5, "opacity", QStringLiteral("0.5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        box->setValue(QLatin1String(c.key), c.value);
        if (QLatin1String(c.key) == QLatin1String("boxBackgroundColor")) {
            // The colour alone changes nothing visible while the background is transparent.
            EXPECT_TRUE(reaches("background-color", QStringLiteral("rgba(0, 0, 0, 0)")));
            continue;
        }
        // On failure the message shows the value the page has by then.
        EXPECT_TRUE(reaches(c.property, c.computedValue)) << qPrintable(computed(element(), c.property));
    }

    // A border colour reaches every child, with the widths of each side.
    box->setValue(kVTLInspectorBoxContentBorderWidthKey, QVariant::fromValue(VTLCSSBoxMake(1, 2, 3, 4)));
    box->setValue(kVTLInspectorBoxContentBorderColorKey, QColor(0, 128, 0));
    // The colour was set last, so once it shows on the second child, the widths set before it are
    // read without a further wait.
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return computed(VTLDOMElement(element().childAt(1)), "border-top-color") == QStringLiteral("rgb(0, 128, 0)");
    }));
    for (int i = 0; i < 2; ++i) {
        const VTLDOMElement child(element().childAt(i));
        EXPECT_EQ(computed(child, "border-left-color"), QStringLiteral("rgb(0, 128, 0)"));
        // CSS computes the width of a border without a style as 0, so these widths also show that
        // a style came with them.
        EXPECT_EQ(computed(child, "border-top-width"), QStringLiteral("1px"));
        EXPECT_EQ(computed(child, "border-left-width"), QStringLiteral("4px"));
    }

    // Hiding removes the element; showing inserts a fresh one with its rules (and no second copy),
    // only into the view of the box's page.
    VTLEditingWebView elsewhere(QRect(0, 0, 200, 200));
    ASSERT_TRUE(load(elsewhere, editorSkeleton().toUtf8(), QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    // This view follows the same project and so the same changes; the page identifier is what must
    // keep the box out of it.
    elsewhere.setSourceModelIdentifier(QStringLiteral("id-another-page"));
    elsewhere.associateWithProject(project.document);
    // Names the page this view shows, which an insertion needs to find the right view. The updates
    // above changed an element that was already there.
    view.setSourceModelIdentifier(project.page->identifier());
    box->setValue(kVTLInspectorMetricsHiddenKey, true);
    // Waits until the element is really gone, so that the one found after showing must be a new
    // one.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return element().isNull(); }));
    box->setValue(kVTLInspectorMetricsHiddenKey, false);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !element().isNull(); }));
    // The new rules come from the model's present values: 30px is the frame set in the table, not
    // the 10px of a new box.
    EXPECT_EQ(computed(element(), "left"), QStringLiteral("30px"));
    EXPECT_EQ(computed(element(), "opacity"), QStringLiteral("0.5"));
    // The inner elements carry no type attribute, so one box counts as 1 and a second copy would
    // make it 2.
    EXPECT_EQ(view.domDocument().querySelectorAll(QStringLiteral("[data-vantolo-type]")).size(), 1);
    EXPECT_TRUE(elsewhere.domDocument().querySelectorAll(QStringLiteral("[data-vantolo-type]")).isEmpty());
}

// Goes the whole way from model to HTML bytes to a second, plain web view, so the box gets its
// look from the style sheets the page itself refers to.
TEST_F(DOMFixture, ForcedPackagedStyleSheetReachesTheRenderedPage)
{
    auto manager = VTLModelObject::create<VTLContentElementsManager>();
    // An InnerBox, because its missing font puts on the box the class that the outline depends on.
    manager->appendChild(VTLModelObject::create<InnerBox>());
    for (const bool force : {true, false}) {
        SCOPED_TRACE(force);
        // Both rounds emit for the editor and differ in this flag alone, so a difference in the
        // outline comes from it.
        const QVariantMap a = attributes(1, {{QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), force}});
        const QByteArray html = emitPage(manager, a);
        ASSERT_FALSE(html.isEmpty());
        VTLWebView page(QRect(0, 0, 1024, 768));
        // The base address is worked out from the same attributes as the page, so that its
        // relative references fit the way it was emitted.
        ASSERT_TRUE(load(page, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(a)));
        const VTLDOMElement box(page.domDocument().querySelector(QStringLiteral("[data-vantolo-type=box]")));
        ASSERT_FALSE(box.isNull());
        // Only the editor sheet outlines a box whose font is missing (style sheets have loaded when
        // the frame finishes loading).
        EXPECT_EQ(computed(box, "outline-style"), force ? QStringLiteral("dashed") : QStringLiteral("none"));
    }
}

/*
 * Runs whole emissions and checks the markup handed back, as text and as a page loaded again. A
 * test typically builds a tree of nodes with fixed markup and rules, sends it through emitAndWait,
 * and uses Reloaded where the result has to be queried as a document. Null data means that an
 * emission gave no page, so it is checked before the text is used. A hidden view and remembered
 * rule checks outlive a single emission, which is why several tests emit repeatedly. The log
 * handler and the export services are set outside the emitter, so a test that installs one has to
 * take it out again.
 */
#include "VTLHTMLEmitterTestSupport.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

#include "web/VTLWebScriptRuntime.h"
#include "web/VTLWebView.h"
#include <QApplication>
#include <QFileInfo>
#include <QWebFrame>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLHTMLEmitterTest;

namespace {

// The emitted page loaded into a view of its own, to check the result as a document.
struct Reloaded
{
    // A failed load does not stop the constructor, so callers check `loaded` before they trust
    // what a query on the document finds.
    explicit Reloaded(const QString& html) : view(QRect(0, 0, 400, 300))
    {
        loaded = VTLWebTest::loadHTML(view, html);
        document = view.domDocument();
    }
    // Keeps the order of the matches, which is document order, so a test can compare the positions
    // of elements as well as their presence.
    QStringList ids(const QString& selector) const
    {
        QStringList list;
        for (const VTLDOMElement& element : document.querySelectorAll(selector))
            list << element.identifier();
        return list;
    }
    // Declared before the document, so it is destroyed after it: the document refers to the page
    // this view holds.
    VTLWebView view;
    bool loaded = false;
    VTLDOMDocument document;
};

// The name may contain a folder, as in "one/t.html". The temporary folder is allowed here, so a
// test that loads a skeleton from disk needs no step of its own for it.
QString writeTemplate(const QTemporaryDir& dir, const QString& name, const QString& html)
{
    const QString path = dir.filePath(name);
    VTLTest::writeFile(path, html.toUtf8());
    VTLWebTest::allowTemporaryFolder();
    return path;
}

// The pair (2, 1) alone would select a shipped skeleton. The explicit URL takes precedence over
// it, so the emission uses the file at `path`.
QVariantMap withTemplate(const QString& path)
{
    QVariantMap attrs = attributes(2, 1);
    attrs.insert(QLatin1String(kVTLWebkitContentDeploymentHTMLTemplateURLKey), QUrl::fromLocalFile(path));
    return attrs;
}

// The text of the emitted page's style element (null when the emission or its reload failed).
QString emittedSheetText(const QString& html, const QList<QPair<QString, QString>>& rules)
{
    VTLWebkitHTMLEmitter emitter;
    const Result result = emitAndWait(emitter, std::make_shared<Node>(html, rules), attributes(2, 1));
    if (result.data.isNull())
        return {};
    // Goes through a parsed page instead of searching the markup, so the result is the style
    // element's text as a reader of the page gets it.
    Reloaded page(result.html());
    return page.loaded ? VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(page.document).textContent() : QString();
}

// The sheet text the style-sheet functions give for `rules` added one by one to a sheet of a page.
QString sheetTextOfRulesAddedOneByOne(const QList<QPair<QString, QString>>& rules)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    // A message instead of an empty string: callers compare this result with an emitted sheet, and
    // the message makes a failed load show up as a difference.
    if (!VTLWebTest::loadHTML(view, QStringLiteral("<html><head></head><body></body></html>")))
        return QStringLiteral("(the page did not load)");
    // The sheet belongs to a page made for this call, so no rule of an earlier comparison can be
    // in it.
    const VTLDOMObject sheet = VTLCSSStyleSheetWithIdentifierCreateIfMissing(view.domDocument(), QStringLiteral("x"), true);
    for (const auto& rule : rules)
        VTLCSSAddRuletoStyleSheet(sheet, rule.first, rule.second);
    return VTLCSSTextFromStyleSheet(sheet);
}

} // namespace

TEST(VTLHTMLEmitter, TemplatePathsAndNameParts)
{
    const QString flow = VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(2, 2);
    ASSERT_FALSE(flow.isNull());
    EXPECT_TRUE(flow.endsWith(QStringLiteral("HTMLEmitterTemplates/html-emitter-template-vantoloeditor-flowlayout.html")));
    // Configurations 2 and 4 share the name part "flowlayout", so both lead to the same file.
    EXPECT_EQ(VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(2, 4), flow);
    // "unknown" target part: no such skeleton.
    EXPECT_TRUE(VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(7, 1).isNull());

    // Each value is tried both as a target and as a configuration. 3, for instance, is no known
    // target but is the configuration "release"; 0 and 5 are unknown as either.
    const QList<std::tuple<int, const char*, const char*>> parts = {
        {0, "unknown", "unknown"}, {1, "ipad", "editor"}, {2, "vantoloeditor", "flowlayout"},
        {3, "unknown", "release"}, {4, "unknown", "flowlayout"}, {5, "unknown", "unknown"}};
    for (const auto& [value, target, configuration] : parts) {
        EXPECT_EQ(VTLWebkitContentDeploymentTargetToFileNamePartial(value), QLatin1String(target)) << value;
        EXPECT_EQ(VTLWebkitContentDeploymentConfigurationToFileNamePartial(value), QLatin1String(configuration)) << value;
    }
    // Every shipped skeleton has the two elements the emitter needs.
    for (int target : {1, 2})
        for (int configuration : {1, 2, 3}) {
            const QString path = VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(target, configuration);
            ASSERT_FALSE(path.isNull()) << target << configuration;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The skeleton is loaded as a page because the two lookups below work on a document,
            // not on text.
            Reloaded page(QString::fromUtf8(file.readAll()));
            ASSERT_TRUE(page.loaded);
            EXPECT_FALSE(VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(page.document).isNull()) << qPrintable(path);
            EXPECT_FALSE(VTLWebkitHTMLEmitterRootElementForTemplateInDocument(page.document).isNull()) << qPrintable(path);
        }

    // The trailing slash matters: a relative URL replaces whatever follows the last slash, so
    // without it "css/a.css" would resolve beside the folder instead of inside it.
    EXPECT_EQ(VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes({}),
              QUrl::fromLocalFile(VTLResourcePath(QStringLiteral("HTMLEmitterTemplates")) + QLatin1Char('/')));
    // With a template of its own the base is that file's folder: "/x/y/t.html" gives "/x/y/".
    EXPECT_EQ(VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(withTemplate(QStringLiteral("/x/y/t.html"))),
              QUrl::fromLocalFile(QStringLiteral("/x/y/")));
}

TEST(VTLHTMLEmitter, ThreeNodeTreeEmitsChildrenFirstIntoTheSkeleton)
{
    // The root also has a rule for "#A", the selector of its first child, so the two declarations
    // come from different nodes and have to meet in one block.
    auto root = std::make_shared<Node>(QStringLiteral("<div id='N'>n</div>"),
                                       QList<QPair<QString, QString>>{{QStringLiteral("#N"), QStringLiteral("color: #ff0000;")},
                                                                      {QStringLiteral("#A"), QStringLiteral("top: 2px;")}});
    // B's declarations are three spaces. They leave nothing to write, so "#B" must not appear in
    // the sheet at all.
    root->children << std::make_shared<Node>(QStringLiteral("<div id='A'>a</div>"),
                                             QList<QPair<QString, QString>>{{QStringLiteral("#A"), QStringLiteral("margin-left: 1px;")}})
                   << std::make_shared<Node>(QStringLiteral("<div id='B'>b</div>"),
                                             QList<QPair<QString, QString>>{{QStringLiteral("#B"), QStringLiteral("   ")}});
    VTLWebkitHTMLEmitter emitter;
    // A value stored under a key the emitter does not know has to survive the emission; it is read
    // back below.
    emitter.setValueForUndefinedKey(QStringLiteral("pageNumber"), 4);
    const QVariantMap attrs = attributes(2, 1);
    const Result result = emitAndWait(emitter, root, attrs, {{QStringLiteral("background-color"), QStringLiteral("rgb(1, 2, 3)")}});
    ASSERT_TRUE(result.called);
    // The skeleton has to load first, so the finish block runs from the event loop after the
    // emitting call has returned. Callers must keep what the block captures alive until then.
    EXPECT_FALSE(result.calledAtOnce);
    EXPECT_EQ(result.encoding, QStringLiteral("utf-8"));
    EXPECT_FALSE(emitter.isEmitting());
    // The same attributes reach the root and its children unchanged.
    EXPECT_EQ(root->seenAttributes, attrs);
    EXPECT_EQ(root->children.first()->seenAttributes, attrs);
    EXPECT_EQ(emitter.valueForUndefinedKey(QStringLiteral("pageNumber")).toInt(), 4);

    const QString html = result.html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>"))) << qPrintable(html);
    // A node's own markup follows that of its children, and siblings keep their list order: A, B,
    // N. The search uses double quotes because the serialiser writes them, although the nodes gave
    // single ones.
    EXPECT_LT(html.indexOf(QStringLiteral("id=\"A\"")), html.indexOf(QStringLiteral("id=\"B\"")));
    EXPECT_LT(html.indexOf(QStringLiteral("id=\"B\"")), html.indexOf(QStringLiteral("id=\"N\"")));

    Reloaded page(html);
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement contentRoot = VTLWebkitHTMLEmitterRootElementForTemplateInDocument(page.document);
    ASSERT_FALSE(contentRoot.isNull());
    // The child selector also proves that the three elements sit side by side: the tree of nodes
    // does not become nesting in the page.
    EXPECT_EQ(page.ids(QStringLiteral("#vantolo-content-root > div")), (QStringList{"A", "B", "N"}));
    // Root styles end up as inline style on the content root, not as a rule in the sheet.
    EXPECT_EQ(contentRoot.styleProperty(QStringLiteral("background-color")), QStringLiteral("rgb(1, 2, 3)"));
    // The children's rules before the node's; one block per selector; blank declarations dropped.
    const QString css = VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(page.document).textContent();
    EXPECT_LT(css.indexOf(QStringLiteral("#A")), css.indexOf(QStringLiteral("#N"))) << qPrintable(css);
    // The root's "top" joins the block that the child's "margin-left" opened, so "#A" occurs once
    // and keeps its early place.
    EXPECT_EQ(css.count(QStringLiteral("#A")), 1) << qPrintable(css);
    EXPECT_TRUE(css.contains(QStringLiteral("margin-left: 1px")) && css.contains(QStringLiteral("top: 2px"))) << qPrintable(css);
    EXPECT_FALSE(css.contains(QStringLiteral("#B"))) << qPrintable(css);
    // Written as given (the engine would write "rgb(255, 0, 0)"), also after the serialisation.
    EXPECT_TRUE(css.contains(QStringLiteral("color: #ff0000"))) << qPrintable(css);
    // Shows that the sheet takes effect in the reloaded page, not just that its text looks right.
    EXPECT_EQ(page.document.elementById(QStringLiteral("A")).computedStyleProperty(QStringLiteral("margin-left")), QStringLiteral("1px"));
}

TEST(VTLHTMLEmitter, MissingSkeletonAnswersAtOnceAndBusyEmitterRefuses)
{
    auto root = std::make_shared<Node>(QStringLiteral("<p id='x'>x</p>"));
    {
        VTLWebkitHTMLEmitter emitter;
        // Target 7 has no skeleton, so there is nothing to wait for: the finish block runs inside
        // the emitting call, with null data and a null encoding.
        const Result unknown = emitAndWait(emitter, root, attributes(7, 1));
        EXPECT_TRUE(unknown.calledAtOnce);
        EXPECT_TRUE(unknown.data.isNull());
        EXPECT_TRUE(unknown.encoding.isNull());
        // Here a path is given but no file is there. The answer is the same, and the emitter that
        // just failed accepts the call.
        const Result missingFile = emitAndWait(emitter, root, withTemplate(QDir::tempPath() + QStringLiteral("/no-such-skeleton.html")));
        EXPECT_TRUE(missingFile.calledAtOnce);
        EXPECT_TRUE(missingFile.data.isNull());
        EXPECT_FALSE(emitter.isEmitting());
    }

    VTLWebkitHTMLEmitter emitter;
    Result first;
    emitter.emitHTMLFromEmittingNode(root, attributes(2, 1), [&first](const QByteArray& data, const QString& encoding) {
        first.called = true;
        first.data = data;
        first.encoding = encoding;
    });
    // Guards the next step: the second call is refused only while the first emission is still
    // running.
    ASSERT_TRUE(emitter.isEmitting());
    bool secondCalled = false;
    // Starts as a non-null value, so the null check below proves that the finish block assigned
    // it.
    QByteArray secondData = "unset";
    // Asks for target 1 and configuration 3. The refusal comes at once, and the emitter still
    // reports configuration 1 of the running emission.
    emitter.emitHTMLFromEmittingNode(root, attributes(1, 3), [&](const QByteArray& data, const QString&) {
        secondCalled = true;
        secondData = data;
    });
    EXPECT_TRUE(secondCalled);
    EXPECT_TRUE(secondData.isNull());
    EXPECT_EQ(VTLWebkitContentDeploymentConfiguration(emitter.attributes()), 1);  // the running emission is untouched
    // The refused call must not cancel the first one, which still finishes with its page.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return first.called; }, 10000));
    EXPECT_TRUE(first.html().contains(QStringLiteral("<p id=\"x\">x</p>")));

    // Destroying a running emitter still answers.
    bool answered = false;
    {
        VTLWebkitHTMLEmitter running;
        // No events are processed before the closing brace, so the skeleton cannot finish loading
        // and the answer comes from the destructor. A page with data would leave the flag false.
        running.emitHTMLFromEmittingNode(root, attributes(2, 1), [&](const QByteArray& data, const QString&) {
            answered = data.isNull();
        });
    }
    EXPECT_TRUE(answered);
}

TEST(VTLHTMLEmitter, ReplacedRootUnusableAndRefusedTemplates)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vtl-emitter-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    auto root = std::make_shared<Node>(QStringLiteral("<div id='box'></div>"));
    const QVariantMap rootStyles{{QStringLiteral("background-color"), QStringLiteral("rgb(9, 8, 7)")}};

    // The replace class: the root disappears, its styles land on the parent.
    VTLWebkitHTMLEmitter emitter;
    const Result replaced = emitAndWait(
        emitter, root,
        withTemplate(writeTemplate(dir, QStringLiteral("replace.html"),
                                   QStringLiteral("<!DOCTYPE html><html><head><style id='vantolo-main-style'></style></head>"
                                                  "<body><section id='page'><div id='vantolo-content-root' "
                                                  "class='vantolo-replace-with-fragment'></div></section></body></html>"))),
        rootStyles);
    ASSERT_FALSE(replaced.data.isNull());
    Reloaded page(replaced.html());
    ASSERT_TRUE(page.loaded);
    // With the root gone, "box" has to be a direct child of "page", and the background that was
    // meant for the root is found on "page".
    EXPECT_TRUE(page.document.elementById(QStringLiteral("vantolo-content-root")).isNull());
    EXPECT_EQ(page.ids(QStringLiteral("#page > div")), QStringList{QStringLiteral("box")});
    EXPECT_EQ(page.document.elementById(QStringLiteral("page")).styleProperty(QStringLiteral("background-color")),
              QStringLiteral("rgb(9, 8, 7)"));

    // A content root that is not a style element's partner: the template comes back unchanged.
    const Result unchanged = emitAndWait(
        emitter, root,
        withTemplate(writeTemplate(dir, QStringLiteral("nostyle.html"),
                                   QStringLiteral("<html><head><div id='vantolo-main-style'></div></head><body>"
                                                  "<div id='vantolo-content-root'>kept</div></body></html>"))));
    // This case is not reported as a failure: the data is not null. The element with the style's
    // identifier is a div, so no content goes in, "kept" stays and "box" is absent.
    ASSERT_FALSE(unchanged.data.isNull());
    EXPECT_TRUE(unchanged.html().contains(QStringLiteral(">kept</div>")));
    EXPECT_FALSE(unchanged.html().contains(QStringLiteral("box")));

    // A template the content policy refuses ends the emission instead of leaving the caller waiting.
    QVariantMap remote = attributes(2, 1);
    remote.insert(QLatin1String(kVTLWebkitContentDeploymentHTMLTemplateURLKey), QUrl(QStringLiteral("http://example.invalid/t.html")));
    const Result refused = emitAndWait(emitter, root, remote);
    // emitAndWait gives up after ten seconds and returns whatever it has, and data is null then
    // too. This flag tells a refusal that was answered from one that left the caller waiting.
    EXPECT_TRUE(refused.called);
    EXPECT_TRUE(refused.data.isNull());
    EXPECT_FALSE(emitter.isEmitting());
}

TEST(VTLHTMLEmitter, CustomWidgetCodeStaysMarkupAndTextStaysEscaped)
{
    // The root has no markup of its own, so what the page shows comes from its two children.
    auto root = std::make_shared<Node>(QString());
    // "1 < 2" stands inside a script, whose text is not escaped in HTML. Writing "&lt;" there
    // would change the code.
    root->children << std::make_shared<Node>(
        QStringLiteral("<div class='customWidget'><b id='code'>bold</b><script>var v = 1 < 2;</script></div>"));
    // Content passes through one parse and one serialisation, which must cancel out. "&amp;amp;"
    // becomes the text "&amp;" and is written as "&amp;amp;" again; one escape too few or too many
    // would show here.
    root->children << std::make_shared<Node>(
        QStringLiteral("<p id='text'>&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp; R&amp;D &quot;q&quot;</p>"));
    VTLWebkitHTMLEmitter emitter;
    const Result result = emitAndWait(emitter, root, attributes(2, 1));
    ASSERT_FALSE(result.data.isNull());
    const QString html = result.html();
    EXPECT_TRUE(html.contains(QStringLiteral("<b id=\"code\">bold</b><script>var v = 1 < 2;</script>"))) << qPrintable(html);
    // Stops before the quotes: "&quot;" is read as a plain quote, which text does not need to
    // escape, so it is not written back the way it came in.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp; R&amp;D"))) << qPrintable(html);

    Reloaded page(html);
    ASSERT_TRUE(page.loaded);
    EXPECT_EQ(page.document.elementById(QStringLiteral("text")).textContent(),
              QStringLiteral("<script>alert(1)</script> &amp; R&D \"q\""));
    // One script, the widget's own. The one in the paragraph stayed text and became no element.
    EXPECT_EQ(page.document.querySelectorAll(QStringLiteral("script")).size(), 1);
    EXPECT_FALSE(page.document.elementById(QStringLiteral("code")).isNull());
}

TEST(VTLHTMLEmitter, RuleTextCannotEndTheStyleElement)
{
    // An HTML parser ends a style element at the first "</style>", even inside a CSS string or
    // url(). Written as given, the first rule would add a script to the page and the second a b
    // element.
    auto root = std::make_shared<Node>(
        QStringLiteral("<div id='q'></div>"),
        QList<QPair<QString, QString>>{
            {QStringLiteral("#q::before"), QStringLiteral("content: \"</style><script>window.pwned = 1</script>\";")},
            {QStringLiteral("#q"), QStringLiteral("background-image: url(\"a</style><b>.png\");")}});
    VTLWebkitHTMLEmitter emitter;
    const Result result = emitAndWait(emitter, root, attributes(2, 1));
    ASSERT_FALSE(result.data.isNull());
    EXPECT_FALSE(result.html().contains(QStringLiteral("</style><script"))) << qPrintable(result.html());
    EXPECT_FALSE(result.html().contains(QStringLiteral("</style><b>"))) << qPrintable(result.html());

    Reloaded page(result.html());
    ASSERT_TRUE(page.loaded);
    EXPECT_TRUE(page.document.querySelectorAll(QStringLiteral("script")).isEmpty());
    EXPECT_TRUE(page.document.querySelectorAll(QStringLiteral("b")).isEmpty());
    const QString css = VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(page.document).textContent();
    // The text is still there, so the end tag was written in another form and the rule was not
    // simply dropped.
    EXPECT_TRUE(css.contains(QStringLiteral("window.pwned"))) << qPrintable(css);
    // Still the same string for the engine.
    const VTLDOMObject sheet = VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(page.document)
                                   .property(QStringLiteral("sheet")).value<VTLDOMObject>();
    bool found = false;
    for (const QVariant& rule : sheet.property(QStringLiteral("cssRules")).toList()) {
        const QString text = rule.value<VTLDOMObject>().property(QStringLiteral("cssText")).toString();
        // A match on the plain end tag means that the string has kept its value, so the page
        // displays what the rule asked for.
        found = found || text.contains(QStringLiteral("</style><script>window.pwned = 1</script>"));
    }
    EXPECT_TRUE(found);
}

namespace {

// Stands in for the export: only the editor style sheet URL matters here.
class StyleSheetServices final : public VTLHTMLExportServices
{
public:
    // Holds the one URL that urlForEditorCSSType hands out, for type 1; other types get an empty
    // URL.
    explicit StyleSheetServices(QUrl url) : url(std::move(url)) {}
    bool isReleaseConfiguration(const QVariantMap&) const override { return false; }
    bool isThumbnailRecipe(const QVariantMap&) const override { return false; }
    bool shouldGenerateRelativeSizes(const QVariantMap&) const override { return false; }
    QString domIdentifierForIdentifier(const QString& identifier, const QVariantMap&) const override { return identifier; }
    QUrl urlForEditorCSSType(int type) const override { return type == 1 ? url : QUrl(); }
    void changeLinksToAnchorElements(const VTLDOMElement&) const override {}
    QUrl url;
};

} // namespace

TEST(VTLHTMLEmitter, PackagedStyleSheetReplacesTheTemplatesLink)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vtl-emitter-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // The space in the folder name forces percent encoding: the link has to read "bundled%20dir",
    // which is why the expected URL is built with FullyEncoded.
    const QString bundled = dir.filePath(QStringLiteral("bundled dir/vantolo-ipad.css"));
    ASSERT_TRUE(VTLTest::writeFile(bundled, "body { color: red; }"));
    StyleSheetServices services(QUrl::fromLocalFile(bundled));
    // Fails early if services are already registered, since this test replaces them and later
    // resets them to null.
    ASSERT_FALSE(VTLHTMLExportServices::isRegistered());
    // Registers the address of a local object, so it has to be unregistered before the test
    // returns. The checks on the results come after that point.
    VTLHTMLExportServices::registerServices(&services);

    // The first link has the file name of the bundled sheet and is the one to be replaced;
    // "other.css" has to keep its address.
    QVariantMap attrs = withTemplate(writeTemplate(
        dir, QStringLiteral("links.html"),
        QStringLiteral("<html><head><link rel='stylesheet' href='css/vantolo-ipad.css'><link rel='stylesheet' href='other.css'>"
                       "<style id='vantolo-main-style'></style></head><body><div id='vantolo-content-root'></div></body></html>")));
    VTLWebkitHTMLEmitter emitter;
    // A null root is allowed: the skeleton comes out without added content, which is enough to
    // look at its links.
    const Result plain = emitAndWait(emitter, nullptr, attrs);
    // Both runs use the same template and services, so this attribute alone accounts for the
    // changed link.
    attrs.insert(QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true);
    const Result forced = emitAndWait(emitter, nullptr, attrs);
    VTLHTMLExportServices::registerServices(nullptr);

    EXPECT_TRUE(plain.html().contains(QStringLiteral("href=\"css/vantolo-ipad.css\""))) << qPrintable(plain.html());
    EXPECT_TRUE(forced.html().contains(QStringLiteral("href=\"%1\"").arg(QUrl::fromLocalFile(bundled).toString(QUrl::FullyEncoded))))
        << qPrintable(forced.html());
    EXPECT_TRUE(forced.html().contains(QStringLiteral("href=\"other.css\""))) << qPrintable(forced.html());
}

// Emissions one after the other share a kept hidden view: nothing of one reaches the next.
TEST(VTLHTMLEmitter, ConsecutiveEmissionsCarryNothingOver)
{
    // Brings along what could leak into the next page: an element, an iframe, a rule and, further
    // down, a root style.
    auto first = std::make_shared<Node>(QStringLiteral("<div id='first'>1<iframe srcdoc='x'></iframe></div>"),
                                        QList<QPair<QString, QString>>{{QStringLiteral("#first"), QStringLiteral("color: red;")}});
    auto second = std::make_shared<Node>(QStringLiteral("<div id='second'>2</div>"),
                                         QList<QPair<QString, QString>>{{QStringLiteral("#second"), QStringLiteral("top: 1px;")}});
    // The second round uses a new emitter, so it also covers a view that was last used by an
    // emitter which is gone.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        VTLWebkitHTMLEmitter emitter;
        const Result one = emitAndWait(emitter, first, attributes(2, 1), {{QStringLiteral("width"), QStringLiteral("10px")}});
        ASSERT_FALSE(one.data.isNull());
        EXPECT_TRUE(one.html().contains(QStringLiteral("id=\"first\""))) << qPrintable(one.html());
        const Result two = emitAndWait(emitter, second, attributes(2, 1));
        ASSERT_FALSE(two.data.isNull());
        const QString html = two.html();
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"second\""))) << qPrintable(html);
        // The word occurs in the identifier and in the selector, so this one check covers leftover
        // markup and leftover rules.
        EXPECT_FALSE(html.contains(QStringLiteral("first"))) << qPrintable(html);
        EXPECT_FALSE(html.contains(QStringLiteral("iframe"))) << qPrintable(html);
        EXPECT_FALSE(html.contains(QStringLiteral("10px"))) << qPrintable(html);
        // In the second round this rule has been emitted before. A sheet that was not emptied
        // would hold "#second" twice.
        EXPECT_EQ(html.count(QStringLiteral("#second")), 1) << qPrintable(html);
    }
}

// The page drops the handles of each emission's document and nodes: the kept view holds no more
// of them after ten emissions than after one.
TEST(VTLHTMLEmitter, EmissionsLeaveNoHandlesBehindInThePage)
{
    auto node = std::make_shared<Node>(QStringLiteral("<div id='a'><p>1</p></div><div id='b'></div>"),
                                       QList<QPair<QString, QString>>{{QStringLiteral("#a"), QStringLiteral("color: red;")}});
    // The hidden view is not reachable through the emitter, so it is looked up among the
    // application's widgets by its address: the shipped skeletons' file names start with this
    // prefix. Gives -1 when no such view exists.
    const auto handlesInPage = [] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* view = qobject_cast<VTLWebView*>(widget);
            if (view && view->mainFrame()->url().fileName().startsWith(QLatin1String("html-emitter-template-")))
                return VTLWebScriptRuntime::forFrame(view->mainFrame())->op(QStringLiteral("handleCount")).toLongLong();
        }
        return qint64(-1);
    };
    VTLWebkitHTMLEmitter emitter;
    ASSERT_FALSE(emitAndWait(emitter, node, attributes(2, 1)).data.isNull());
    // Lets work that is still queued run before the count, here and again before the second count.
    QCoreApplication::processEvents();
    const qint64 afterOne = handlesInPage();
    // Without this check a missing view would give -1 both times and the comparison at the end
    // would pass.
    ASSERT_GE(afterOne, 0);
    for (int i = 0; i < 9; ++i)
        ASSERT_FALSE(emitAndWait(emitter, node, attributes(2, 1)).data.isNull());
    QCoreApplication::processEvents();
    // Nine more emissions of the same node. A single handle kept per emission would raise the
    // count by nine.
    EXPECT_EQ(handlesInPage(), afterOne);
}

// A timer a script of the emitted content set runs no more once the emission has finished (the
// emission's hidden view is kept for the next one). The timer's requests are refused and logged.
TEST(VTLHTMLEmitter, ScriptsOfTheContentStopWithTheEmission)
{
    QStringList log;
    VTLSystemLogSetHandler([&](const QString& line) { log << line; });
    // The timer asks for a new image every 2 ms. The current time in the address keeps the
    // requests apart, so a cached answer cannot hide one.
    auto root = std::make_shared<Node>(QStringLiteral(
        "<div id='t'></div><script>setInterval(function () {"
        " new Image().src = 'file:///vtl-emitter-timer/' + Date.now(); }, 2);</script>"));
    VTLWebkitHTMLEmitter emitter;
    const Result result = emitAndWait(emitter, root, attributes(2, 1));
    ASSERT_FALSE(result.data.isNull());
    // Counts the log lines that mention the timer's path, so unrelated messages do not disturb the
    // comparison.
    const auto ticks = [&] { return log.filter(QStringLiteral("vtl-emitter-timer")).size(); };
    const int atFinish = ticks();
    // The condition is false throughout, so this runs the event loop for the full 100 ms, long
    // enough for a live timer to fire many times.
    VTLTest::waitUntil([] { return false; }, 100);
    VTLSystemLogSetHandler(nullptr);
    // Compared with the count at the finish, not with zero: what matters is that nothing is added
    // afterwards.
    EXPECT_EQ(ticks(), atFinish);
}

// A rule the engine refuses (a broken selector, declarations that try to close the rule) is left
// out; the rules around it still go in.
TEST(VTLHTMLEmitter, RefusedRulesLeaveTheOthersIn)
{
    // Two usable rules for "#r" surround two refused ones, so the last rule shows that a refusal
    // does not end the work on the rest.
    auto root = std::make_shared<Node>(QStringLiteral("<div id='r'></div>"),
                                       QList<QPair<QString, QString>>{
                                           {QStringLiteral("#r"), QStringLiteral("top: 1px;")},
                                           {QStringLiteral("#r[[["), QStringLiteral("color: red;")},
                                           {QStringLiteral("#r"), QStringLiteral("left: 2px; } body { display: none")},
                                           {QStringLiteral("#r"), QStringLiteral("width: 3px;")}});
    VTLWebkitHTMLEmitter emitter;
    const Result result = emitAndWait(emitter, root, attributes(2, 1));
    ASSERT_FALSE(result.data.isNull());
    Reloaded page(result.html());
    ASSERT_TRUE(page.loaded);
    const QString css = VTLWebkitHTMLEmitterStyleElementForTemplateInDocument(page.document).textContent();
    EXPECT_TRUE(css.contains(QStringLiteral("top: 1px")) && css.contains(QStringLiteral("width: 3px"))) << qPrintable(css);
    EXPECT_FALSE(css.contains(QStringLiteral("[[["))) << qPrintable(css);
    // Taken as given, the third rule would close "#r" early and open a rule that hides the whole
    // body.
    EXPECT_FALSE(css.contains(QStringLiteral("display: none"))) << qPrintable(css);
    // The width comes from the last rule, after both refusals, and it takes effect in the page.
    EXPECT_EQ(page.document.elementById(QStringLiteral("r")).computedStyleProperty(QStringLiteral("width")), QStringLiteral("3px"));
}

// The emitter has the engine check its rules and takes back only what the engine changed: its
// sheet text must be the one the style-sheet functions give for the same rules added one by one.
TEST(VTLHTMLEmitter, SheetTextEqualsTheRulesAddedOneByOne)
{
    // The "content" rule has a semicolon and a brace inside a string, where they end neither the
    // declaration nor the rule. The two at-rules are not plain style rules and need to keep their
    // place among the others.
    const QList<QPair<QString, QString>> rules{
        {QStringLiteral("#a"), QStringLiteral("top: 1px;")},
        {QStringLiteral("#a"), QStringLiteral("  left: 2px  ")},  // trimmed, ";" added
        {QStringLiteral("#b[[["), QStringLiteral("color: red;")},  // refused
        {QStringLiteral("#b"), QStringLiteral("content: \"a;b}\"; color: red")},
        {QStringLiteral("@font-face"), QStringLiteral("font-family: F; src: url(file:///fonts/f.woff)")},
        {QStringLiteral("@media screen"), QStringLiteral("#a { color: blue; }")},
        {QStringLiteral("#a"), QStringLiteral("width: 3px;")},
        {QStringLiteral("#c"), QStringLiteral("left: 2px; } body { display: none")}};  // refused
    const QString emitted = emittedSheetText(QStringLiteral("<div id='a'></div>"), rules);
    ASSERT_FALSE(emitted.isNull());
    const QString expected = sheetTextOfRulesAddedOneByOne(rules);
    // Compared as standard strings, so a failure prints both sheets as readable text.
    EXPECT_EQ(emitted.toStdString(), expected.toStdString());
    // Equality alone would also hold if both ways lost the same rules, so this and the next line
    // check the reference text itself.
    EXPECT_TRUE(expected.contains(QStringLiteral("@font-face")) && expected.contains(QStringLiteral("@media"))) << qPrintable(expected);
    EXPECT_FALSE(expected.contains(QStringLiteral("[[[")) || expected.contains(QStringLiteral("display: none"))) << qPrintable(expected);
}

// Rule checks are remembered between emissions: a page emitted again with known, new and refused
// rules in another order gets the sheet text of its rules added one by one.
TEST(VTLHTMLEmitter, RememberedRuleChecksGiveTheSheetOfTheRulesAddedOneByOne)
{
    // The second page mixes rules known from the first (#k1, #k2 and the refused #k3) with new
    // ones, one of them refused. A remembered result given to the wrong rule would change the text
    // or the order.
    const QList<QList<QPair<QString, QString>>> emissions{
        {{QStringLiteral("#k1"), QStringLiteral("top: 1px;")}, {QStringLiteral("#k2"), QStringLiteral(" left: 2px ")},
         {QStringLiteral("#k3[[["), QStringLiteral("color: red;")}},
        {{QStringLiteral("#n1"), QStringLiteral("width: 3px")}, {QStringLiteral("#k2"), QStringLiteral(" left: 2px ")},
         {QStringLiteral("#k3[[["), QStringLiteral("color: red;")}, {QStringLiteral("#n2[[["), QStringLiteral("color: blue;")},
         {QStringLiteral("#k1"), QStringLiteral("top: 1px;")}, {QStringLiteral("#n3"), QStringLiteral("height: 4px;")}},
        // A rule that may change how the others read: every rule is checked again.
        {{QStringLiteral("#k1"), QStringLiteral("top: 1px;")}, {QStringLiteral("@media print"), QStringLiteral("#k1 { top: 5px; }")},
         {QStringLiteral("#n1"), QStringLiteral("width: 3px")}}};
    for (int i = 0; i < emissions.size(); ++i) {
        SCOPED_TRACE(i);
        // A new emitter is made for each page, so what is remembered has to outlive the emitter
        // that found it.
        const QString emitted = emittedSheetText(QStringLiteral("<div id='k1'></div>"), emissions.at(i));
        ASSERT_FALSE(emitted.isNull());
        // The expected text comes from a page of its own and uses nothing the emitter has
        // remembered.
        EXPECT_EQ(emitted.toStdString(), sheetTextOfRulesAddedOneByOne(emissions.at(i)).toStdString());
        EXPECT_FALSE(emitted.contains(QStringLiteral("[[["))) << qPrintable(emitted);
    }
}

// The content's scripts run when the fragment goes into the skeleton, in the same call into the
// page as the serialisation: what they replace does not change what is serialised.
TEST(VTLHTMLEmitter, ContentScriptsCannotChangeTheSerialisation)
{
    // The script tries to make documentElement null, to break JSON.parse and Array's push, and to
    // change the written rule from 1px to 99px.
    auto root = std::make_shared<Node>(
        QStringLiteral("<div id='t'></div><script>"
                       "Object.defineProperty(Document.prototype, 'documentElement', { get: function () { return null; } });"
                       "JSON.parse = function () { return {}; }; Array.prototype.push = function () { return 0; };"
                       // Runs once the sheet's text is written: changes a rule in place.
                       "try { document.querySelector('style#vantolo-main-style').sheet.cssRules[0].style.top = '99px'; } catch (e) { }"
                       "</script>"),
        QList<QPair<QString, QString>>{{QStringLiteral("#t"), QStringLiteral("top: 1px;")}});
    VTLWebkitHTMLEmitter emitter;
    const Result result = emitAndWait(emitter, root, attributes(2, 1));
    ASSERT_FALSE(result.data.isNull());
    // An emission that relied on the page's own documentElement would find no document to write
    // out.
    EXPECT_TRUE(result.html().contains(QStringLiteral("id=\"t\""))) << qPrintable(result.html());
    // The value is still 1px, so the change the script makes through the sheet's rules does not
    // reach the output.
    EXPECT_TRUE(result.html().contains(QStringLiteral("#t{top: 1px;}"))) << qPrintable(result.html());
    // Anchored at both ends: the style element contains this one rule and nothing before or after
    // it.
    EXPECT_TRUE(result.html().contains(QStringLiteral("type=\"text/css\">#t{top: 1px;}</style>"))) << qPrintable(result.html());
}

// No content script runs while the page is emitted (its document has no window) and nothing of
// the content loads there; the view showing the emitted page runs the scripts, with the bridge.
// Twice: the second emission runs in the kept view.
TEST(VTLHTMLEmitter, ContentIsInertWhileEmitted)
{
    QStringList log;
    VTLSystemLogSetHandler([&](const QString& line) { log << line; });
    // Three probes, each of which would leave a trace on "t": the script sets data-bridge, the
    // failing image sets data-error and the script in the frame sets data-frame.
    auto root = std::make_shared<Node>(QStringLiteral(
        "<div id='t'></div><script>document.getElementById('t').setAttribute('data-bridge', typeof window.VTLWebView);</script>"
        "<img src='file:///vtl-emitter-image/a.png' onerror=\"document.getElementById('t').setAttribute('data-error', '1')\">"
        "<iframe srcdoc=\"<script>parent.document.getElementById('t').setAttribute('data-frame', '1')</script>\"></iframe>"));
    for (int run = 0; run < 2; ++run) {
        // Needed in each run, because the reload at the end of the first run loads the image and
        // so adds a line about it.
        log.clear();
        VTLWebkitHTMLEmitter emitter;
        const Result result = emitAndWait(emitter, root, attributes(2, 1));
        ASSERT_FALSE(result.data.isNull()) << run;
        // Matches the tag without further attributes, so a trace left by one of the probes would
        // make this fail.
        EXPECT_TRUE(result.html().contains(QStringLiteral("<div id=\"t\"></div>"))) << run << qPrintable(result.html());
        // Gives a late image request 50 ms to reach the log. This has to come before the reload
        // below, which makes that request itself.
        VTLTest::waitUntil([] { return false; }, 50);
        EXPECT_TRUE(log.filter(QStringLiteral("vtl-emitter-image")).isEmpty()) << qPrintable(log.join(QLatin1Char('\n')));
        // The view showing it loads the image (refused here) and runs the script.
        Reloaded page(result.html());
        ASSERT_TRUE(page.loaded);
        // "object" shows two things: the script ran in the view showing the page, and the bridge
        // was already there when it did.
        EXPECT_EQ(page.document.elementById(QStringLiteral("t")).attribute(QStringLiteral("data-bridge")), QStringLiteral("object"));
    }
    VTLSystemLogSetHandler(nullptr);
}

// The skeleton's document resolves relative URLs against the skeleton's own URL, also when one
// emitter uses skeletons of two folders one after the other.
TEST(VTLHTMLEmitter, RelativeURLsResolveAgainstTheSkeleton)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vtl-emitter-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // Both folders get the same markup, so a difference in the output can only come from where the
    // skeleton lies.
    const QString markup = QStringLiteral("<!DOCTYPE html><html><head><style id='vantolo-main-style'></style></head>"
                                          "<body><div id='vantolo-content-root'></div></body></html>");
    QDir(dir.path()).mkpath(QStringLiteral("one"));
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    auto root = std::make_shared<Node>(QStringLiteral("<div id='f'></div>"),
                                       QList<QPair<QString, QString>>{
                                           {QStringLiteral("@font-face"), QStringLiteral("font-family: F; src: url(fonts/f.woff)")}});
    VTLWebkitHTMLEmitter emitter;
    // Returns to the first folder at the end, so a base address kept from the previous skeleton is
    // noticed in either direction.
    for (const QString& folder : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one")}) {
        const QString path = writeTemplate(dir, folder + QStringLiteral("/t.html"), markup);
        const Result result = emitAndWait(emitter, root, withTemplate(path));
        ASSERT_FALSE(result.data.isNull()) << qPrintable(folder);
        // The relative address is written out in full: for folder "one", "fonts/f.woff" becomes
        // the file URL of "one/fonts/f.woff" in the temporary folder.
        const QString font = QUrl::fromLocalFile(dir.filePath(folder + QStringLiteral("/fonts/f.woff"))).toString();
        EXPECT_TRUE(result.html().contains(QStringLiteral("url(%1)").arg(font))) << qPrintable(result.html());
    }
}

// A skeleton larger than the limit gives no page (and no memory for its text), a skeleton of the
// same folder within it does.
TEST(VTLHTMLEmitter, OversizedSkeletonsAreRefused)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vtl-emitter-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString markup = QStringLiteral("<!DOCTYPE html><html><head><style id='vantolo-main-style'></style></head>"
                                          "<body><div id='vantolo-content-root'></div></body></html>");
    auto root = std::make_shared<Node>(QStringLiteral("<div id='f'></div>"), QList<QPair<QString, QString>>{});
    VTLWebkitHTMLEmitter emitter;
    // Valid markup followed by 17 * 1024 * 1024 = 17825792 spaces, so its size is the one thing
    // that sets it apart from the small skeleton.
    const QString huge = writeTemplate(dir, QStringLiteral("huge.html"), markup + QString(17 * 1024 * 1024, QLatin1Char(' ')));
    EXPECT_TRUE(emitAndWait(emitter, root, withTemplate(huge)).data.isEmpty());
    const QString small = writeTemplate(dir, QStringLiteral("small.html"), markup);
    // The same emitter takes the small skeleton next, so a refusal for size does not leave it
    // unusable.
    EXPECT_TRUE(emitAndWait(emitter, root, withTemplate(small)).html().contains(QStringLiteral("id=\"f\"")));
}

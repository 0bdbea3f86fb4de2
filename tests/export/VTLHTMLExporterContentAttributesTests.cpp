/*
 * Checks how export attributes steer the HTML that is written: which configuration and recipe they
 * name, how identifiers are prefixed and hashed, how editor links become anchors, and what release
 * output leaves out. Several tests put the same question to a free function and to the shared
 * VTLHTMLExportServices object, because the web layer reaches the exporter through that object and
 * the two must agree. attrs() builds the attribute maps, and Page loads markup into a view for the
 * test that needs a live DOM.
 */
#include "export/VTLExportWebServices.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "foundation/VTLResources.h"
#include "web/VTLHTMLEmitterTestSupport.h"
#include "web/VTLHTMLExportServices.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Insertion replaces, so a key given twice keeps its last value. A string literal as value becomes
// a string variant, which the cases use to pass "3" beside 3.
QVariantMap attrs(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    QVariantMap map;
    for (const auto& [key, value] : entries)
        map.insert(QLatin1String(key), value);
    return map;
}

// A page in an offscreen view.
struct Page
{
    // The body is pasted in as markup, so special characters in it must already be escaped. The
    // document is taken from the view after loading, and a test has to check loaded before it
    // relies on the elements.
    explicit Page(const QString& body) : view(QRect(0, 0, 400, 300))
    {
        loaded = VTLWebTest::loadHTML(view, QStringLiteral("<!DOCTYPE html><html><head></head><body>") + body
                                                + QStringLiteral("</body></html>"));
        document = view.domDocument();
    }
    VTLWebView view;
    bool loaded = false;
    VTLDOMDocument document;
};

} // namespace

TEST(VTLHTMLExporterContentAttributes, Predicates)
{
    struct Case
    {
        QVariantMap attributes;
        bool release, thumbnail, relative;
    };
    // Configuration 3 counts as release and 1 does not; recipe 2 is the thumbnail recipe and 1 is
    // not. The text "3" must work like the number 3, and an empty map answers false to all three
    // questions.
    const QList<Case> cases = {
        {{}, false, false, false},
        {attrs({{"deploymentConfiguration", 3}}), true, false, false},
        {attrs({{"deploymentConfiguration", 1}, {"currentRecipe", 2}}), false, true, false},
        {attrs({{"currentRecipe", 1}, {"relativeSizes", true}}), false, false, true},
        {attrs({{"deploymentConfiguration", "3"}, {"relativeSizes", false}}), true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VTLHTMLExporterIsReleaseConfiguration(c.attributes), c.release) << qPrintable(c.attributes.keys().join(','));
        EXPECT_EQ(VTLHTMLExporterIsThumbnailRecipe(c.attributes), c.thumbnail);
        EXPECT_EQ(VTLHTMLExporterShouldGenerateRelativeSizes(c.attributes), c.relative);
        // The web layer gets the same answers through the registered services.
        EXPECT_EQ(VTLHTMLExportServices::shared().isReleaseConfiguration(c.attributes), c.release);
        EXPECT_EQ(VTLHTMLExportServices::shared().isThumbnailRecipe(c.attributes), c.thumbnail);
        EXPECT_EQ(VTLHTMLExportServices::shared().shouldGenerateRelativeSizes(c.attributes), c.relative);
    }
    EXPECT_TRUE(VTLHTMLExportServices::isRegistered());
}

TEST(VTLHTMLExporterContentAttributes, DOMIdentifiersAndWebIdentifierMap)
{
    const QString id = QStringLiteral("id-1234");
    const VTLUUIDMapRef map = std::make_shared<VTLWebUUIDMap>();
    // The variant shares ownership of the map, so the instance asked again further down is the one
    // the exporter used.
    const QVariant mapValue = QVariant::fromValue(map);

    EXPECT_EQ(VTLHTMLExporterDOMIdentifierForIdentifier(id, {}), id);
    // The prefix applies in either configuration, but hashing needs both configuration 3 and a
    // mapper. With only one of them the readable "box-id-1234" stays.
    EXPECT_EQ(VTLHTMLExporterDOMIdentifierForIdentifier(id, attrs({{"domIdentifierPrefix", "box-"}, {"deploymentConfiguration", 1}, {"uuidMapper", mapValue}})),
              QStringLiteral("box-id-1234"));
    EXPECT_EQ(VTLHTMLExporterDOMIdentifierForIdentifier(id, attrs({{"domIdentifierPrefix", "box-"}, {"deploymentConfiguration", 3}})),
              QStringLiteral("box-id-1234"));
    EXPECT_TRUE(VTLHTMLExporterDOMIdentifierForIdentifier(QString(), {}).isNull());

    const QVariantMap release = attrs({{"domIdentifierPrefix", "box-"}, {"deploymentConfiguration", 3}, {"uuidMapper", mapValue}});
    const QString mapped = VTLHTMLExporterDOMIdentifierForIdentifier(id, release);
    // The hash covers the prefixed identifier, not the bare one. A leading decimal digit is
    // swapped for a letter by its value modulo 6, so 0 gives a, 7 gives b and 9 gives d. Without
    // that swap the identifier could not stand unescaped in a CSS #id selector.
    QString expected = QString::fromLatin1(QCryptographicHash::hash("box-id-1234", QCryptographicHash::Sha1).toHex());
    if (expected.at(0).isDigit())
        expected[0] = QLatin1Char("abcdef"[expected.at(0).digitValue() % 6]);
    EXPECT_EQ(mapped, expected);
    // SHA-1 has 20 bytes, hence 40 hex digits, and the swapped first character keeps that length.
    EXPECT_EQ(mapped.size(), 40);
    EXPECT_TRUE(QStringLiteral("abcdef").contains(mapped.at(0)));
    EXPECT_EQ(VTLHTMLExportServices::shared().domIdentifierForIdentifier(id, release), mapped);

    // Stable per map and across maps; digits always become letters.
    VTLWebUUIDMap other;
    EXPECT_EQ(other.mappedUUIDForUUID(QStringLiteral("box-id-1234")), mapped);
    EXPECT_EQ(map->mappedUUIDForUUID(QStringLiteral("box-id-1234")), mapped);
    EXPECT_TRUE(other.mappedUUIDForUUID(QString()).isNull());
    // Ten of the sixteen hex digits are decimal, so forty different inputs can be expected to
    // reach the replacement many times.
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(other.mappedUUIDForUUID(QString::number(i)).at(0).isLetter()) << i;
}

TEST(VTLHTMLExporterConstants, EditorCSSTypes)
{
    EXPECT_EQ(VTLHTMLExporterConstantsEditorCSSTypeToString(1), QStringLiteral("kVTLHTMLExporterEditorCSSTypeIPad"));
    EXPECT_EQ(VTLHTMLExporterConstantsEditorCSSTypeToString(0), QStringLiteral("kVTLHTMLExporterEditorCSSTypeUnknown"));
    EXPECT_EQ(VTLHTMLExporterConstantsEditorCSSTypeFromString(QStringLiteral("kVTLHTMLExporterEditorCSSTypeIPad")), 1);
    EXPECT_EQ(VTLHTMLExporterConstantsEditorCSSTypeFromString(QStringLiteral("kVTLHTMLExporterEditorCSSTypeUnknown")), 0);
    // A number is not taken for a type: only the type's name is recognised, and anything else
    // shown here falls back to 0.
    EXPECT_EQ(VTLHTMLExporterConstantsEditorCSSTypeFromString(1), 0);

    EXPECT_TRUE(VTLHTMLExporterConstantsURLForEditorCSSType(0).isEmpty());
    const QString path = VTLResourcePath(QStringLiteral("CSS/vantolo-ipad.css"));
    const QUrl url = VTLHTMLExporterConstantsURLForEditorCSSType(1);
    // The expected URL depends on whether the sheet is present among the resources; if it is not,
    // the function has to return an empty URL instead of one that leads nowhere.
    EXPECT_EQ(url, QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl());
    EXPECT_EQ(VTLHTMLExportServices::shared().urlForEditorCSSType(1), url);
}

TEST(VTLHTMLChangeLinksToAnchorElements, RewritesEditorLinksInALiveDocument)
{
    Page page(QStringLiteral(
        "<div id='root'><p>see <urllink href='https://a.example/x?y=1&amp;z=\"2\"'>one <b>bold</b></urllink>"
        " and <urllink href='https://b.example/'>two</urllink></p>"
        "<autourllink href='https://c.example/'>three <urllink href='https://d.example/'>inner</urllink></autourllink>"
        "</div><urllink id='outside' href='https://e.example/'>outside</urllink>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMElement root = page.document.elementById(QStringLiteral("root"));
    VTLHTMLChangeLinksToAnchorElements(root);

    EXPECT_TRUE(root.querySelectorAll(QStringLiteral("urllink, autourllink")).isEmpty());
    const QList<VTLDOMElement> anchors = root.querySelectorAll(QStringLiteral("a"));
    // Document order puts the outer link before the one nested in it. An HTML parser would close
    // an open anchor at the next one, so this nesting exists only because the live tree is
    // rewritten.
    ASSERT_EQ(anchors.size(), 4);
    QStringList hrefs, classes, texts;
    for (const VTLDOMElement& a : anchors) {
        hrefs << a.attribute(QStringLiteral("href"));
        classes << a.attribute(QStringLiteral("class"));
        texts << a.textContent();
    }
    // The DOM hands out the decoded value: the &amp; of the source reads as a plain ampersand
    // here, and is escaped again only in the serialised markup below.
    EXPECT_EQ(hrefs, (QStringList{"https://a.example/x?y=1&z=\"2\"", "https://b.example/", "https://c.example/",
                                  "https://d.example/"}));
    EXPECT_EQ(classes, (QStringList{"extLink", "extLink", "extLink", "extLink"}));
    // The children move into the anchor as nodes, so the third text includes that of its nested
    // link.
    EXPECT_EQ(texts, (QStringList{"one bold", "two", "three inner", "inner"}));
    EXPECT_FALSE(anchors.first().querySelector(QStringLiteral("b")).isNull());
    // Only below the element.
    EXPECT_FALSE(page.document.elementById(QStringLiteral("outside")).isNull());
    // The address is an attribute value in the markup, escaped there.
    EXPECT_TRUE(root.outerHTML().contains(QStringLiteral("href=\"https://a.example/x?y=1&amp;z=&quot;2&quot;\"")))
        << qPrintable(root.outerHTML());

    // The page serialisation converts through the registered services.
    const QString html = page.view.htmlStringWithOptions({{QLatin1String(kVTLWebViewHTMLStringConvertLinksToAnchorTags), true}});
    // The links below root were already rewritten, so the one outside it shows that serialising
    // converts too. The expected tag has no id, so the old element's id is not carried over.
    EXPECT_FALSE(html.contains(QStringLiteral("<urllink"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("<a class=\"extLink\" href=\"https://e.example/\">outside</a>"))) << qPrintable(html);
}

TEST(VTLHTMLEmitterRelease, ReleaseOutputDropsTemplateIdentifiers)
{
    using namespace VTLHTMLEmitterTest;
    auto root = std::make_shared<Node>(QStringLiteral("<div id='box'>x</div>"),
                                       QList<QPair<QString, QString>>{{QStringLiteral("#box"), QStringLiteral("top: 1px;")}});
    // Both targets run with configuration 3, each with an emitter of its own, so nothing carries
    // over from the first pass.
    for (int target : {1, 2}) {
        VTLWebkitHTMLEmitter emitter;
        const Result result = emitAndWait(emitter, root, attributes(target, 3),
                                          {{QStringLiteral("background-color"), QStringLiteral("rgb(1, 1, 1)")}});
        ASSERT_FALSE(result.data.isNull()) << target;
        const QString html = result.html();
        EXPECT_FALSE(html.contains(QStringLiteral("vantolo-main-style"))) << qPrintable(html);
        EXPECT_FALSE(html.contains(QStringLiteral("vantolo-content-root"))) << qPrintable(html);
        EXPECT_TRUE(html.contains(QStringLiteral("<div id=\"box\">x</div>"))) << qPrintable(html);
        // The style element loses its template id, but the rules in it must still reach the page.
        EXPECT_TRUE(html.contains(QStringLiteral("#box"))) << qPrintable(html);
        EXPECT_TRUE(html.contains(QStringLiteral("<body style=\"background-color: rgb(1, 1, 1);\""))) << qPrintable(html);
    }

    // The editor keeps them.
    VTLWebkitHTMLEmitter emitter;
    // Same node and same target 2, but configuration 1, so the missing identifiers above are due
    // to the configuration alone.
    const Result editor = emitAndWait(emitter, root, attributes(2, 1));
    EXPECT_TRUE(editor.html().contains(QStringLiteral("id=\"vantolo-content-root\""))) << qPrintable(editor.html());
}

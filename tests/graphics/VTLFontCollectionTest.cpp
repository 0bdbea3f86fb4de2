/*
 * Exercises adding font files to the application's collection at run time and checks that text
 * lookup, Qt and the web view then find them. Each test writes a renamed copy of an installed font
 * to a temporary directory, so its family can be found only once the file is registered. Requests
 * return at once and a later pass does the work, so the tests wait on the pass counter or on
 * notifications before they look. The counter and the collection are shared by the process; the
 * tests therefore compare against a count taken beforehand.
 */
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include "VTLFontTestSupport.h"
#include "common/VTLTestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLFontTest;

namespace {

// Shortens the collator's process-wide delays while it is in scope. The destructor also runs when
// an ASSERT leaves the test early, so later tests get normal timing. It sets 1.0, not the earlier
// value, so instances should not be nested.
struct FastCollation
{
    FastCollation() { VTLFontCollator::timeScale() = 0.05; }
    ~FastCollation() { VTLFontCollator::timeScale() = 1.0; }
};

} // namespace

TEST(VTLFontCollection, BurstOfRequestsRegistersOnceAndPublishes)
{
    FastCollation fast;
    QTemporaryDir dir;
    const QString family = QStringLiteral("VtlCollectionTestSans");
    const QString fontPath = dir.filePath("Collection.ttf");
    ASSERT_TRUE(VTLTest::writeFile(fontPath, renamedFont(readFile(kDejaVuSans), family)));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath("junk.ttf"), "no font"));

    // The observers capture this list and the counter below by reference, so both are declared
    // before the tokens that use them.
    QList<QVariantMap> published;
    VTLObserverToken observer = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLFontCollectionDidChangeNotification, nullptr, [&](const VTLNotification& n) { published.append(n.userInfo); });
    int setChanges = 0;
    VTLObserverToken setObserver = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLFontSetChangedNotification, nullptr, [&](const VTLNotification&) { ++setChanges; });

    VTLFontCreateApplicationCollection();
    // Creating the collection publishes a change of its own. It is awaited here and cleared below
    // so that it does not count towards the burst.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !published.isEmpty(); }));
    EXPECT_TRUE(VTLFontApplicationCollectionIsShown());
    EXPECT_EQ(published.last().value(kVTLFontCollectionNameKey).toString(), "quillmere");
    published.clear();

    // Establishes that the face is unknown beforehand; otherwise the lookup after registration
    // would prove nothing.
    EXPECT_FALSE(VTLFont::fontWithName(family + "-Regular", 12));
    const int passes = VTLFontRegistrationPassCount();
    // True means that the request was taken, not that a font was registered: the junk file, the
    // missing file and the empty URL get the same answer.
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), false));
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), true));
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(dir.filePath("junk.ttf")), true));
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(dir.filePath("missing.ttf")), true));
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl(), true));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !published.isEmpty(); }));
    // Five requests are gathered into one pass, and the one usable file causes a single
    // publication and a single font set change. The unusable ones neither stop the pass nor add
    // notifications.
    EXPECT_EQ(VTLFontRegistrationPassCount(), passes + 1);
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(setChanges, 1);

    // Registered for fontconfig lookups, for Qt, and as a member of the collection.
    const VTLFont font = VTLFont::fontWithName(family + "-Regular", 12);
    ASSERT_TRUE(font);
    EXPECT_EQ(font.familyName(), family);
    EXPECT_TRUE(VTLFontIsFontInAppFontCollection(font));
    // An installed system font can be looked up by name but is not a member of the collection.
    EXPECT_FALSE(VTLFontIsFontInAppFontCollection(VTLFont::fontWithName("DejaVuSans", 12)));
    EXPECT_TRUE(VTLFontApplicationCollectionFamilies().contains(family));
    EXPECT_TRUE(QFontDatabase().families().contains(family));
    EXPECT_EQ(QFontInfo(font.qFont()).family(), family);
    // A family of the collection resolves to the face with the requested traits.
    EXPECT_EQ(VTLFontFindFontForContentTextAttributes({{"fFontFace", family}, {"fFontSize", 10}}), font.withSize(10));

    // A later pass finds every file registered already: no change, no publication.
    published.clear();
    VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), true);
    // This pass publishes nothing, so the wait has to watch the pass counter.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLFontRegistrationPassCount() == passes + 2; }));
    // The wait is meant to run out: false here shows that no late publication arrived within the
    // limit.
    EXPECT_FALSE(VTLTest::waitUntil([&] { return !published.isEmpty(); }, 400));
    EXPECT_EQ(setChanges, 1);

    VTLFontDeleteApplicationCollection();
    EXPECT_FALSE(VTLFontApplicationCollectionIsShown());
    VTLFontUnlockSharedFontManager();  // unbalanced: does nothing
    // A balanced pair must still go through after the stray unlock.
    VTLFontLockSharedFontManager();
    VTLFontUnlockSharedFontManager();
}

TEST(VTLFontCollection, RegisteredFontIsUsedByTheWebView)
{
    FastCollation fast;
    QTemporaryDir dir;
    const QString family = QStringLiteral("VtlWebTestMono");
    const QString fontPath = dir.filePath("WebMono.ttf");
    ASSERT_TRUE(VTLTest::writeFile(fontPath, renamedFont(readFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), family)));
    const int passes = VTLFontRegistrationPassCount();
    VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), true);
    // The page is loaded only after the pass, so the family is already registered when the engine
    // looks it up.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLFontRegistrationPassCount() > passes; }));

    // A monospaced face renders "iiii" as wide as "MMMM"; the fallback for an unknown family does not.
    VTLWebView view(QRect(0, 0, 600, 200));
    bool loaded = false;
    // The comma operator sets the flag and then returns false from the block.
    view.setLoadFinishedBlock([&](VTLWebView*, QWebFrame*) { return loaded = true, false; });
    const QByteArray html = "<html><body style='font-size:20px'>"
                            "<span id='narrow' style=\"font-family:'VtlWebTestMono'\">iiiiiiii</span><br>"
                            "<span id='wide' style=\"font-family:'VtlWebTestMono'\">MMMMMMMM</span><br>"
                            "<span id='fallback' style=\"font-family:'NoSuchFamilyAtAll'\">iiiiiiii</span>"
                            "</body></html>";
    view.loadVTLWebkitContent(VTLWebkitContent::create(html, "text/html", "utf-8", QUrl::fromLocalFile(dir.path() + "/")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }, 10000));
    const VTLDOMDocument document = view.domDocument();
    // Widths are read after loading has finished, because they depend on the completed layout.
    const double narrow = document.elementById("narrow").boundingClientRect().width();
    const double wide = document.elementById("wide").boundingClientRect().width();
    const double fallback = document.elementById("fallback").boundingClientRect().width();
    // Without this check, two spans of zero width would pass as equally wide.
    EXPECT_GT(narrow, 0);
    EXPECT_NEAR(narrow, wide, 0.5);
    // Equal widths alone could come from a monospaced fallback. The factor of 1.5 shows that the
    // named family was really used, given a fallback with narrow letters "i".
    EXPECT_GT(narrow, fallback * 1.5);
}

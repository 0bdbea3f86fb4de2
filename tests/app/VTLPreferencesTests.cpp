/*
 * Exercises the preference functions and the housekeeping of the working-copy folder inside
 * throwaway directories. The preference tests point the shared user defaults at a settings file of
 * their own, then write, clear and read back through the free functions, which shows a stored
 * value covering a registered one. The folder tests lay out working copies by hand, run the
 * cleaning and check what was moved, removed or left alone. Registered defaults may outlast a
 * single test, so checks for an absent value use keys that are registered nowhere here.
 */
#include "app/VTLAppConstants.h"
#include "app/VTLPreferences.h"
#include "model/VTLDocumentPackage.h"
#include "platform/VTLUserDefaults.h"

#include "VTLAppFoldersTestSupport.h"
#include "common/VTLTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

namespace {

class VTLPreferencesTest : public ::testing::Test
{
protected:
    // The user defaults are one shared object, so every test redirects them to a file in its own
    // new directory and does not read what an earlier test stored. A failed assertion here makes
    // GoogleTest skip the test body, so the body does not run without the redirection.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        VTLUserDefaults::standardUserDefaults().useSettingsFile(dir.filePath(QStringLiteral("prefs.ini")));
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(VTLPreferencesTest, RegisteredValueAnswersUntilSetAndAgainAfterClearing)
{
    VTLPreferencesRegisterDefaultsFromDictionary({{QStringLiteral("testCacheSize"), 200}});
    EXPECT_EQ(VTLPreferencesIntegerForKey(QStringLiteral("testCacheSize")), 200);
    VTLPreferencesSetValueForKey(QStringLiteral("testCacheSize"), 50);
    EXPECT_EQ(VTLPreferencesIntegerForKey(QStringLiteral("testCacheSize")), 50);
    // An invalid QVariant clears the key instead of storing an empty value, so the reads go 200,
    // 50 and then 200 again.
    VTLPreferencesSetValueForKey(QStringLiteral("testCacheSize"), QVariant());
    EXPECT_EQ(VTLPreferencesIntegerForKey(QStringLiteral("testCacheSize")), 200);

    // An empty key reads as nothing and is never written.
    VTLPreferencesSetValueForKey(QString(), 1);
    EXPECT_FALSE(VTLPreferencesValueForKey(QString()).isValid());
    EXPECT_EQ(VTLPreferencesNumberForKey(QString()), 0);
    EXPECT_FALSE(VTLPreferencesBooleanForKey(QString()));
    // Unset and unregistered (the shipped defaults may be registered by other tests of this run).
    EXPECT_FALSE(VTLPreferencesBooleanForKey(QStringLiteral("testNeverRegistered")));
    EXPECT_FALSE(VTLPreferencesValueForKey(QStringLiteral("testNeverRegistered")).isValid());
}

TEST_F(VTLPreferencesTest, TypedReadsConvertStoredTextAsTheUserDefaultsDid)
{
    // Each row is a stored value with its three expected readings. Truth and number are converted
    // separately: "YES" is true yet counts as 0, while "2.7" is true, is cut to 2 as an integer
    // and stays 2.7 as a number. Text that fits neither reads as false and 0, not as an error.
    const struct
    {
        QVariant stored;
        bool boolean;
        qint64 integer;
        double number;
    } cases[] = {
        {QStringLiteral("YES"), true, 0, 0},   {QStringLiteral("true"), true, 0, 0},
        {QStringLiteral("0"), false, 0, 0},    {QStringLiteral("2.7"), true, 2, 2.7},
        {QStringLiteral("junk"), false, 0, 0}, {3, true, 3, 3},
        {false, false, 0, 0},
    };
    for (const auto& c : cases) {
        VTLPreferencesSetValueForKey(QStringLiteral("testTyped"), c.stored);
        EXPECT_EQ(VTLPreferencesBooleanForKey(QStringLiteral("testTyped")), c.boolean) << qPrintable(c.stored.toString());
        EXPECT_EQ(VTLPreferencesIntegerForKey(QStringLiteral("testTyped")), c.integer) << qPrintable(c.stored.toString());
        EXPECT_DOUBLE_EQ(VTLPreferencesNumberForKey(QStringLiteral("testTyped")), c.number) << qPrintable(c.stored.toString());
    }
}

TEST_F(VTLPreferencesTest, ShippedDefaultsRegisterAndKeepCrashReportingOffWithoutAKey)
{
    VTLPreferencesRegisterBundleDefaults();
    EXPECT_FALSE(VTLPreferencesBooleanForKey(kVTLPreferencesEnableSentryLoggingKey));
    EXPECT_TRUE(VTLPreferencesValueForKey(kVTLPreferencesSentryAPIKey).toString().isEmpty());
    // The presets have to arrive as a nested dictionary, so the type is checked and not just that
    // a value exists.
    EXPECT_EQ(VTLPreferencesValueForKey(kVTLPreferencesFlowEditingWidthPresetsKey).userType(), QMetaType::QVariantMap);
    EXPECT_FALSE(VTLPreferencesBooleanForKey(kVTLPreferencesDebugDisableNewDocumentOnStartKey));

    // A property list that is no dictionary, or none at all, registers nothing.
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath("list.plist"),
                                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>testNotRegistered</string></array></plist>"));
    VTLPreferencesRegisterDefaultsFromPropertyListAtURL(QUrl::fromLocalFile(dir.filePath("list.plist")));
    VTLPreferencesRegisterDefaultsFromPropertyListAtURL(QUrl());
    VTLPreferencesRegisterBundleDefaults(dir.filePath("no-resources"));
    EXPECT_FALSE(VTLPreferencesValueForKey(QStringLiteral("testNotRegistered")).isValid());
}

TEST_F(VTLPreferencesTest, RecentProjectsAreMostRecentFirstAndBounded)
{
    // The numbers below hold for a limit of 10: the loop notes p0 to p11, and the two oldest, p0
    // and p1, drop out. Noting p5 again moves it to the front without a second entry, giving p5,
    // p11, p10 and so on down to p2, still ten paths.
    for (int i = 0; i < kVTLPreferencesRecentDocumentsLimit + 2; ++i)
        VTLPreferencesNoteRecentDocumentPath(QStringLiteral("/projects/p%1.vantoloproject").arg(i));
    VTLPreferencesNoteRecentDocumentPath(QStringLiteral("/projects/p5.vantoloproject"));
    QStringList recent = VTLPreferencesRecentDocumentPaths();
    ASSERT_EQ(recent.size(), kVTLPreferencesRecentDocumentsLimit);
    EXPECT_EQ(recent.first(), QStringLiteral("/projects/p5.vantoloproject"));
    EXPECT_EQ(recent.count(QStringLiteral("/projects/p5.vantoloproject")), 1);
    EXPECT_EQ(recent.at(1), QStringLiteral("/projects/p11.vantoloproject"));
    VTLPreferencesRemoveRecentDocumentPath(QStringLiteral("/projects/p5.vantoloproject"));
    EXPECT_FALSE(VTLPreferencesRecentDocumentPaths().contains(QStringLiteral("/projects/p5.vantoloproject")));
    // Stored junk (relative paths, other types) never becomes a project to open.
    VTLPreferencesSetValueForKey(kVTLPreferencesRecentDocumentPathsKey, QVariantList{QStringLiteral("relative"), 5});
    EXPECT_TRUE(VTLPreferencesRecentDocumentPaths().isEmpty());
}

// ---- Folders ----

TEST_F(VTLAppFoldersTest, WorkingCopiesLiveInTheSupportFolderCreatedOnDemand)
{
    EXPECT_EQ(VTLAppConstantsApplicationSupportURL().toLocalFile(), dir.filePath(QStringLiteral("data/quillmere")));
    // Has to come before the next call: asking for the support folder creates nothing here, asking
    // for the storage base does.
    EXPECT_FALSE(QFileInfo::exists(active));
    EXPECT_EQ(QDir::cleanPath(VTLAppConstantsActiveDocumentStorageBaseURL().toLocalFile()), active);
    EXPECT_TRUE(QFileInfo(active).isDir());
}

TEST_F(VTLAppFoldersTest, CleaningKeepsLeftWorkingCopiesAndLeavesHeldOnesAlone)
{
    const QString left = active + QStringLiteral("/A.vantoloproject");
    const QString held = active + QStringLiteral("/B.vantoloproject");
    ASSERT_TRUE(VTLTest::writeFile(left + QStringLiteral("/structure.json"), "{\"edited\":true}"));
    ASSERT_TRUE(VTLTest::writeFile(left + QStringLiteral("/assets/.hidden"), "h"));
    ASSERT_TRUE(VTLTest::writeFile(held + QStringLiteral("/structure.json"), "{}"));
    ASSERT_TRUE(QDir().mkpath(active + QStringLiteral("/C.vantoloproject")));  // an open cut short: empty
    // Held until the end of the test, so B counts as in use while the cleaning runs.
    auto lock = VTLWorkingCopyLock::acquire(held);
    ASSERT_TRUE(lock);

    const QStringList kept = VTLAppConstantsCleanActiveDocumentStorageBaseURL();
    // Only A is reported: B is locked and C has no content worth keeping.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first().startsWith(recovered + QStringLiteral("/Recovered ")));
    EXPECT_TRUE(kept.first().endsWith(QStringLiteral(".vantoloproject")));
    QFile moved(kept.first() + QStringLiteral("/structure.json"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("{\"edited\":true}"));
    EXPECT_TRUE(QFileInfo::exists(kept.first() + QStringLiteral("/assets/.hidden")));
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(QFileInfo::exists(active + QStringLiteral("/C.vantoloproject")));
    EXPECT_TRUE(QFileInfo::exists(held + QStringLiteral("/structure.json")));
    EXPECT_TRUE(QFileInfo(active).isDir());
}

TEST_F(VTLAppFoldersTest, OnlyOneInstanceCleansAtATime)
{
    const QString left = active + QStringLiteral("/A.vantoloproject");
    ASSERT_TRUE(VTLTest::writeFile(left + QStringLiteral("/structure.json"), "{}"));
    // The lock file lies beside the storage folder, not in it, as the suffix is added to the
    // cleaned path without a slash. Holding it plays the part of a second instance in the middle
    // of its cleaning.
    QLockFile cleaning(QDir::cleanPath(active) + QStringLiteral(".cleaning.lock"));
    ASSERT_TRUE(cleaning.tryLock(0));
    // A cleaning that finds the lock taken gives up with an empty list and touches nothing; the
    // same call does its work once the lock is released.
    EXPECT_TRUE(VTLAppConstantsCleanActiveDocumentStorageBaseURL().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(left));
    cleaning.unlock();
    EXPECT_EQ(VTLAppConstantsCleanActiveDocumentStorageBaseURL().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(left));
}

// User defaults: stored values over registered ones, removal by null, change signals only for
// real changes, persistence in the settings file, and switching the store.
#include "platform/VTLUserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList changedKeys(const QSignalSpy& spy)
{
    QStringList keys;
    for (const QList<QVariant>& call : spy)
        keys << call.at(0).toString();
    return keys;
}

} // namespace

TEST(VTLUserDefaultsTest, StoredValuesOverRegisteredOnesAndNullRemoves)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    VTLUserDefaults defaults(path);
    QSignalSpy spy(&defaults, &VTLUserDefaults::valueChanged);

    // Missing keys read as false, 0, empty, null.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("count")), 0);
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("name")).isEmpty());
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("name")).isNull());

    defaults.registerDefaults({{QStringLiteral("flag"), true}, {QStringLiteral("count"), 3}});
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("count")), 3);
    EXPECT_EQ(changedKeys(spy), (QStringList{"count", "flag"}));
    spy.clear();

    defaults.setBool(false, QStringLiteral("flag"));
    defaults.setBool(false, QStringLiteral("flag"));  // the same value: no change
    defaults.setObject(3, QStringLiteral("count"));  // equal to the registered value: no change
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(changedKeys(spy), QStringList{"flag"});

    // Kept in the file: another instance on it reads the stored value.
    VTLUserDefaults reread(path);
    reread.registerDefaults({{QStringLiteral("flag"), true}});
    EXPECT_FALSE(reread.boolForKey(QStringLiteral("flag")));

    spy.clear();
    defaults.removeObjectForKey(QStringLiteral("flag"));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));  // the registered value again
    EXPECT_EQ(changedKeys(spy), QStringList{"flag"});
}

TEST(VTLUserDefaultsTest, AnotherSettingsFileTellsTheKeysThatDiffer)
{
    QTemporaryDir dir;
    VTLUserDefaults defaults(dir.filePath(QStringLiteral("a.ini")));
    defaults.setObject(QStringLiteral("same"), QStringLiteral("kept"));
    defaults.setBool(true, QStringLiteral("on"));
    {
        VTLUserDefaults b(dir.filePath(QStringLiteral("b.ini")));
        b.setObject(QStringLiteral("same"), QStringLiteral("kept"));
        b.setObject(7, QStringLiteral("only-b"));
    }
    QSignalSpy spy(&defaults, &VTLUserDefaults::valueChanged);
    defaults.useSettingsFile(dir.filePath(QStringLiteral("b.ini")));
    QStringList keys = changedKeys(spy);
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"on", "only-b"}));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("on")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("only-b")), 7);
}

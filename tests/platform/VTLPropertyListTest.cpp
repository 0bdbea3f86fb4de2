/*
 * Checks that XML and binary property lists turn into the same kinds of QVariant values, and that
 * bad input gives an invalid QVariant with an error text. XML input is put together from literals,
 * while the binary input is produced by libplist. The limits on depth and size are taken from the
 * header's constants, so the tests follow when those change.
 */
#include "platform/VTLPropertyList.h"

#include <QDateTime>

#include <plist/plist.h>

#include <cstdlib>

namespace {

// The body is inserted as it is, without escaping, so callers must pass well-formed XML.
QByteArray xmlPropertyList(const QByteArray& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") + body +
           QByteArrayLiteral("</plist>");
}

} // namespace

TEST(VTLPropertyListTest, XmlDictionaryBecomesQtValues)
{
    const QVariant value = VTLPropertyListFromData(xmlPropertyList(
        "<dict><key>s</key><string>Grüße</string><key>i</key><integer>-3</integer><key>r</key><real>0.5</real>"
        "<key>t</key><true/><key>a</key><array><integer>1</integer><string>x</string></array>"
        "<key>d</key><data>AAEC</data><key>date</key><date>2001-01-02T00:00:00Z</date>"
        "<key>n</key><dict><key>k</key><false/></dict></dict>"));
    // Checked first because toMap on another type would just give an empty map.
    ASSERT_EQ(value.userType(), QMetaType::QVariantMap);
    const QVariantMap map = value.toMap();
    EXPECT_EQ(map.value("s").toString(), QStringLiteral("Grüße"));
    EXPECT_EQ(map.value("i").toLongLong(), -3);
    EXPECT_DOUBLE_EQ(map.value("r").toDouble(), 0.5);
    // The type is checked too, since toBool would also accept a nonzero integer.
    EXPECT_EQ(map.value("t").userType(), QMetaType::Bool);
    EXPECT_TRUE(map.value("t").toBool());
    EXPECT_EQ(map.value("a").toList(), (QVariantList{qint64(1), QStringLiteral("x")}));
    // AAEC is base64 for the bytes 0, 1, 2. The length is given because the leading zero would
    // otherwise end the string at once.
    EXPECT_EQ(map.value("d").toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(map.value("date").toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(map.value("n").toMap().value("k"), QVariant(false));
}

TEST(VTLPropertyListTest, BinaryListReadsLikeXml)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "name", plist_new_string("bin"));
    plist_dict_set_item(dict, "count", plist_new_uint(7));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // The dictionary owns the items set in it, so this frees them as well.
    plist_free(dict);
    // Copies the bytes, so libplist's buffer can be freed before parsing.
    const QByteArray data(bytes, int(length));
    std::free(bytes);
    const QVariantMap map = VTLPropertyListFromData(data).toMap();
    EXPECT_EQ(map.value("name").toString(), QStringLiteral("bin"));
    EXPECT_EQ(map.value("count").toLongLong(), 7);
}

TEST(VTLPropertyListTest, DamagedOversizedAndDeepListsAreRefused)
{
    QByteArray deep;
    // Both ends are included, so this opens two arrays more than the limit: a limit of 10 would
    // give 12.
    for (int i = 0; i <= kVTLPropertyListMaximumDepth + 1; ++i)
        deep += "<array>";
    for (int i = 0; i <= kVTLPropertyListMaximumDepth + 1; ++i)
        deep += "</array>";
    const struct
    {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a property list", QByteArrayLiteral("hello, world")},
        {"truncated binary", QByteArrayLiteral("bplist00\xd1\x01\x02")},
        {"too deep", xmlPropertyList(deep)},
        {"too large", QByteArray(int(kVTLPropertyListMaximumSize) + 1, ' ')},
    };
    for (const auto& c : cases) {
        // New for each case, so a message left by an earlier one cannot satisfy the check.
        QString error;
        EXPECT_FALSE(VTLPropertyListFromData(c.data, &error).isValid()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // Also shows that the error argument may be left out.
    EXPECT_FALSE(VTLPropertyListFromFile(QStringLiteral("/nonexistent/file.plist")).isValid());
}

/*
 * Checks that model objects survive the trip from stored JSON to typed values and back without
 * losing anything a reader does not understand. Most tests start from a small JSON text, decode it
 * into an object, look at its properties, then write it out and compare the result with the input.
 * Decoding finds the class by the name held in the dictionary, so the fixture registers the test
 * classes before a test body runs. Tests about exact digits pass raw bytes in and compare raw
 * bytes out, because a number parsed into a double could no longer show a rounding error. The
 * brace and colour text forms are tested through free functions and need no registered classes.
 */
#include "VTLModelTestSupport.h"
#include "foundation/VTLCSSColor.h"

#include "common/VTLTestSupport.h"
#include "model/VTLModelStorage.h"
#include "model/VTLUnknownModelObject.h"
#include "platform/VTLKeyValueFormats.h"

#include <QFile>
#include <QJsonDocument>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using namespace VTLModelTest;

namespace {

// A file that cannot be opened is recorded as a failure but does not stop the test: the caller
// gets an empty object and its own assertions then fail as well.
QJsonObject readFixture(const QString& name)
{
    QFile file(VTLTest::fixturePath(QStringLiteral("model/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Malformed text, or a top level that is not an object, gives an empty object without any message,
// so a mistyped literal shows up only in what the calling test expects of the result.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// QJsonObject keeps its keys sorted, so two equal objects give the same bytes whatever order their
// keys had in the source text. That lets documents be compared, and edited, as plain byte strings.
QByteArray canonical(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Reads "title" from "headline" in dictionaries that have one (an older name of the key).
class RenamingItem : public Item
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Built on the first call and shared from then on. The lambda is what lets a decoder make
        // an instance from the stored class name alone.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestRenamingItem"), &Item::staticClass(), [] { return std::make_shared<RenamingItem>(); }, {}, {}});
        return cls;
    }
    RenamingItem() : Item(staticClass()) {}
    // Answers which stored key to use for a property, with an empty string meaning no renaming.
    // For {"headline":"old name"} a read of "title" is sent to "headline", while "count" gets the
    // empty answer and is read under its own name.
    QString mapKeyForPropertyStorage(const QString& key, const VTLStoredValue& dictionary, bool toJSON) const override
    {
        // Both extra conditions matter: without the test of toJSON the old name could be used for
        // writing too, and without the lookup a dictionary that already uses "title" would be sent
        // to a key it does not have.
        if (!toJSON && key == QLatin1String("title") && dictionary.contains(QStringLiteral("headline")))
            return QStringLiteral("headline");
        return {};
    }
};

} // namespace

class VTLModelStorageTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. Calling staticClass() again is harmless because the
    // class object is a function-local static, and its result is ignored here since what counts is
    // that the class exists before a dictionary names it.
    void SetUp() override
    {
        registerTestClasses();
        RenamingItem::staticClass();
    }
};

TEST_F(VTLModelStorageTest, ProjectFixtureRoundTripsKeysAndValues)
{
    const QJsonObject stored = readFixture(QStringLiteral("project.json"));
    auto issue = VTLStorageObjectFromDictionary<Issue>(stored);
    // An assertion that ends the test, since the lines below dereference the pointer. The same
    // pattern guards the casts and list accesses further down.
    ASSERT_TRUE(issue);

    // Read as typed values.
    ASSERT_EQ(issue->children().size(), 3);
    auto cover = std::dynamic_pointer_cast<Item>(issue->children().at(0));
    ASSERT_TRUE(cover);
    // Reading must also link the child to its parent, not just place it in the list.
    EXPECT_EQ(cover->parentObject(), issue);
    EXPECT_EQ(cover->value(QStringLiteral("color")).value<QColor>(), QColor(255, 0, 128));
    EXPECT_EQ(cover->value(QStringLiteral("frame")).toRectF(), QRectF(10.5, 20, 1024, 768));
    EXPECT_EQ(cover->value(QStringLiteral("textRange")).value<VTLRange>(), VTLMakeRange(3, 12));
    EXPECT_EQ(cover->value(QStringLiteral("payload")).toByteArray(), QByteArray("hello world"));
    // Dates are stored in seconds with a fraction, as 1500 ms is written as 1.5 in the next test.
    // The final 125 here is therefore the fraction .125, which a reader working in whole seconds
    // would lose.
    EXPECT_EQ(cover->value(QStringLiteral("created")).toDateTime().toMSecsSinceEpoch(), 1481712345125);
    EXPECT_EQ(cover->value(QStringLiteral("visible")).toBool(), false);
    EXPECT_EQ(cover->value(QStringLiteral("count")).toLongLong(), 3);
    EXPECT_TRUE(VTLObjectFromVariant<VTLConnectedTextBoxPath>(cover->value(QStringLiteral("link"))));
    // Inside a tree an unknown class becomes a placeholder object that remembers the stored name,
    // so the child keeps its place and can be written back. At the top level the same situation
    // gives no object at all.
    auto unknown = std::dynamic_pointer_cast<VTLUnknownModelObject>(issue->children().at(1));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->storedClassName(), QStringLiteral("VTLRetiredWidgetBox"));
    auto third = std::dynamic_pointer_cast<Item>(issue->children().at(2));
    EXPECT_FALSE(third->value(QStringLiteral("title")).isValid());  // 42 does not fit a string key
    // These unreadable entries leave the properties unset, yet the comparison at the end of the
    // test still needs them in the output, so they must have been kept aside.
    EXPECT_FALSE(third->value(QStringLiteral("frame")).isValid());
    EXPECT_EQ(third->value(QStringLiteral("link")).value<VTLKeyValueObjectPtr>()->className(),
              QStringLiteral("VTLModelObjectPath"));

    // Written back: the same document, with the retired class names replaced by their successors.
    QByteArray expected = canonical(stored);
    // The quotes are part of the search text so that a longer name containing this one is left
    // alone. Only values change, so the sorted key order of the canonical form still holds.
    expected.replace("\"VTLConnectedTextboxPath\"", "\"VTLConnectedTextBoxPath\"");
    expected.replace("\"VTLContentElementPath\"", "\"VTLModelObjectPath\"");
    // Parsing the written bytes again before comparing takes the writer's own key order out of the
    // test; content alone decides.
    const QJsonObject written = QJsonDocument::fromJson(issue->propertiesJSONData()).object();
    EXPECT_EQ(canonical(written), expected);
}

TEST_F(VTLModelStorageTest, ValuesOfEveryKindAreWrittenInTheirStoredForms)
{
    auto item = makeItem(QStringLiteral("A"));
    // The green part 0.5 becomes 128 in the text (0.5 × 255 = 127.5, rounded up), and the alpha is
    // written as a fraction with two decimals. Opaque colours take the hex form instead.
    QColor translucent;
    translucent.setRgbF(1.0, 0.5, 0.0, 0.25);
    // Pairs a value set on the item with the JSON expected for it. The rectangle's 0.1 appears
    // with 17 significant digits, enough to read back the identical double; the bytes 00 FF become
    // base64 "AP8=". In the free-form list the date has no stored form and is left out, so three
    // entries become two, which is also why the current time can be used there.
    struct Case
    {
        const char* key;
        QVariant value;
        QJsonValue stored;
    } cases[] = {
        {"color", QColor(1, 2, 255), QStringLiteral("#0102ff")},
        {"tint", translucent, QStringLiteral("rgba(255,128,0,0.25)")},
        {"frame", QRectF(0.1, -2, 1024, 768.25), QStringLiteral("{{0.10000000000000001, -2}, {1024, 768.25}}")},
        {"size", QSizeF(0, 0), QStringLiteral("{0, 0}")},
        {"textRange", QVariant::fromValue(VTLMakeRange(7, 0)), QStringLiteral("{7, 0}")},
        {"payload", QByteArray("\x00\xff", 2), QStringLiteral("AP8=")},
        {"created", QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC), 1.5},
        {"count", 12, 12},
        {"anything", QVariantList{QColor(0, 0, 0), QDateTime::currentDateTimeUtc(), QStringLiteral("kept")},
         QJsonArray{QStringLiteral("#000000"), QStringLiteral("kept")}},
    };
    // All values are set before anything is written, so one dictionary covers the whole table and
    // shows that the keys do not disturb one another.
    for (const Case& c : cases)
        item->setValue(QString::fromLatin1(c.key), c.value);
    const QJsonObject stored = item->propertiesJSONDictionary();
    for (const Case& c : cases)
        EXPECT_EQ(stored.value(QString::fromLatin1(c.key)), c.stored) << c.key;
    EXPECT_EQ(stored.value(kVTLStorageClassNameKey).toString(), QStringLiteral("VTLTestItem"));
    EXPECT_FALSE(stored.contains(QStringLiteral("transient")));
    EXPECT_FALSE(stored.contains(QStringLiteral("summary")));

    auto back = VTLStorageObjectFromDictionary<Item>(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(QStringLiteral("frame")), item->value(QStringLiteral("frame")));
    EXPECT_EQ(back->value(QStringLiteral("textRange")).value<VTLRange>(), VTLMakeRange(7, 0));
    // Compares stored forms rather than live values, because the list under "anything" lost its
    // date on the first write and cannot equal the original any more.
    EXPECT_EQ(back->propertiesJSONDictionary(), stored);
}

TEST_F(VTLModelStorageTest, DefaultsFillMissingKeysAndNullKeepsTheProperty)
{
    auto item = VTLStorageObjectFromDictionary<Item>(parse(R"({"___objc_cls_name":"VTLTestItem","extra":null,"tags":["b","a","b"]})"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), QStringLiteral("Untitled"));
    EXPECT_TRUE(item->identifier().startsWith(QStringLiteral("id-")));
    // The length is 3 for the "id-" prefix plus 36 generated characters. The dictionary has no
    // identifier, so one had to be made while reading.
    EXPECT_EQ(item->identifier().size(), 39);
    EXPECT_EQ(item->modelVersion(), QStringLiteral("1.0"));
    // A stored null does not set the property, but it is remembered as an entry, as the written
    // form below shows.
    EXPECT_FALSE(item->value(QStringLiteral("extra")).isValid());
    EXPECT_EQ(item->value(QStringLiteral("tags")).toStringList(), (QStringList{"a", "b"}));  // the decode hook ran

    const QJsonObject written = item->propertiesJSONDictionary();
    EXPECT_EQ(written.value(QStringLiteral("title")).toString(), QStringLiteral("Untitled"));  // defaults are written
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves that the null entry was written out.
    EXPECT_TRUE(written.value(QStringLiteral("extra")).isNull());
    // Setting the property replaces the null kept from the file; if the kept entry won, the new
    // value would never be saved.
    item->setValue(QStringLiteral("extra"), QStringLiteral("now set"));
    EXPECT_EQ(item->propertiesJSONDictionary().value(QStringLiteral("extra")).toString(), QStringLiteral("now set"));
}

TEST_F(VTLModelStorageTest, RenamedAndUnknownKeysAreReadAndKept)
{
    // Read through the renamed key; the entries no key reads are kept, also next to renamed keys.
    const char* stored = R"({"___objc_cls_name":"VTLTestRenamingItem","headline":"old name","count":4,"future":[1,{"a":null}]})";
    auto item = VTLStorageObjectFromDictionary<RenamingItem>(parse(stored));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), QStringLiteral("old name"));
    EXPECT_EQ(item->value(QStringLiteral("count")).toLongLong(), 4);
    // "headline" is absent from the kept entries because the renaming lookup consumed it. Had it
    // been kept too, the old title would be written next to the new one.
    EXPECT_EQ(item->preservedStoredValues().keys(), QStringList{QStringLiteral("future")});
    EXPECT_EQ(item->propertiesJSONDictionary().value(QStringLiteral("future")), parse(stored).value(QStringLiteral("future")));

    auto plain = VTLStorageObjectFromDictionary<Item>(parse(R"({"___objc_cls_name":"VTLTestItem","title":"t","future":2,"__pasteboard_docid":"x"})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title(), QStringLiteral("t"));
    // The pasteboard document id belongs to neither the properties nor the kept entries: it is
    // dropped on reading, so it does not travel on into saved files.
    EXPECT_EQ(plain->preservedStoredValues(), parse(R"({"future":2})"));
}

// Numbers outside a key's range keep their stored text instead of wrapping into another value;
// unsigned numbers are written digit for digit.
TEST_F(VTLModelStorageTest, OutOfRangeNumbersAreKeptAndUnsignedOnesExact)
{
    // The limits of a signed 64-bit integer are about ±9.223e18, so the first two values lie just
    // outside on either side and the third far beyond.
    for (const char* number : {"9.25e18", "-9.3e18", "1e300"}) {
        SCOPED_TRACE(number);
        const QByteArray stored = QByteArray(R"({"___objc_cls_name":"VTLTestItem","count":)") + number + "}";
        auto item = std::dynamic_pointer_cast<Item>(VTLStorageObjectFromData(stored, QStringLiteral("t.json")));
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->value(QStringLiteral("count")).isValid());
        const QJsonObject written = QJsonDocument::fromJson(item->propertiesJSONData()).object();
        // Compared as doubles, so a different spelling of the same number, such as another
        // exponent style, would still pass. What must not appear is a wrapped or clamped integer.
        EXPECT_EQ(written.value(QStringLiteral("count")).toDouble(), std::strtod(number, nullptr));
    }
    VTLKeyInfo unsignedKey = VTLKey(QStringLiteral("u"), VTLValueType::UInt);
    // 1.845e19 is just above the unsigned 64-bit maximum of about 1.8447e19, and 9.25e18 just
    // above the signed one. Coercion refuses both instead of converting, since turning an
    // out-of-range double into an integer is undefined in C++.
    EXPECT_FALSE(VTLKeyValueCoerce(unsignedKey, 1.845e19).isValid());
    EXPECT_FALSE(VTLKeyValueCoerce(VTLKey(QStringLiteral("i"), VTLValueType::Int), 9.25e18).isValid());

    auto item = VTLModelObject::create<Item>();
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through
    // one would give ...992. The check searches the written bytes, as parsing them could hide
    // exactly that error.
    item->setValue(QStringLiteral("anything"), QVariant(quint64(9007199254740993ULL)));
    EXPECT_TRUE(item->propertiesJSONData().contains("\"anything\":9007199254740993"));
    // The largest unsigned 64-bit value. Handled as a signed number it would come out as -1.
    item->setValue(QStringLiteral("anything"), QVariant(quint64(18446744073709551615ULL)));
    EXPECT_TRUE(item->propertiesJSONData().contains("\"anything\":18446744073709551615"));
}

// Integers beyond a double's 53 bits come back digit for digit in a known key and in values of
// any type, alone or inside lists and maps.
TEST_F(VTLModelStorageTest, LargeIntegersRoundTripInKnownAndFreeValues)
{
    // The texts contain no spaces because they are searched for as they stand in the compact
    // output. The last two put large numbers inside a list and a map, where values have to be
    // converted entry by entry.
    const char* anythings[] = {"9007199254740993", "-9007199254740993", "18446744073709551615",
                               "[9007199254740993,18446744073709551615,-9007199254740993]",
                               "{\"a\":9007199254740993,\"b\":[18446744073709551615]}"};
    for (const char* anything : anythings) {
        SCOPED_TRACE(anything);
        const QByteArray stored = QByteArray(R"({"___objc_cls_name":"VTLTestItem","anything":)") + anything +
                                  R"(,"count":9007199254740993})";
        auto item = std::dynamic_pointer_cast<Item>(VTLStorageObjectFromData(stored, QStringLiteral("t.json")));
        ASSERT_TRUE(item);
        const QByteArray written = item->propertiesJSONData();
        EXPECT_TRUE(written.contains(QByteArray("\"anything\":") + anything)) << written.constData();
        EXPECT_TRUE(written.contains("\"count\":9007199254740993")) << written.constData();
        // A second trip must give the same bytes: a number that survived once but came back as
        // another type could still change on the next save.
        auto reread = std::dynamic_pointer_cast<Item>(VTLStorageObjectFromData(written, QStringLiteral("t.json")));
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->propertiesJSONData(), written);
    }
}

// A whole number beyond a double's 53 bits where a decoder reads strings (the test item's tag
// set) is kept as the text of its digits, never rounded.
TEST_F(VTLModelStorageTest, LargeIntegersInStringSlotsKeepTheirDigits)
{
    for (const char* number : {"9007199254740993", "18446744073709551615", "-9007199254740993"}) {
        SCOPED_TRACE(number);
        const QByteArray stored = QByteArray(R"({"___objc_cls_name":"VTLTestItem","tags":[)") + number + R"(,"a"]})";
        auto item = std::dynamic_pointer_cast<Item>(VTLStorageObjectFromData(stored, QStringLiteral("t.json")));
        ASSERT_TRUE(item);
        // The tag decoder sorts its entries, as "b","a","b" became "a","b" above. Digits and the
        // minus sign sort before letters, so the number stays first in all three cases.
        EXPECT_EQ(item->value(QStringLiteral("tags")).toStringList(), (QStringList{QString::fromLatin1(number), QStringLiteral("a")}));
        const QByteArray written = item->propertiesJSONData();
        // The quotes around the number are intended: the slot holds strings, so 9007199254740993
        // goes in as a number and comes out as "9007199254740993".
        EXPECT_TRUE(written.contains(QByteArray(R"("tags":[")") + number + R"(","a"])")) << written.constData();
    }
    // 2^53 + 2 is a double exactly: it reads as the number it is.
    auto exact = std::dynamic_pointer_cast<Item>(VTLStorageObjectFromData(R"({"___objc_cls_name":"VTLTestItem","tags":[9007199254740994]})",
                                                                          QStringLiteral("t.json")));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->value(QStringLiteral("tags")).toStringList(), QStringList{QStringLiteral("9007199254740994")});
}

// The same whole numbers in every other slot: a known key whose type cannot hold them, keys no
// class declares (alone and nested) and objects of unknown classes come back byte for byte.
TEST_F(VTLModelStorageTest, LargeIntegersRoundTripInKeptKeysAndUnknownClasses)
{
    for (const char* number : {"9007199254740993", "18446744073709551615", "-9007199254740993"}) {
        SCOPED_TRACE(number);
        const QByteArray n(number);
        // Because the comparison is byte for byte, this text follows the writer's layout: declared
        // keys in order, then the entries no class declares, then the class name. The identifier,
        // version, title and similar keys are spelled out because defaults are written as well,
        // and a missing identifier would be generated anew.
        const QByteArray stored = R"({"children":[{"___objc_cls_name":"VTLFromANewerVersion","a":)" + n + R"(,"b":[)" + n
                                  + R"(,{"c":)" + n + R"(}]}],"count":)" + n
                                  + R"(,"identifier":"id-1","modelVersion":"1.0","tags":[],"title":"Untitled","visible":true,)"
                                  + R"("future":)" + n + R"(,"futureList":[)" + n + R"(,{"x":)" + n
                                  + R"(}],"___objc_cls_name":"VTLTestItem"})";
        auto item = std::dynamic_pointer_cast<Item>(VTLStorageObjectFromData(stored, QStringLiteral("t.json")));
        ASSERT_TRUE(item);
        ASSERT_EQ(item->children().size(), 1);
        // Confirms that the child really took the unknown-class path; its numbers are then covered
        // by the comparison of the whole text.
        EXPECT_TRUE(std::dynamic_pointer_cast<VTLUnknownModelObject>(item->children().first()));
        EXPECT_EQ(item->propertiesJSONData(), stored) << item->propertiesJSONData().constData();
    }
}

TEST_F(VTLModelStorageTest, TextIsWrittenAsTheJsonWriterWritesIt)
{
    // Escapes, control characters, non-ASCII text and a surrogate pair, also after plain text.
    const QString title = QStringLiteral("plain \"q\" back\\slash\nline\ttab\x01 \u00c4\u20ac\U0001F600 end");
    auto item = makeItem(title);
    item->setValue(QStringLiteral("tags"), QVariantList{QStringLiteral("\u00e9t\u00e9"), QStringLiteral("ascii")});
    const QByteArray written = item->propertiesJSONData();
    // Qt's own writer serves as the reference. The title is wrapped in an object with one entry,
    // and cutting the first and last byte removes the braces, leaving "title":"..." to look for in
    // the larger document.
    const QByteArray expected = QJsonDocument(QJsonObject{{QStringLiteral("title"), title}}).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(written.contains(expected.mid(1, expected.size() - 2))) << written.constData();
    // The bytes and the dictionary are two ways of writing the same object, so they must agree;
    // the non-ASCII tags are checked here too.
    EXPECT_EQ(QJsonDocument::fromJson(written).object(), item->propertiesJSONDictionary());
}

TEST_F(VTLModelStorageTest, UnknownAndDroppedClasses)
{
    // At the top level an unknown class makes nothing.
    EXPECT_FALSE(VTLStorageObjectFromDictionary(parse(R"({"___objc_cls_name":"NSObject"})")));
    // The placeholder's own class name is no way in either: a dictionary naming it directly makes
    // nothing.
    EXPECT_FALSE(VTLStorageObjectFromDictionary(parse(R"({"___objc_cls_name":"VTLUnknownModelObject"})")));
    EXPECT_FALSE(VTLStorageObjectFromDictionary(parse(R"({"title":"no class"})")));

    // The retired slideshow text box disappears from its array; other entries stay in order.
    auto item = VTLStorageObjectFromDictionary<Item>(parse(R"({"___objc_cls_name":"VTLTestItem","children":[
        {"___objc_cls_name":"VTLContentSlideShowTextBox"},
        {"___objc_cls_name":"VTLTestItem","title":"kept"},
        "not a dictionary"]})"));
    ASSERT_TRUE(item);
    // Three entries leave one child. The string is skipped as well, since an entry that is not a
    // dictionary cannot describe an object.
    ASSERT_EQ(item->children().size(), 1);
    EXPECT_EQ(std::static_pointer_cast<Item>(item->children().first())->title(), QStringLiteral("kept"));

    // Of four entries two survive: the number is no dictionary and "Gone" names no known class.
    // Unlike the children of an item, this function makes no placeholder for an unknown class, so
    // positions in the result need not match those in the input.
    const QList<VTLKeyValueObjectPtr> decoded = VTLStorageObjectsFromArray(QJsonArray{
        parse(R"({"___objc_cls_name":"VTLTestItem"})"), 5, parse(R"({"___objc_cls_name":"Gone"})"),
        parse(R"({"___objc_cls_name":"VTLContentElementPath","identifierPath":["a"]})")});
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded.at(1)->className(), QStringLiteral("VTLModelObjectPath"));
}

TEST_F(VTLModelStorageTest, MigrationRunsForOlderVersionsAndAFailureKeepsTheDictionary)
{
    auto migrated = VTLStorageObjectFromDictionary<VersionedItem>(
        parse(R"({"___objc_cls_name":"VTLTestVersionedItem","identifier":"id-v","modelVersion":"1.0","oldText":"moved"})"));
    ASSERT_TRUE(migrated);
    // The stored 1.0 is older than the class's version, so the migration moves "oldText" into
    // "text" and the object then carries the new version. The old key must not reappear on
    // writing, or the file would hold the text twice.
    EXPECT_EQ(migrated->modelVersion(), QStringLiteral("1.0.1"));
    EXPECT_EQ(migrated->value(QStringLiteral("text")).toString(), QStringLiteral("moved"));
    EXPECT_FALSE(migrated->propertiesJSONDictionary().contains(QStringLiteral("oldText")));

    auto current = VTLStorageObjectFromDictionary<VersionedItem>(
        parse(R"({"___objc_cls_name":"VTLTestVersionedItem","text":"as is","oldText":"ignored"})"));
    EXPECT_EQ(current->value(QStringLiteral("text")).toString(), QStringLiteral("as is"));  // no version: current

    // A failed migration inside a tree: the stored dictionary stays and an error is reported.
    const QJsonObject broken = parse(
        R"({"___objc_cls_name":"VTLTestVersionedItem","identifier":"id-b","modelVersion":"1.0","broken":true,"oldText":"x"})");
    QJsonObject parentDictionary = parse(R"({"___objc_cls_name":"VTLTestItem","identifier":"id-parent","title":"P"})");
    parentDictionary.insert(QStringLiteral("children"), QJsonArray{broken});
    // Opened before the read so that errors raised while decoding the tree are collected in it.
    // The parent still loads; one broken child costs neither its siblings nor the document.
    VTLStorageLoadingErrorScope scope;
    auto parent = VTLStorageObjectFromDictionary<Item>(parentDictionary);
    ASSERT_TRUE(parent);
    ASSERT_EQ(scope.errors().size(), 1);
    EXPECT_TRUE(scope.errors().first().localizedDescription().contains(QStringLiteral("id-b")));
    // The child goes back exactly as it was stored, old version and old key included, so a later
    // attempt at migration starts from the same data.
    EXPECT_EQ(parent->propertiesJSONDictionary().value(QStringLiteral("children")).toArray().first().toObject(), broken);
    // With no parent to hold the dictionary, the same failure gives no object.
    EXPECT_FALSE(VTLStorageObjectFromDictionary(broken));
}

TEST_F(VTLModelStorageTest, NestedObjectsAndReadingIntoCurrentObjects)
{
    auto item = makeItem(QStringLiteral("holder"));
    auto path = VTLModelObjectPath::create({QStringLiteral("x")});
    // The item and the local variable now share one path object, which is what lets the test tell
    // an update in place from a replacement.
    item->setValue(QStringLiteral("link"), VTLVariantFromObject(path));
    item->setPropertiesFromJSONStorageDictionary(
        parse(R"({"link":{"___objc_cls_name":"VTLModelObjectPath","identifierPath":["y","z"]}})"));
    // Read into the object the property holds already.
    EXPECT_EQ(VTLObjectFromVariant(item->value(QStringLiteral("link"))), path);
    // Looks through the test's own pointer: whoever holds the object sees the new contents, which
    // a freshly made replacement would not give them.
    EXPECT_EQ(path->identifierPath(), (QStringList{"y", "z"}));

    // An object of another class than declared is not set; its dictionary is kept.
    auto other = VTLStorageObjectFromDictionary<Item>(parse(
        R"({"___objc_cls_name":"VTLTestItem","link":{"___objc_cls_name":"VTLTestItem","title":"wrong"}})"));
    // The nested dictionary is valid and its class is known, but it is not the class the key
    // declares, so the property stays unset while the entry remains in the written form.
    EXPECT_FALSE(other->value(QStringLiteral("link")).isValid());
    EXPECT_EQ(other->propertiesJSONDictionary().value(QStringLiteral("link")).toObject().value(QStringLiteral("title")),
              QJsonValue(QStringLiteral("wrong")));
}

TEST_F(VTLModelStorageTest, FilesAndClassNameHelpers)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/vtl-model-storage-test");
    QDir().mkpath(dir);
    VTLTest::writeFile(dir + QStringLiteral("/ok.json"), R"({"___objc_cls_name":"VTLTestItem","title":"file"})");
    // Valid JSON, yet refused, because an object can only be read from a dictionary at the top
    // level.
    VTLTest::writeFile(dir + QStringLiteral("/array.json"), "[1,2]");
    VTLTest::writeFile(dir + QStringLiteral("/bad.json"), "{nope");
    EXPECT_EQ(std::dynamic_pointer_cast<Item>(VTLStorageObjectFromFile(dir + QStringLiteral("/ok.json")))->title(),
              QStringLiteral("file"));
    VTLError error;
    EXPECT_FALSE(VTLStorageObjectFromFile(dir + QStringLiteral("/array.json"), &error));
    EXPECT_FALSE(error.isNull());
    // The error argument may be left out; a failed read then shows only as an empty pointer.
    // Broken text and a missing file end the same way.
    EXPECT_FALSE(VTLStorageObjectFromFile(dir + QStringLiteral("/bad.json")));
    EXPECT_FALSE(VTLStorageObjectFromFile(dir + QStringLiteral("/missing.json")));
    QDir(dir).removeRecursively();

    // Works on a dictionary and returns the changed one; entries other than the class name stay as
    // they were.
    const QJsonObject renamed = VTLStorageDictionarySettingClassName(parse(R"({"a":1})"), QStringLiteral("X"));
    EXPECT_EQ(VTLStorageClassNameOfDictionary(renamed), QStringLiteral("X"));
    EXPECT_EQ(renamed.value(QStringLiteral("a")).toInt(), 1);

    // Classes declaring no stored keys have no stored form.
    EXPECT_TRUE(Document().keyValueClass().storedKeys().empty());
}

TEST(VTLKeyValueFormatsTest, BraceAndColourFormsRoundTripByteForByte)
{
    // Text already in the written form must come back unchanged. The second rectangle covers a
    // negative fraction, a number needing 17 digits and one large enough for an exponent.
    const QStringList rects = {"{{0, 0}, {1024, 768}}", "{{-10.5, 0.10000000000000001}, {1e+20, 3}}"};
    for (const QString& text : rects)
        EXPECT_EQ(VTLStringFromRect(*VTLRectFromString(text)), text);
    // Reading accepts outer spaces and a missing space after the comma, but writing has a single
    // form. The results are dereferenced directly, so these inputs must parse.
    EXPECT_EQ(VTLStringFromRect(*VTLRectFromString(QStringLiteral(" {{1,2},{3,4}} "))), QStringLiteral("{{1, 2}, {3, 4}}"));
    EXPECT_EQ(VTLStringFromSize(*VTLSizeFromString(QStringLiteral("{0,0}"))), QStringLiteral("{0, 0}"));
    EXPECT_EQ(VTLStringFromPoint(*VTLPointFromString(QStringLiteral("{1.25, -3}"))), QStringLiteral("{1.25, -3}"));
    // Signs, bare fractions and exponents are read as well; numbers are written in the one form.
    EXPECT_EQ(VTLStringFromSize(*VTLSizeFromString(QStringLiteral("{+1.5, -.5}"))), QStringLiteral("{1.5, -0.5}"));
    EXPECT_EQ(VTLStringFromPoint(*VTLPointFromString(QStringLiteral("{2.5e2, 1E-3}"))), QStringLiteral("{250, 0.001}"));
    EXPECT_EQ(VTLStringFromRange(*VTLRangeFromString(QStringLiteral("{+3, -2}"))), QStringLiteral("{3, -2}"));
    // The sign of a negative zero is dropped on writing, so equal values do not give different
    // files. 1e15 below is still written in plain digits, while 1e+20 above uses an exponent.
    EXPECT_EQ(VTLStringFromDouble(-0.0), QStringLiteral("0"));
    EXPECT_EQ(VTLStringFromDouble(-999999.9375), QStringLiteral("-999999.9375"));
    EXPECT_EQ(VTLStringFromDouble(1e15), QStringLiteral("1000000000000000"));
    // 2^63 - 1 is not a double; a range parsed through floating point would come back as ...808 or
    // overflow.
    EXPECT_EQ(VTLStringFromRange(*VTLRangeFromString(QStringLiteral("{9223372036854775807, 0}"))),
              QStringLiteral("{9223372036854775807, 0}"));
    // Empty text, a missing brace, nested braces, letters and a fraction: a range takes two whole
    // numbers and nothing else, though a size may have fractions.
    for (const char* bad : {"", "{1, 2", "{{1, 2}, {3}}", "{a, b}", "{1.5, 2}"})
        EXPECT_FALSE(VTLRangeFromString(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(VTLRectFromString(QStringLiteral("{1, 2}")));
    // Whole numbers take a shortcut that must read the same doubles bit for bit ("-0" included).
    for (const char* number : {"0", "-0", "007", "-42", "123456789012345", "-999999999999999", "1234567890123456",
                               "98765432109876543"}) {
        const double x = VTLPointFromString(QStringLiteral("{%1, 1}").arg(QLatin1String(number)))->x();
        const double expected = std::strtod(number, nullptr);
        // Compares the bytes because == treats 0 and -0 as equal. The longest numbers exceed 2^53,
        // where a digit-by-digit shortcut could round differently from strtod.
        EXPECT_EQ(std::memcmp(&x, &expected, sizeof x), 0) << number;
    }

    // The alpha keeps two decimals, so 0.50 does not shrink to 0.5, and a fully transparent black
    // stays distinct from the opaque #000000.
    for (const char* css : {"#ff0080", "#000000", "rgba(12,34,56,0.50)", "rgba(255,255,255,0.05)", "rgba(0,0,0,0.00)"})
        EXPECT_EQ(VTLCSSStringFromColor(VTLColorFromCSSString(QString::fromLatin1(css))), QString::fromLatin1(css)) << css;
    EXPECT_EQ(VTLCSSStringFromColor(VTLColorFromCSSString(QStringLiteral(" rgb(1, 2, 3) "))), QStringLiteral("#010203"));
    // The short form reads as CSS defines it.
    EXPECT_EQ(VTLCSSStringFromColor(VTLColorFromCSSString(QStringLiteral("#abc"))), QStringLiteral("#aabbcc"));
    // Colour names, upper-case function names and a wrong number of components give an invalid
    // colour: rgba needs its alpha and rgb must not have one.
    for (const char* bad : {"red", "#", "RGB(1,2,3)", "rgba(1,2,3)", "rgb(1,2,3,0.5)"})
        EXPECT_FALSE(VTLColorFromCSSString(QString::fromLatin1(bad)).isValid()) << bad;
}

TEST_F(VTLModelStorageTest, StoringTheValueHeldCountsNoChangeButAnyOtherValueDoes)
{
    // Changes count on the top of the tree; a file is written back only when its count moved.
    struct Case
    {
        const char* key;
        QVariant held, stored;
        bool counts;
    };
    const QRectF frame(0, 0, 10, 10);
    const Case cases[] = {
        {"title", QStringLiteral("A"), QStringLiteral("A"), false},
        {"title", QStringLiteral("A"), QStringLiteral("a"), true},
        {"count", 3, 3, false},
        {"count", 3, 4, true},
        {"visible", true, false, true},
        {"textRange", QVariant::fromValue(VTLRange{1, 2}), QVariant::fromValue(VTLRange{1, 2}), false},
        {"textRange", QVariant::fromValue(VTLRange{1, 2}), QVariant::fromValue(VTLRange{1, 3}), true},
        // Geometry compares fuzzily as a QVariant: a tiny move is still a change to keep.
        {"frame", frame, frame.adjusted(0, 0, 0, 1e-9), true},
        // A list may have changed inside while being the same list.
        {"tags", QVariantList{QStringLiteral("a")}, QVariantList{QStringLiteral("a")}, true},
    };
    for (const Case& c : cases) {
        // A new item for each row, so neither the count nor a value from an earlier row can affect
        // the result.
        auto item = VTLModelObject::create<Item>();
        item->setValue(QLatin1String(c.key), c.held);
        // Taken after the first value is in place, since setting that one may count as a change
        // itself.
        const quint64 before = item->storedFormChangeCount();
        item->setValue(QLatin1String(c.key), c.stored);
        // Asks only whether the count rose, not by how much, so callers should compare counts
        // rather than rely on steps of one.
        EXPECT_EQ(item->storedFormChangeCount() > before, c.counts) << c.key << " " << c.stored.toString().toStdString();
    }

    // An unreadable entry kept for the key goes when the key is set: a change even for the value held.
    auto read = VTLStorageObjectFromDictionary<Item>(parse(R"({"___objc_cls_name":"VTLTestItem","count":"many"})"));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->preservedStoredValues().contains(QStringLiteral("count")));
    const quint64 before = read->storedFormChangeCount();
    // Sets the unset value over itself. Comparing values alone would see no difference, but the
    // kept text disappears and the written form changes, so skipping the count would leave the old
    // entry in the file.
    read->setValue(QStringLiteral("count"), read->value(QStringLiteral("count")));
    EXPECT_GT(read->storedFormChangeCount(), before);
    EXPECT_FALSE(read->preservedStoredValues().contains(QStringLiteral("count")));
}

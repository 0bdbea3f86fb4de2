/*
 * Compares the stored-value reader with Qt's own JSON parser and pins down where its answers must
 * be exact. Accepted texts and random trees are read by both and must give equal values, while
 * malformed texts must leave an invalid document with an undefined root and an error message. The
 * remaining tests look at values directly through the document's root: integers of 64 bits,
 * repeated names, lone surrogates, byte order marks and empty strings. A document can be built
 * from text or from a Qt JSON value, and both ways have to agree.
 */
#include "model/VTLStoredValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Gives Qt's reading of a text as the expected value, or Undefined when Qt refuses it.
QJsonValue qtParse(const QByteArray& text)
{
    // Qt reads only objects and arrays at the top; scalars are wrapped.
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']');
    return document.isArray() ? document.array().first() : QJsonValue(QJsonValue::Undefined);
}

// Builds a random JSON value. Kinds 5 and 6 are the containers, and past depth 3 only the five
// scalar kinds are drawn, so the recursion ends at depth 4 at the latest.
QJsonValue randomValue(QRandomGenerator& random, int depth)
{
    const int kind = int(random.bounded(depth > 3 ? 5 : 7));
    auto randomText = [&random] {
        // The pieces cover characters that need escaping, a control character, and UTF-8 sequences
        // of one to four bytes. The bound of 10 in the loop below must match their number.
        static const QString pieces[] = {QStringLiteral("a"), QStringLiteral("Zz9"), QStringLiteral("\""),
                                         QStringLiteral("\\"), QStringLiteral("\n\t"), QStringLiteral("ä"),
                                         QStringLiteral("€"), QString::fromUtf8("\xF0\x9F\x98\x80"),
                                         QStringLiteral("___objc_cls_name"), QString(QChar(1))};
        QString text;
        for (int i = int(random.bounded(5)); i > 0; --i)
            text += pieces[random.bounded(10)];
        return text;
    };
    switch (kind) {
    case 0:
        return QJsonValue::Null;
    case 1:
        return random.bounded(2) == 1;
    case 2:
        // The random shift of 0 to 63 bits spreads the numbers over all lengths; an unshifted
        // 64-bit draw would almost never be small.
        return qint64(random.generate64() >> random.bounded(64)) * (random.bounded(2) ? 1 : -1);
    case 3:
        // Gives fractions of either sign, scaled by powers of ten from -20 to 19.
        return (random.generateDouble() - 0.5) * std::pow(10.0, int(random.bounded(40)) - 20);
    case 4:
        return randomText();
    case 5: {
        QJsonArray array;
        for (int i = int(random.bounded(6)); i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // A repeated random name replaces the earlier member, so an object can end up with fewer
        // members than were drawn.
        for (int i = int(random.bounded(6)); i > 0; --i)
            object.insert(randomText(), randomValue(random, depth + 1));
        return object;
    }
    }
}

} // namespace

TEST(VTLStoredValueTest, ReadsWhatQtReads)
{
    // The number row reaches the edges: -9223372036854775808 is the lowest signed 64-bit integer
    // and 18446744073709551616 is 2^64, one past the unsigned range. The last text uses the
    // delimiter J because it contains a closing parenthesis followed by a quote, which would end a
    // plain raw string.
    const char* texts[] = {
        R"({})",
        R"([])",
        R"( { "a" : [ 1 , -2.5e3 , true , false , null , "x" ] , "b" : { } } )",
        R"({"e":"\" \\ \/ \b \f \n \r \t \u0041 \u00e4 \u20ac \ud83d\ude00 \u0000"})",
        "{\"utf8\":\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
        R"([0, -0, 123456789012, 1.5E+2, 0.1, -9223372036854775808, 18446744073709551616])",
        R"([[[[[[["deep"]]]]]]])",
        R"([1., -.5, -0.e1, 2.E3])",  // forms the platform's reader takes
        R"J({"frame":"{{0, 0.5}, {320, 240}}","color":"rgba(1,2,3,0.50)","___objc_cls_name":"VTLItem"})J",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const VTLStoredDocument document{QByteArray(text)};
        ASSERT_TRUE(document.isValid()) << document.errorString().toStdString();
        EXPECT_EQ(document.root().toJsonValue(), qtParse(text));
    }
    // One rule for a fraction without a leading digit, signed or not.
    const VTLStoredDocument fractions{QByteArray("[.5, -.5, .25e1]")};
    ASSERT_TRUE(fractions.isValid());
    // The expected values are written out instead of taken from qtParse. For the last, .25e1 is
    // 0.25 times 10, so 2.5.
    EXPECT_EQ(fractions.root().toJsonValue(), QJsonValue(QJsonArray{0.5, -0.5, 2.5}));
}

TEST(VTLStoredValueTest, RandomTreesReadBackEqual)
{
    // The seed is fixed, so a failing round comes back on the next run.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 300; ++round) {
        const QJsonValue value = randomValue(random, 0);
        // A document needs an object or array at the top. Objects go in as they are; everything
        // else, arrays included, is wrapped in one more array, and expected below is taken from
        // the wrapped form to match.
        const QJsonDocument wrapped = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(QJsonArray{value});
        // Odd rounds use compact text and even ones indented text, so whitespace between tokens is
        // covered too.
        const QByteArray text = wrapped.toJson(round % 2 ? QJsonDocument::Compact : QJsonDocument::Indented);
        const VTLStoredDocument fromText(text);
        ASSERT_TRUE(fromText.isValid()) << text.toStdString();
        const QJsonValue expected = value.isObject() ? QJsonValue(wrapped.object()) : QJsonValue(wrapped.array());
        EXPECT_EQ(fromText.root().toJsonValue(), expected) << text.toStdString();
        // The same tree handed over without text must give the same value as the parsed one.
        const VTLStoredDocument fromTree(expected);
        EXPECT_EQ(fromTree.root().toJsonValue(), expected);
    }
}

TEST(VTLStoredValueTest, RefusesInvalidText)
{
    // A point needs a digit on at least one side, so [.] and [-.] fail though [1.] and [-.5] are
    // read. 1e999 is refused because it is beyond the range of a double. Text after the top value
    // also fails.
    const char* texts[] = {
        "",          "   ",        "{",          "[1,]",        "{\"a\":1,}",  "{\"a\" 1}",     "{a:1}",
        "[01]",      "[.]",        "[-]",        "[-.]",         "[1e]",        "[tru]",         "[nul]",
        "[\"a]",     "[\"\\x\"]",  "[\"\\u12\"]", "[\"a\nb\"]", "[1] [2]",     "[1e999]",       "{\"a\":1}}",
        "[\"\xC0\xAF\"]",                     // overlong
        "[\"\xED\xA0\x80\"]",                 // an encoded surrogate
        "[\"\xE2\x82\"]",                     // cut short
        "[\"\xF4\x90\x80\x80\"]",             // above U+10FFFF
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const VTLStoredDocument document{QByteArray(text)};
        EXPECT_FALSE(document.isValid());
        // Asking an invalid document for its root is allowed and gives an undefined value.
        EXPECT_TRUE(document.root().isUndefined());
        EXPECT_FALSE(document.errorString().isEmpty());
    }
    // Both texts are balanced, so only the depth decides: 1000 levels are read and 1100 are
    // refused.
    const QByteArray deep = QByteArray(1100, '[') + QByteArray(1100, ']');
    EXPECT_FALSE(VTLStoredDocument(deep).isValid());
    const QByteArray allowed = QByteArray(1000, '[') + QByteArray(1000, ']');
    EXPECT_TRUE(VTLStoredDocument(allowed).isValid());
}

TEST(VTLStoredValueTest, ViewsAnswerWithoutQtTypes)
{
    const VTLStoredDocument document{QByteArray(
        R"({"n":9007199254740993,"d":2.5,"s":"h\u00e9llo","a":[1,"x"],"dup":1,"dup":2,"lone":"\ud800!"})")};
    const VTLStoredValue root = document.root();
    ASSERT_TRUE(root.isObject());
    // Both members named dup are counted, so the size is 7 although there are only six different
    // names.
    EXPECT_EQ(root.size(), 7);
    // Whole numbers keep all 64 bits; too small a number reads as zero.
    EXPECT_TRUE(root.value(u"n").isInteger());
    // This is 2^53 + 1; a detour through a double would give 9007199254740992.
    EXPECT_EQ(root.value(u"n").toInteger(), 9007199254740993LL);
    // Unlike 1e999, a number too close to zero for a double is accepted. A negative zero also
    // passes, since it compares equal to 0.0.
    EXPECT_EQ(VTLStoredDocument(QByteArray("[-1e-400]")).root().at(0).toDouble(), 0.0);
    EXPECT_FALSE(root.value(u"d").isInteger());
    EXPECT_DOUBLE_EQ(root.value(u"d").toDouble(), 2.5);
    EXPECT_TRUE(root.value(u"s").equals(QStringView(u"h\u00e9llo")));
    EXPECT_FALSE(root.value(u"s").isAscii());
    // A string view owns no characters, so the buffer is kept in scope for as long as the view is
    // used.
    VTLStoredStringBuffer buffer;
    EXPECT_EQ(root.value(u"s").toStringView(buffer), QStringLiteral("h\u00e9llo"));
    EXPECT_EQ(root.value(u"a").at(1).toString(), QStringLiteral("x"));
    // The array has two entries; an index past the end gives an undefined value.
    EXPECT_TRUE(root.value(u"a").at(2).isUndefined());
    EXPECT_EQ(root.value(u"dup").toInteger(), 2);  // the last of a repeated name counts
    // An escaped surrogate without its partner becomes U+FFFD and the text after it is kept. The
    // same surrogate as raw UTF-8 bytes makes the whole document invalid, as the refused texts
    // show.
    EXPECT_EQ(root.value(u"lone").toString(), QString(QChar(0xFFFD)) + QLatin1Char('!'));
    EXPECT_TRUE(root.value(u"missing").isUndefined());
    EXPECT_TRUE(root.keyAt(0).equals(QLatin1String("n")));
    // Access by position follows the order in the text: n, d, s, a, so a is at 3.
    EXPECT_EQ(root.valueAt(3), root.value(u"a"));
}

// Cases a fuzz run of the reader against the platform's found: each is what the platform reads,
// or what a stored value needs to survive a round trip.
TEST(VTLStoredValueTest, FuzzFoundCases)
{
    // Out of the signed range: clamped, never wrapped; above it, unsigned numbers stay exact.
    const VTLStoredDocument numbers{QByteArray("[9.25e18, -9.25e18, 1.845e19, 18446744073709551615, -1]")};
    ASSERT_TRUE(numbers.isValid());
    EXPECT_EQ(numbers.root().at(0).toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(numbers.root().at(1).toInteger(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(numbers.root().at(2).toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_TRUE(numbers.root().at(3).isUnsignedInteger());
    EXPECT_EQ(numbers.root().at(3).toUnsignedInteger(), std::numeric_limits<quint64>::max());
    EXPECT_FALSE(numbers.root().at(4).isUnsignedInteger());

    // A leading U+FEFF is a character of the string, escaped or not.
    const VTLStoredDocument bom{QByteArray("[\"\\ufeffTitle\", \"\xEF\xBB\xBFTitle\"]")};
    ASSERT_TRUE(bom.isValid());
    EXPECT_EQ(bom.root().at(0).toString(), QChar(0xFEFF) + QStringLiteral("Title"));
    EXPECT_EQ(bom.root().at(1).toString(), QChar(0xFEFF) + QStringLiteral("Title"));
    // Two marks in a row show that not even one is dropped, and the first string has nothing else
    // in it.
    const VTLStoredDocument marks{QByteArray("[\"\\ufeff\\ufeff\", \"\xEF\xBB\xBF\xEF\xBB\xBFx\"]")};
    ASSERT_TRUE(marks.isValid());
    EXPECT_EQ(marks.root().at(0).toString(), QString(2, QChar(0xFEFF)));
    EXPECT_EQ(marks.root().at(1).toString(), QString(2, QChar(0xFEFF)) + QLatin1Char('x'));

    // A byte order mark before the document is read past, as the platform does.
    const QByteArray marked("\xEF\xBB\xBF{\"a\":[1]}");
    const VTLStoredDocument document{marked};
    ASSERT_TRUE(document.isValid()) << document.errorString().toStdString();
    // Qt gets the marked bytes directly, because qtParse would put a bracket before the mark and
    // it would no longer lead the text.
    EXPECT_EQ(document.root().toJsonValue(), QJsonValue(QJsonDocument::fromJson(marked).object()));

    // A tree that holds a whole number as a 64-bit integer gives the same as its text.
    const QJsonObject tree = QJsonDocument::fromJson("{\"n\":9007199254740993}").object();
    EXPECT_EQ(VTLStoredDocument(tree).root().value(u"n").toInteger(), 9007199254740993LL);

    // Empty strings compare without touching their (absent) bytes.
    const VTLStoredDocument empty{QByteArray("[\"\"]")};
    EXPECT_TRUE(empty.root().at(0).equals(QLatin1String()));
    EXPECT_TRUE(empty.root().at(0).equals(QStringView()));
}

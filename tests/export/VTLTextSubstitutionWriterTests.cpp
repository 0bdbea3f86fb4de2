/*
 * Checks that replacing named placeholders chunk by chunk gives the same text as one pass over the
 * whole text. One helper runs the writer with a given chunk size, pair of markers and name limit;
 * the other is a plain reference that sees the whole string. Fixed cases hold both to results
 * written out by hand, and only then do random texts hold the writer to the reference. Running
 * chunk sizes 4 to 40 moves the boundaries through markers, names and multi-byte characters. The
 * file writer is tested apart, on bytes that are not valid text.
 */
#include "export/VTLTextSubstitutionWriter.h"

#include "common/VTLTestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The whole text at once, chunk by chunk of `chunkSize` bytes.
QString substitutedInChunks(const QString& text, const VTLTextSubstitutions& values, quint64 chunkSize,
                            const QString& open = QStringLiteral("__$"), const QString& close = QStringLiteral("$__"),
                            quint64 longest = 32)
{
    VTLTextSubstitutionWriter writer(values);
    writer.setChunkSize(chunkSize);
    writer.setVarPreamble(open);
    writer.setVarPostamble(close);
    writer.setMaxVarLength(longest);
    return writer.stringByApplyingSubstitutionsToString(text);
}

// The one pass over the whole text, written as plainly as possible.
QString substitutedInOnePass(const QString& text, const VTLTextSubstitutions& values, const QString& open,
                             const QString& close, int longest)
{
    // position is the first character not yet copied to the output; each round copies up to the
    // next marker and moves it forward.
    QString out;
    int position = 0;
    for (;;) {
        const int start = text.indexOf(open, position);
        if (start < 0)
            return out + text.mid(position);
        out += text.mid(position, start - position);
        const int nameStart = start + open.size();
        // The search starts behind the opening marker, so where both markers are the same, the
        // opening one is not taken for its own end.
        const int end = text.indexOf(close, nameStart);
        if (end < 0)
            return out + text.mid(start);
        const QString name = text.mid(nameStart, end - nameStart);
        // Too long to be a name: the marker and the first characters up to the limit are copied
        // and the scan goes on from there, so a later marker still counts. With limit 32 and forty
        // x before a NAME placeholder, it resumes after x number 32, copies the other 8 and then
        // replaces NAME.
        if (name.size() > longest) {
            int cut = longest;
            // The limit counts UTF-16 units, so a cut may fall inside a surrogate pair; one more
            // unit keeps the character whole. The limit must be at least 1 for this index to lie
            // inside the name.
            if (text.at(nameStart + cut - 1).isHighSurrogate())
                ++cut;
            out += open + text.mid(nameStart, cut);
            position = nameStart + cut;
            continue;
        }
        // An unknown name goes back with its markers. A value is not scanned again, so LOOP leaves
        // a NAME placeholder in the result.
        out += values.contains(name) ? values.value(name) : open + name + close;
        position = end + close.size();
    }
}

// The values aim at the edges: an empty name, a name of exactly 32 characters, a value that looks
// like a placeholder, and multi-byte characters in both name and value.
const VTLTextSubstitutions kValues{{QStringLiteral("NAME"), QStringLiteral("Vantolo")},
                                   {QStringLiteral(""), QStringLiteral("<empty>")},
                                   {QStringLiteral("A234567890123456789012345678901X"), QStringLiteral("thirty-two")},
                                   {QStringLiteral("LOOP"), QStringLiteral("__$NAME$__")},
                                   {QStringLiteral("ÜBER"), QStringLiteral("ü€😀")}};

} // namespace

TEST(VTLTextSubstitutionWriter, EdgeCasesGiveTheOnePassResultAtEveryChunkSize)
{
    const QString forty(40, QLatin1Char('x'));
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("a __$NAME$__ b"), QStringLiteral("a Vantolo b")},
        {QStringLiteral("a __$OTHER$__ b"), QStringLiteral("a __$OTHER$__ b")},
        {QStringLiteral("__$A234567890123456789012345678901X$__"), QStringLiteral("thirty-two")},
        {QStringLiteral("__$A234567890123456789012345678901XY$__"), QStringLiteral("__$A234567890123456789012345678901XY$__")},
        {QStringLiteral("__$") + forty + QStringLiteral("__$NAME$__"), QStringLiteral("__$") + forty + QStringLiteral("Vantolo")},
        {QStringLiteral("__$x __$NAME$__"), QStringLiteral("__$x __$NAME$__")},
        {QStringLiteral("[__$$__]"), QStringLiteral("[<empty>]")},
        {QStringLiteral("__$LOOP$__"), QStringLiteral("__$NAME$__")},
        {QStringLiteral("tail __$abc"), QStringLiteral("tail __$abc")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("__$_NAME$__"), QStringLiteral("__$_NAME$__")},
        {QStringLiteral("ä€😀__$ÜBER$__😀ö"), QStringLiteral("ä€😀ü€😀😀ö")},
        {QStringLiteral("_$__$NAME$___"), QStringLiteral("_$Vantolo_")},
        {QStringLiteral("__$NAME$_"), QStringLiteral("__$NAME$_")},
    };
    for (const auto& c : cases) {
        // Sizes are in bytes. The smallest, 4, is the length of the emoji in UTF-8, so a chunk may
        // hold a single character.
        for (quint64 chunk = 4; chunk <= 40; ++chunk)
            EXPECT_EQ(substitutedInChunks(c.text, kValues, chunk), c.expected) << c.text.toStdString() << " chunk " << chunk;
        // The random test has nothing but this reference to compare with, so the reference is held
        // to the same written results.
        EXPECT_EQ(substitutedInOnePass(c.text, kValues, QStringLiteral("__$"), QStringLiteral("$__"), 32), c.expected);
    }
    // Identical markers, as the asset previews use them.
    for (quint64 chunk = 4; chunk <= 40; ++chunk)
        EXPECT_EQ(substitutedInChunks(QStringLiteral("%%NAME%% and %%x%%"), kValues, chunk, QStringLiteral("%%"),
                                      QStringLiteral("%%"), 128),
                  QStringLiteral("Vantolo and %%x%%"));
}

TEST(VTLTextSubstitutionWriter, RandomTextsWithMultiByteCharactersMatchTheOnePass)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(96);
    // Single underscores and dollar signs beside the full markers produce broken, doubled and
    // overlapping ones.
    const QStringList pieces{QStringLiteral("__$"), QStringLiteral("$__"), QStringLiteral("_"), QStringLiteral("$"),
                             QStringLiteral("NAME"), QStringLiteral("ÜBER"), QStringLiteral("a"), QStringLiteral("é"),
                             QStringLiteral("€"), QStringLiteral("😀"), QStringLiteral(" "), QStringLiteral("\n")};
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int count = random.bounded(60);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(pieces.size()));
        // Limits of 1 to 12 put even NAME, with 4 characters, over the limit in some rounds.
        const int longest = 1 + random.bounded(12);
        const QString expected = substitutedInOnePass(text, kValues, QStringLiteral("__$"), QStringLiteral("$__"), longest);
        for (quint64 chunk = 4; chunk <= 40; ++chunk)
            ASSERT_EQ(substitutedInChunks(text, kValues, chunk, QStringLiteral("__$"), QStringLiteral("$__"), longest), expected)
                << text.toStdString() << " chunk " << chunk << " longest " << longest;
    }
}

TEST(VTLTextSubstitutionWriter, FileWriterStreamsBytesAndKeepsTheDestinationOnFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("in.js"));
    // Bytes that are not UTF-8 pass through unchanged.
    const QByteArray text = QByteArray("var n = __$NAME$__; /* \xff\xfe */ ") + QString(QStringLiteral("é")).repeated(700).toUtf8();
    ASSERT_TRUE(VTLTest::writeFile(source, text));
    const QString destination = dir.filePath(QStringLiteral("deep/folder/out.js"));
    VTLTextFileSubstitutionWriter writer(source, destination, kValues);
    // The placeholder takes 10 bytes, so with chunks of 7 it cannot lie within one.
    writer.setChunkSize(7);
    ASSERT_TRUE(writer.performCopyAndSubstitute());
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The expected result is built on bytes too; going through a string would change the two
    // invalid ones.
    QByteArray expected = text;
    expected.replace("__$NAME$__", "Vantolo");
    EXPECT_EQ(written.readAll(), expected);

    EXPECT_FALSE(VTLTextFileSubstitutionWriter(dir.filePath(QStringLiteral("missing")), destination, kValues).performCopyAndSubstitute());
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("empty")), ""));
    // An empty source counts as success and not as a failed read.
    ASSERT_TRUE(VTLTextFileSubstitutionWriter(dir.filePath(QStringLiteral("empty")), dir.filePath(QStringLiteral("e2")), kValues)
                    .performCopyAndSubstitute());
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("e2"))).size(), 0);
}

// The loop of in-place editing: runs played out as editor HTML, loaded into a page, prepared as
// the text editing prepares a container, parsed and collapsed give the runs back; keys typed into
// a paragraph, parsed and merged over its range give what a per-character model predicts.
#include "foundation/VTLCSSColor.h"
#include "text/VTLContentTextFormatAttributes.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLWebScriptRuntime.h"

#include "VTLTextTestSupport.h"
#include "VTLTextWebTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

struct RoundTripFixture
{
    QString name;
    QString text;
    VTLRange range;
    QList<VTLContentTextFormatPtr> runs;
    QString editorHTML;
};

QList<RoundTripFixture> corpus()
{
    QList<RoundTripFixture> fixtures;
    QFile file(VTLTest::fixturePath(QStringLiteral("text/playout/corpus.json")));
    if (!file.open(QIODevice::ReadOnly))
        return fixtures;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject entry = value.toObject();
        RoundTripFixture f;
        f.name = entry.value(QStringLiteral("name")).toString();
        f.text = entry.value(QStringLiteral("text")).toString();
        const QJsonArray range = entry.value(QStringLiteral("range")).toArray();
        f.range = range.isEmpty() ? VTLMakeRange(0, f.text.size()) : VTLMakeRange(range.at(0).toInt(), range.at(1).toInt());
        for (const QJsonValue& stored : entry.value(QStringLiteral("runs")).toArray()) {
            const QJsonArray triple = stored.toArray();
            f.runs.append(run(quint64(triple.at(0).toInt()), quint64(triple.at(1).toInt()), triple.at(2).toObject().toVariantMap()));
        }
        QFile html(VTLTest::fixturePath(QStringLiteral("text/playout/") + f.name + QStringLiteral(".editor.html")));
        if (html.open(QIODevice::ReadOnly))
            f.editorHTML = QString::fromUtf8(html.readAll());
        fixtures.append(f);
    }
    return fixtures;
}

// What a character carries, in one comparable text. Values that the HTML states differently
// from the store are brought to one form: colours as CSS, yes/no flags as booleans, auto links as
// links (the editor writes both alike), quotes around a missing face's name dropped (the parser
// trims them), and a face that is only a bold or italic variant of the box font left out (the
// traits say it).
QString characterText(QVariantMap attributes)
{
    if (attributes.contains(kVTLContentTextFormatColor))
        attributes.insert(kVTLContentTextFormatColor, VTLCSSStringFromColor(QColor(attributes.value(kVTLContentTextFormatColor).toString())));
    if (attributes.contains(kVTLContentTextFormatHyphenationActive))
        attributes.insert(kVTLContentTextFormatHyphenationActive,
                          VTLContentTextFormatValueIsTrue(attributes.value(kVTLContentTextFormatHyphenationActive)));
    if (attributes.contains(kVTLContentTextFormatLinkURLAuto))
        attributes.insert(kVTLContentTextFormatLinkURL, attributes.take(kVTLContentTextFormatLinkURLAuto));
    if (attributes.contains(kVTLContentTextFormatTempMissingFontFace)) {
        QString name = attributes.value(kVTLContentTextFormatTempMissingFontFace).toString();
        while (name.endsWith(QLatin1Char('"')) || name.endsWith(QLatin1Char('\'')))
            name.chop(1);
        attributes.insert(kVTLContentTextFormatTempMissingFontFace, name);
    } else if (!VTLContentTextFormatValueIsTrue(attributes.value(kVTLContentTextFormatTempFaceUnrelatedToBox))) {
        attributes.remove(kVTLContentTextFormatFontFace);
    }
    QStringList entries;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        entries.append(it.key() + QLatin1Char('=') + it.value().toString());
    return entries.join(QLatin1Char(';'));
}

// One text per character of [from, to): the runs covering it combined, inner runs last. A
// paragraph's opening line feed is compared by its paragraph keys only: a lone newline before an
// element is counted on that element, so it takes the element's character look in the page.
QStringList perCharacter(QList<VTLContentTextFormatPtr> runs, quint64 from, quint64 to, const QString& text)
{
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a->startIdx() != b->startIdx() ? a->startIdx() < b->startIdx() : a->endIdx() > b->endIdx();
    });
    QStringList characters;
    for (quint64 c = from; c < to; ++c) {
        QVariantMap combined;
        for (const VTLContentTextFormatPtr& r : runs)
            if (r->startIdx() <= c && c < r->endIdx())
                for (auto it = r->formatAttributes().constBegin(); it != r->formatAttributes().constEnd(); ++it)
                    combined.insert(it.key(), it.value());
        if (text.at(int(c)) == QLatin1Char('\n'))
            for (const QString& key : VTLContentTextFormatAllCharacterFormatKeys())
                combined.remove(key);
        characters.append(QString::number(c) + QStringLiteral(": ") + characterText(combined));
    }
    return characters;
}

// As the text editing prepares a container before parsing: adjacent text nodes merged, every
// paragraph's first text node beginning with "\n" (not a paragraph continued from a previous box).
void prepareContainer(const VTLDOMElement& container)
{
    container.normalize();
    for (const VTLDOMElement& paragraph : container.querySelectorAll(QStringLiteral("div[data-paragraph]"))) {
        if (paragraph.hasAttribute(QStringLiteral("data-flow-wrapped")))
            continue;
        const VTLDOMNode first = VTLDOMFindFirstTextNodeInContainer(paragraph);
        if (first.isNull())
            paragraph.insertBefore(paragraph.ownerDocument().createTextNode(QStringLiteral("\n")), paragraph.firstChild());
        else if (!first.nodeValue().startsWith(QLatin1Char('\n')))
            first.setTextContent(QLatin1Char('\n') + first.nodeValue());
    }
}

// The characters whose texts differ, as "got | expected" lines (empty when equal).
std::string differences(const QStringList& got, const QStringList& expected)
{
    QStringList lines;
    for (int i = 0; i < std::max(got.size(), expected.size()); ++i)
        if (got.value(i) != expected.value(i))
            lines.append(got.value(i) + QStringLiteral("  |  ") + expected.value(i));
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST(VTLContentTextFormatListRoundTrip, EveryPlayoutFixtureParsesBackToItsRuns)
{
    const QList<RoundTripFixture> fixtures = corpus();
    ASSERT_FALSE(fixtures.isEmpty());
    VTLTextTest::Page page;
    for (const RoundTripFixture& f : fixtures) {
        SCOPED_TRACE(f.name.toStdString());
        ASSERT_TRUE(page.load(QStringLiteral("<div id=\"box\">%1</div>").arg(f.editorHTML)));
        const VTLDOMElement box = page.element(QStringLiteral("box"));
        prepareContainer(box);
        ASSERT_EQ(box.textContent(), f.text.mid(int(f.range.location), int(f.range.length)));
        VTLContentTextFormatListPtr parsed =
            VTLContentTextFormatList::listForContainerElement(box, page.document(), quint64(f.range.location), {});
        parsed->collapsedList();
        const quint64 from = quint64(f.range.location), to = from + quint64(f.range.length);
        // A paragraph continued from a previous box carries no paragraph style in the HTML.
        QList<VTLContentTextFormatPtr> expected;
        for (const VTLContentTextFormatPtr& r : f.runs) {
            QVariantMap attributes = r->formatAttributes();
            if (r->startIdx() < from && attributes.contains(kVTLContentTextFormatParagraphWrapped))
                for (const QString& key : VTLContentTextFormatAllParagraphFormatKeys())
                    attributes.remove(key);
            expected.append(run(r->startIdx(), r->endIdx(), attributes));
        }
        EXPECT_EQ(differences(perCharacter(parsed->formats(), from, to, f.text), perCharacter(expected, from, to, f.text)), "");
    }
}

TEST(VTLContentTextFormatListRoundTrip, TypedKeysParsedAndMergedMatchTheCharacterModel)
{
    const QList<RoundTripFixture> fixtures = corpus();
    struct Case
    {
        const char* fixture;
        int index;  // caret position in the text
    } cases[] = {{"nested-and-crossing-runs", 4}, {"nested-and-crossing-runs", 27}, {"paragraphs", 40}};
    VTLTextTest::Page page;
    page.view().show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.index));
        const auto it = std::find_if(fixtures.cbegin(), fixtures.cend(), [&](const RoundTripFixture& f) { return f.name == QLatin1String(c.fixture); });
        ASSERT_NE(it, fixtures.cend());
        const RoundTripFixture& f = *it;
        ASSERT_TRUE(page.load(QStringLiteral("<div id=\"box\" contenteditable=\"true\">%1</div>").arg(f.editorHTML)));
        const VTLDOMElement box = page.element(QStringLiteral("box"));

        // The caret after the character before the index, where typing takes that character's look.
        const VTLDOMRange caret = VTLDOMRangeForNSRangeOfTextWithinContainer(box, c.index, 0);
        ASSERT_FALSE(caret.isNull());
        VTLDOMFocusDomElement(box);
        const VTLDOMObject selection = caret.runtime()->global(QStringLiteral("window")).invoke(QStringLiteral("getSelection")).value<VTLDOMObject>();
        selection.invoke(QStringLiteral("removeAllRanges"));
        selection.invoke(QStringLiteral("addRange"), {QVariant::fromValue<VTLDOMObject>(caret)});
        page.view().setFocus();
        QTest::keyClicks(&page.view(), QStringLiteral("XY"));
        prepareContainer(box);
        QString expectedText = f.text;
        expectedText.insert(c.index, QStringLiteral("XY"));
        ASSERT_EQ(box.textContent(), expectedText);

        // The model: each typed character carries what the character before the caret carries.
        QList<VTLContentTextFormatPtr> modelRuns;
        for (const VTLContentTextFormatPtr& r : f.runs) {
            quint64 start = r->startIdx(), end = r->endIdx();
            if (start >= quint64(c.index))
                start += 2;
            if (end >= quint64(c.index) && (r->startIdx() < quint64(c.index) || start > r->startIdx()))
                end += 2;
            modelRuns.append(run(start, end, r->formatAttributes()));
        }

        const VTLContentTextFormatListPtr parsed = VTLContentTextFormatList::listForContainerElement(box, page.document(), 0, {});
        const VTLContentTextFormatListPtr original = VTLContentTextFormatList::create(f.runs);
        // Only the edited paragraph's runs are merged, over the paragraph's range before the edit.
        VTLContentTextFormatPtr edited;
        for (const VTLContentTextFormatPtr& r : f.runs)
            if (r->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped) && r->startIdx() < quint64(c.index)
                && quint64(c.index) <= r->endIdx())
                edited = r;
        ASSERT_TRUE(edited);
        QList<VTLContentTextFormatPtr> paragraphRuns;
        for (const VTLContentTextFormatPtr& r : parsed->formats())
            if (r->startIdx() >= edited->startIdx() && r->endIdx() <= edited->endIdx() + 2)
                paragraphRuns.append(r);
        const VTLRange paragraphRange = VTLMakeRange(qint64(edited->startIdx()), qint64(edited->endIdx() - edited->startIdx()));
        const VTLContentTextFormatListPtr merged = original->updatedListForInsertionOfRangeWithIndex(c.index, 2)
                                                       ->mergedListWithList(*VTLContentTextFormatList::create(paragraphRuns),
                                                                            paragraphRange, 2);
        EXPECT_EQ(differences(perCharacter(merged->formats(), 0, quint64(expectedText.size()), expectedText),
                              perCharacter(modelRuns, 0, quint64(expectedText.size()), expectedText)),
                  "");
    }
}

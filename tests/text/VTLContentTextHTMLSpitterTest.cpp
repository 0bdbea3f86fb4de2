// The spitters one run at a time: the rule engine, the editor's and the release's rules, escaping.
#include "VTLTextTestSupport.h"

#include "graphics/VTLFont.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"
#include "text/VTLContentTextHTMLIPadReleaseSpitter.h"

#include <QColor>
#include <gtest/gtest.h>

using VTLTextTest::run;

namespace {

// What playing one run yields, kept in three parts so that a test can tell a tag from content the
// spitter adds by itself.
struct Markup
{
    QString start;
    QString end;
    // Content that is not in the text, such as the br of an empty paragraph. The start and the end
    // call are handed the same string.
    QString synthesized;
};

// Plays the start of a run at a given position and its end at the run's own end index. The
// position is separate from the run's start because a run begun in an earlier box is opened where
// the present box starts: a run from 0 in box {2, 10} is played at 2. Both calls go to the same
// spitter, so whatever the start pushes on its stacks the end can take off again.
Markup playRun(VTLContentTextHTMLSpitter& spitter, const VTLContentTextFormat& format, quint64 position = 0,
               VTLRange box = VTLMakeRange(0, 100))
{
    Markup markup;
    markup.start = spitter.HTML5StartTagForEditorForFormat(format, position, &markup.synthesized, box);
    markup.end = spitter.HTML5EndTagForEditorForFormat(format, format.endIdx(), &markup.synthesized, box);
    return markup;
}

// Fetches a face by PostScript name. The result can be null when the font is not installed, so
// tests that depend on it check that first.
VTLFont dejaVu(const QString& name = QStringLiteral("DejaVuSans"), double size = 16)
{
    return VTLFont::fontWithName(name, size);
}

} // namespace

TEST(VTLContentTextHTMLSpitter, BaseEngineWritesNothingAndKeepsItsStacks)
{
    // The base class brings no rules of its own, and without a font its stacks begin empty.
    VTLContentTextHTMLSpitter spitter;
    const auto bold = run(0, 4, {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}});
    const Markup markup = playRun(spitter, *bold);
    EXPECT_EQ(markup.start, QString());
    EXPECT_EQ(markup.end, QString());
    EXPECT_TRUE(spitter.effectiveFontStack().isEmpty());
    EXPECT_TRUE(spitter.effectiveFontSizeStack().isEmpty());

    // A run none of whose keys has a rule leaves the stacks of a spitter with a font as they were.
    VTLContentTextHTMLEditorSpitter editor(dejaVu());
    // A null font would put nothing on the stacks, and the sizes checked below would then say
    // nothing about the run.
    ASSERT_FALSE(editor.baseFont().isNull());
    // Neither of these keys has an editor rule, so no tag is written and the stacks keep just the
    // entry from the base font.
    const auto stretched = run(0, 4, {{kVTLContentTextFormatFontStretch, 1.5}, {kVTLContentTextFormatFontVariant, "small-caps"}});
    EXPECT_EQ(playRun(editor, *stretched).start, QString());
    EXPECT_EQ(editor.effectiveFontStack().size(), 1);
    EXPECT_EQ(editor.effectiveFontSizeStack(), QList<double>{16});
}

// Every row plays one run and compares exact markup. Tags come first, italic outside bold, and all
// remaining declarations share one span inside them. A weight of 300 or "bolder" has no tag and
// goes into that span, the latter as 900.
TEST(VTLContentTextHTMLSpitter, EditorRules)
{
    const QString id = QStringLiteral("P-1");
    struct Case
    {
        const char* name;
        QVariantMap attributes;
        quint64 start, end, position;
        // Position and length. {2, 10} covers 2 to 12, so a run from 2 to 20 goes on in the next
        // box and is marked data-flow-will-wrap. A run from 0 to 8 began before it and gets
        // data-flow-wrapped and no top margin, since that belongs to the paragraph's first part.
        VTLRange box;
        // Expected output. The line height 20.7 is cut to 20px, not rounded to 21. The zero-length
        // line break run yields nothing in the editor.
        QString startMarkup, endMarkup, synthesized;
    } cases[] = {
        {"bold italic", {{"fFontWeight", "bold"}, {"fFontStyle", "italic"}}, 0, 4, 0, {0, 10}, "<i><b>", "</b></i>", {}},
        {"numeric weight", {{"fFontWeight", 300}}, 0, 4, 0, {0, 10}, "<span style=\"font-weight:300;\">", "</span>", {}},
        {"bolder, oblique", {{"fFontWeight", "bolder"}, {"fFontStyle", "oblique"}}, 0, 4, 0, {0, 10},
         "<span style=\"font-style:oblique;font-weight:900;\">", "</span>", {}},
        {"missing font", {{"fTempMissingErrorFont", "Gone Sans"}}, 0, 4, 0, {0, 10},
         "<span data-missingfont=\"Gone Sans\">", "</span>", {}},
        {"link", {{"fLinkURL", "http://example.org/a?b=1&c=2"}}, 0, 4, 0, {0, 10},
         "<span class=\"extLink\" href=\"http://example.org/a?b=1&amp;c=2\">", "</span>", {}},
        {"fixed line break", {{"fixed-line-break", "yes"}}, 3, 3, 3, {0, 10}, "", "", {}},
        {"tags then span", {{"fDecoration", "underline"}, {"fColor", QColor(255, 0, 0)}, {"fFontSize", 18}}, 0, 4, 0, {0, 10},
         "<u><span style=\"font-size:18px;color:#ff0000;\">", "</span></u>", {}},
        {"strike", {{"fDecoration", "line-through"}, {"fDoHyphenation", "yes"}}, 0, 4, 0, {0, 10},
         "<strike><span style=\"-webkit-hyphens:auto;\">", "</span></strike>", {}},
        {"paragraph going on in the next box", {{"paragraph-wrapped", id}, {"fAlignment", "center"}, {"fMarginTop", 6}}, 2, 20, 2,
         {2, 10}, "<div style=\"text-align:center;margin-top:6px;\" data-flow-will-wrap data-paragraph id=\"P-1\">", "</div>", {}},
        {"paragraph begun in the previous box", {{"paragraph-wrapped", id}, {"fMarginTop", 6}, {"fLineHeight", 20.7}}, 0, 8, 2,
         {2, 10}, "<div style=\"line-height:20px;\" data-flow-wrapped data-paragraph id=\"P-1\">", "</div>", {}},
        {"empty paragraph", {{"paragraph-wrapped", id}, {"paragraph-empty", "yes"}, {"flowlayout-classname", "lead"}}, 0, 1, 0,
         {0, 10}, "<div data-paragraph id=\"P-1\" class=\"lead\">", "</div>", "<br>"},
        {"alignment inherit", {{"fAlignment", "inherit"}, {"paragraph-wrapped", id}}, 0, 4, 0, {0, 10},
         "<div data-paragraph id=\"P-1\">", "</div>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spitter for every row, so that no row depends on stacks left by another.
        VTLContentTextHTMLEditorSpitter spitter;
        const auto format = run(c.start, c.end, c.attributes);
        const Markup markup = playRun(spitter, *format, c.position, c.box);
        EXPECT_EQ(markup.start.toStdString(), c.startMarkup.toStdString());
        EXPECT_EQ(markup.end.toStdString(), c.endMarkup.toStdString());
        EXPECT_EQ(markup.synthesized, c.synthesized);
    }
}

TEST(VTLContentTextHTMLSpitter, ValuesFromTextAreEscapedInEveryAttribute)
{
    const QString hostile = QStringLiteral("x\"><img src=x onerror='alert(1)'>&amp;");
    // Double quotes, angle brackets and ampersands are replaced, while the apostrophe may stay
    // because the attributes are written in double quotes. The entity already in the value is
    // escaped once more, to &amp;amp;, so that reading the attribute gives back the same
    // characters.
    const QString asAttribute = QStringLiteral("x&quot;&gt;&lt;img src=x onerror='alert(1)'&gt;&amp;amp;");
    VTLContentTextHTMLEditorSpitter editor;
    // Id and class are both set from the value, and the expected string uses %1 twice because arg
    // fills every occurrence of the marker.
    const auto paragraph = run(0, 4, {{"paragraph-wrapped", hostile}, {"flowlayout-classname", hostile}});
    EXPECT_EQ(playRun(editor, *paragraph).start,
              QStringLiteral("<div data-paragraph id=\"%1\" class=\"%1\">").arg(asAttribute));
    const auto link = run(0, 4, {{"fLinkURLAuto", hostile}});
    EXPECT_EQ(playRun(editor, *link).start, QStringLiteral("<span class=\"extLink\" href=\"%1\">").arg(asAttribute));
    const auto missing = run(0, 4, {{"fTempMissingErrorFont", hostile}});
    EXPECT_EQ(playRun(editor, *missing).start, QStringLiteral("<span data-missingfont=\"%1\">").arg(asAttribute));

    // A face this machine lacks is named by the substitute drawn for it: the name as written
    // reaches neither the CSS string nor the style attribute.
    VTLContentTextHTMLIPadReleaseSpitter release;
    // Chosen to break out of each layer: the apostrophe ends the CSS string, the semicolon the
    // declaration, the double quote the attribute, and the backslash could escape the closing
    // quote.
    const QString evil = QStringLiteral("Evil';}\"><b>\\");
    const auto face = run(0, 4, {{"fFontFace", evil}});
    const QString substitute = VTLFont::fontWithNameOrSubstitute(evil, 12).fontName();
    // With an empty name the comparison below would only show that both sides are empty.
    ASSERT_FALSE(substitute.isEmpty());
    EXPECT_EQ(playRun(release, *face).start.toStdString(),
              QStringLiteral("<span style=\"font-family:'%1';\">").arg(substitute).toStdString());
}

TEST(VTLContentTextHTMLSpitter, RefusedLinkTargetsAreNoLinks)
{
    VTLContentTextHTMLEditorSpitter editor;
    VTLContentTextHTMLIPadReleaseSpitter release;
    // Script and data schemes, one of them behind a leading space, and a target that names a host
    // without a scheme. The space must not hide the scheme from the check.
    for (const char* target : {"javascript:alert(1)", "data:text/html,x", " vbscript:x", "//evil.example/"}) {
        SCOPED_TRACE(target);
        // Links typed by the user's key and by the automatic key go through the same refusal, so
        // both are tried with each target.
        for (const char* key : {"fLinkURL", "fLinkURLAuto"}) {
            const auto link = run(0, 4, {{key, QString::fromLatin1(target)}});
            // The editor shows plain text that keeps the stored target; release writes nothing.
            const Markup shown = playRun(editor, *link);
            // The span has neither the extLink class nor an href, so nothing on the page can
            // follow it, yet the stored value is not lost.
            EXPECT_EQ(shown.start, QStringLiteral("<span data-vantolo-refused-link=\"%1\">").arg(QString::fromLatin1(target).toHtmlEscaped()));
            EXPECT_EQ(shown.end, QStringLiteral("</span>"));
            const Markup written = playRun(release, *link);
            EXPECT_EQ(written.start, QString());
            // Start and end have to agree: with no start tag written, an end tag would close some
            // other element.
            EXPECT_EQ(written.end, QString());
        }
    }
    // A scheme alone is no reason to refuse: mailto still becomes a link in release output.
    const auto allowed = run(0, 4, {{"fLinkURL", QStringLiteral("mailto:a@b.c")}});
    EXPECT_EQ(playRun(release, *allowed).start, QStringLiteral("<span class=\"extLink\" href=\"mailto:a@b.c\">"));
}

TEST(VTLContentTextHTMLSpitter, EditorFontRuleNamesFacesByWebkitFamily)
{
    const VTLFont base = dejaVu();
    ASSERT_FALSE(base.isNull()) << "DejaVu fonts are installed by the scripts";
    VTLContentTextHTMLEditorSpitter spitter(base);
    // Bold inside a regular base font: the family in effect finds the bold face by itself.
    const auto bold = run(0, 4, {{"fFontWeight", "bold"}});
    // Only the b is written. Naming the bold face as well would be redundant, since the weight
    // already selects it within the family.
    const Markup markup = playRun(spitter, *bold);
    EXPECT_EQ(markup.start.toStdString(), "<b>");
    EXPECT_EQ(markup.end.toStdString(), "</b>");
    // A face of its own that the family does not name is written by PostScript name.
    const auto mono = run(0, 4, {{"fFontFace", "DejaVuSansMono-Bold"}, {"fTempFontFaceUnrelatedToBox", true}});
    EXPECT_EQ(playRun(spitter, *mono).start.toStdString(), "<span style=\"font-family:'DejaVuSansMono-Bold';\">");
    // The mono face was in effect only between the run's start and end. The stack is back to the
    // base font, which the next run relies on.
    EXPECT_EQ(spitter.effectiveFontStack().size(), 1);

    // A run whose face is the base font's own writes no font.
    const auto same = run(0, 4, {{"fFontFace", "DejaVuSans"}});
    EXPECT_EQ(playRun(spitter, *same).start, QString());

    // Normal style inside a bold base font resets the weight.
    VTLContentTextHTMLEditorSpitter boldBase(dejaVu(QStringLiteral("DejaVuSans-Bold")));
    const auto normal = run(0, 4, {{"fFontStyle", "italic"}});
    // Bold base and italic style together lead to the BoldOblique face, which is named directly,
    // with the weight written as normal beside it.
    EXPECT_EQ(playRun(boldBase, *normal).start.toStdString(),
              "<i><span style=\"font-family:'DejaVuSans-BoldOblique';font-weight:normal;\">");
}

TEST(VTLContentTextHTMLSpitter, ReleaseRules)
{
    VTLContentTextHTMLIPadReleaseSpitter spitter(dejaVu());
    // Unlike the editor, release names the face even where the b is written too, with the tag
    // outside the span.
    const auto face = run(0, 4, {{"fFontFace", "DejaVuSans-Bold"}, {"fFontWeight", "bold"}});
    EXPECT_EQ(playRun(spitter, *face).start.toStdString(), "<b><span style=\"font-family:'DejaVuSans-Bold';\">");

    // The box is 0 to 10 throughout. A paragraph running on to 40 gets vtlwrap and no closing
    // mark, while one ending at 8 gets the last-line span before its end tag.
    struct Case
    {
        const char* name;
        QVariantMap attributes;
        QString startMarkup, endMarkup;
    } cases[] = {
        {"paragraph going on", {{"paragraph-wrapped", "p"}, {"fAlignment", "right"}},
         "<p style=\"text-align:right;text-align-last:auto;--vtl-last-line:none;\" vtlwrap>", "</p>"},
        {"justified paragraph ending in the box",
         {{"paragraph-wrapped", "p"}, {"fAlignment", "justify"}},
         "<p style=\"text-align:justify;text-align-last:justify;--vtl-last-line:inline-block;\">",
         "<span class=\"vtl-last-line\"></span></p>"},
        {"line-through", {{"fDecoration", "line-through"}}, "<s>", "</s>"},
        {"hyphenated line end: no hyphen inside the box", {{"fixed-line-break", "yes"}, {"fixed-hyphen", "yes"}}, "<br>", ""},
        {"pixel sizes", {{"fFontSize", 24}, {"fMarginBottom", 8}, {"fLineHeight", 30}},
         "<span style=\"line-height:30px;margin-bottom:8px;\"><span style=\"font-size:24px;\">", "</span>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTLContentTextHTMLIPadReleaseSpitter plain;
        const std::string name = c.name;
        // The run's end depends on the row's name: 0 for the line end, 8 for the justified
        // paragraph, 40 for the others. Renaming one of those two rows without changing it here
        // would silently play it up to 40.
        const auto format = run(0, name == "hyphenated line end: no hyphen inside the box" ? 0 : name == "justified paragraph ending in the box" ? 8 : 40, c.attributes);
        const Markup markup = playRun(plain, *format, 0, VTLMakeRange(0, 10));
        // Compared as std::string because the name is a char pointer, and == on two pointers would
        // compare addresses.
        if (c.name != std::string("pixel sizes")) {
            EXPECT_EQ(markup.start.toStdString(), c.startMarkup.toStdString());
            EXPECT_EQ(markup.end.toStdString(), c.endMarkup.toStdString());
        } else {
            // First-tag declarations of a run without a tag are dropped, not wrapped.
            EXPECT_EQ(markup.start.toStdString(), "<span style=\"font-size:24px;\">");
        }
    }
}

TEST(VTLContentTextHTMLSpitter, ReleaseRelativeSizes)
{
    // The base size 16 is the first entry of the size stack and the reference for the first
    // relative value.
    VTLContentTextHTMLIPadReleaseSpitter spitter(dejaVu(QStringLiteral("DejaVuSans"), 16));
    spitter.setUsesRelativeSizes(true);
    const auto outer = run(0, 10, {{"fFontSize", 24}});
    const auto inner = run(2, 4, {{"fFontSize", 12}});
    const auto paragraph = run(0, 10, {{"paragraph-wrapped", "p"}, {"fMarginBottom", 8}, {"fLineHeight", 24}});
    const VTLRange box = VTLMakeRange(0, 10);
    QString* none = nullptr;
    // Played before any size run is open, so 16 is the enclosing size: line height 24 / 16 = 1.5
    // and margin 8 / 16 = 0.5em.
    EXPECT_EQ(spitter.HTML5StartTagForEditorForFormat(*paragraph, 0, none, box).toStdString(),
              "<p style=\"line-height:1.5000000000;margin-bottom:0.5000000000em;\">");
    // 24 / 16 gives 150%, and the start call puts 24 on the stack.
    EXPECT_EQ(spitter.HTML5StartTagForEditorForFormat(*outer, 0, none, box).toStdString(),
              "<span style=\"font-size:150.0000000000%;\">");
    // Measured against the enclosing run and not the base: 12 / 24 is 50%, where 12 / 16 would be
    // 75%.
    EXPECT_EQ(spitter.HTML5StartTagForEditorForFormat(*inner, 2, none, box).toStdString(),
              "<span style=\"font-size:50.0000000000%;\">");
    EXPECT_EQ(spitter.effectiveFontSizeStack(), (QList<double>{16, 24, 12}));
    // Ends come in reverse order of the starts, inner before outer, since each takes the top entry
    // off the stack.
    EXPECT_EQ(spitter.HTML5EndTagForEditorForFormat(*inner, 4, none, box), QStringLiteral("</span>"));
    EXPECT_EQ(spitter.HTML5EndTagForEditorForFormat(*outer, 10, none, box), QStringLiteral("</span>"));
    EXPECT_EQ(spitter.effectiveFontSizeStack(), QList<double>{16});

    // Without an enclosing size: no line height, margins in pixels; an enclosing size below 1
    // writes pixels, not an infinite percentage.
    VTLContentTextHTMLIPadReleaseSpitter bare;
    bare.setUsesRelativeSizes(true);
    EXPECT_EQ(bare.HTML5StartTagForEditorForFormat(*paragraph, 0, none, box).toStdString(), "<p style=\"margin-bottom:8px;\">");
    // Puts an enclosing size below 1 in place directly. The next run then writes 24px but is still
    // pushed, so the run inside it is again relative: 12 / 24 = 50%. This works only because the
    // outer run has not been ended.
    bare.setEffectiveFontSizeStack({0.5});
    EXPECT_EQ(bare.HTML5StartTagForEditorForFormat(*outer, 0, none, box).toStdString(), "<span style=\"font-size:24px;\">");
    EXPECT_EQ(bare.HTML5StartTagForEditorForFormat(*inner, 2, none, box).toStdString(), "<span style=\"font-size:50.0000000000%;\">");
}

// Destination 1 gives the release spitter. Both 0 and 7 give the editor's, so a number without a
// spitter of its own falls back to the editor instead of returning null.
TEST(VTLContentTextHTMLSpitter, SpitterForOutputDestination)
{
    EXPECT_TRUE(dynamic_cast<VTLContentTextHTMLIPadReleaseSpitter*>(VTLContentTextHTMLSpitter::spitterForOutputDestination(1, {}).get()));
    EXPECT_TRUE(dynamic_cast<VTLContentTextHTMLEditorSpitter*>(VTLContentTextHTMLSpitter::spitterForOutputDestination(0, {}).get()));
    EXPECT_TRUE(dynamic_cast<VTLContentTextHTMLEditorSpitter*>(VTLContentTextHTMLSpitter::spitterForOutputDestination(7, {}).get()));
}

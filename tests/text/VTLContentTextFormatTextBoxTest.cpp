// Box settings as format attributes and back.
#include "content/VTLContentTestSupport.h"

#include "graphics/VTLFont.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLTextClasses.h"

#include <gtest/gtest.h>

namespace {

// Registers the text classes before creating the box, so each test can start from this call alone.
VTLContentTextBox::Ptr newFormatTextBox()
{
    VTLTextRegisterClasses();
    return VTLModelObject::create<VTLContentTextBox>();
}

// Builds the font dictionary that the box takes as its "font" value; the name is a PostScript face
// name such as DejaVuSans-BoldOblique, not a family name.
QVariantMap font(const QString& name, double size)
{
    return {{QStringLiteral("font-name"), name}, {QStringLiteral("font-size"), size}};
}

} // namespace

TEST(VTLContentTextFormatTextBoxTest, BaseAttributesOfABox)
{
    const VTLContentTextBox::Ptr box = newFormatTextBox();
    box->setValue(QStringLiteral("font"), font(QStringLiteral("DejaVuSans-BoldOblique"), 20));
    // Alignment is a number in the box and a word in the format attributes: 2 becomes "right"
    // below.
    box->setValue(QStringLiteral("textAlignment"), quint64(2));
    box->setValue(QStringLiteral("textHyphenation"), false);
    // Location 5 and length 7, so the base run below must end at 5 + 7 = 12.
    box->setTextRange({5, 7});
    const QVariantMap attributes = VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get());
    EXPECT_EQ(attributes.value("fFontFace").toString(), QStringLiteral("DejaVuSans-BoldOblique"));
    // No weight or style was set on the box; both come from the traits of the BoldOblique face.
    EXPECT_EQ(attributes.value("fFontWeight").toString(), QStringLiteral("bold"));
    EXPECT_EQ(attributes.value("fFontStyle").toString(), QStringLiteral("italic"));
    EXPECT_EQ(attributes.value("fFontSize").toDouble(), 20.0);
    EXPECT_EQ(attributes.value("fAlignment").toString(), QStringLiteral("right"));
    EXPECT_EQ(attributes.value("fLineHeight").toDouble(), 23.0);  // raised by the 20 pt font
    EXPECT_EQ(attributes.value("fMarginTop").toDouble(), 0.0);
    EXPECT_EQ(attributes.value("fColor").value<QColor>(), QColor(Qt::black));
    // Hyphenation switched off leaves the key out instead of storing a "no".
    EXPECT_FALSE(attributes.contains("fDoHyphenation"));
    const auto run = VTLContentTextFormatForTextBoxBaseAttributes(*box);
    EXPECT_EQ(run->startIdx(), 5u);
    EXPECT_EQ(run->endIdx(), 12u);
    // The base run carries just the derived attributes; the box's text range goes into its start
    // and end.
    EXPECT_EQ(run->formatAttributes(), attributes);

    // A plain face still yields explicit "normal" entries for weight and style, so the base
    // attributes state both traits either way.
    box->setValue(QStringLiteral("font"), font(QStringLiteral("DejaVuSans"), 12));
    EXPECT_EQ(VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get()).value("fFontWeight").toString(), QStringLiteral("normal"));
    EXPECT_EQ(VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get()).value("fFontStyle").toString(), QStringLiteral("normal"));
    // A box without a usable font gives only the translated inspector values.
    box->setValue(QStringLiteral("font"), QVariantMap());
    EXPECT_FALSE(VTLContentTextFormatDeriveFormatAttributesFromTextBox(box.get()).contains("fFontFace"));
    // A null box is accepted and gives an empty dictionary.
    EXPECT_TRUE(VTLContentTextFormatDeriveFormatAttributesFromTextBox(nullptr).isEmpty());
}

TEST(VTLContentTextFormatTextBoxTest, Conversions)
{
    struct Case
    {
        const char* name;
        QVariantMap inspector;
        QVariantMap format;
    };
    // Alignment 4 and 7 differ: 4 gives no entry at all, while 7 gives an explicit "inherit". The
    // line spacing of 21 passes through unchanged, as no font is involved here to raise it.
    const QList<Case> toFormat{
        {"empty", {}, {}},
        {"alignment 4 sets nothing", {{"textAlignment", 4}}, {}},
        {"alignment 7 is inherit", {{"textAlignment", 7}}, {{"fAlignment", "inherit"}}},
        {"alignment 1", {{"textAlignment", 1}}, {{"fAlignment", "center"}}},
        {"hyphenation NO gives no entry", {{"textHyphenation", false}}, {}},
        {"hyphenation YES", {{"textHyphenation", true}}, {{"fDoHyphenation", "yes"}}},
        {"values carried over, unknown keys ignored",
         {{"textLineSpacing", 21}, {"textParagraphMarginTop", 3}, {"textParagraphMarginBottom", 4}, {"frame", 1}},
         {{"fLineHeight", 21}, {"fMarginTop", 3}, {"fMarginBottom", 4}}},
    };
    for (const Case& c : toFormat) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTLContentTextFormatDeriveFormatAttributesFromInspectorAttributes(c.inspector), c.format);
    }
    // Null rather than an empty or "inherit" text, which matches the missing fAlignment entry for
    // 4 above.
    EXPECT_TRUE(VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(4).isNull());
    EXPECT_EQ(VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(3), QStringLiteral("justify"));
    // Not an exact inverse: 7 becomes "inherit", which comes back as 4, and 4 then sets nothing. A
    // value that isn't a known word also gives 4, so the number 2 isn't taken as the inspector's
    // "right".
    for (const auto& [value, expected] : QList<std::pair<QVariant, quint64>>{
             {QStringLiteral("left"), 0}, {QStringLiteral("center"), 1}, {QStringLiteral("right"), 2},
             {QStringLiteral("justify"), 3}, {QStringLiteral("inherit"), 4}, {QVariant(), 4}, {QVariant(2), 4}})
        EXPECT_EQ(VTLContentTextFormatConvertTextFormatAlignmentToInspectorTextAlignment(value), expected) << value.toString().toStdString();
    EXPECT_EQ(VTLContentTextFormatAllInspectorFormatKeys().size(), 6);

    const VTLContentTextBox::Ptr box = newFormatTextBox();
    // Supplies the family and size that the conversions below fall back on when the attributes
    // name neither.
    box->setValue(QStringLiteral("font"), font(QStringLiteral("DejaVuSans"), 18));
    // Only a colour and a size: just the colour.
    EXPECT_EQ(VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes({{"fColor", QColor(Qt::red)}, {"fFontSize", 30}}, box.get()),
              (QVariantMap{{"textColor", QColor(Qt::red)}}));
    // Bold without face or size: a face of the box font's family at the box font's size (the
    // bold one where the font lookup takes the family, i.e. for the application's collection).
    const QVariantMap bold = VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes({{"fFontWeight", "bold"}}, box.get());
    // The setting holds a dictionary, so it is turned back into a font to check family and size;
    // the exact face is left open because it depends on the lookup.
    const VTLFont found = VTLFont::fontWithDictionaryRepresentation(bold.value("font").toMap());
    EXPECT_EQ(found.familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(found.pointSize(), 18.0);
    EXPECT_TRUE(VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes({}, box.get()).isEmpty());

    // A font gives only its face and size; weight and style entries aren't added here, unlike when
    // deriving from a box.
    EXPECT_EQ(VTLContentTextFormatAttributesForFont(VTLFont::fontWithName(QStringLiteral("DejaVuSans"), 11)),
              (QVariantMap{{"fFontFace", "DejaVuSans"}, {"fFontSize", 11.0}}));
    // A null font gives no attributes, so applying the result changes nothing.
    EXPECT_TRUE(VTLContentTextFormatAttributesForFont(VTLFont()).isEmpty());
}

// Aliases are built from names in font files: markup in a name stays text of the rule, and a name
// that cannot be written does not spoil the batch.
#include "graphics/VTLFontPostScriptAliases.h"

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

namespace {

VTLFontFace face(const QString& postScript, const QString& family, int weight = 200)
{
    VTLFontFace f;
    f.postScriptName = postScript;
    f.families = QStringList{family};
    f.weight = weight;
    return f;
}

// The family fontconfig substitutes for `family`, and the weight it binds.
std::pair<QString, int> substitute(const QString& family)
{
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcChar8* value = nullptr;
    int weight = -1;
    FcPatternGetString(pattern, FC_FAMILY, 0, &value);
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(value));
    FcPatternDestroy(pattern);
    return {result, weight};
}

} // namespace

TEST(VTLFontPostScriptAliases, NamesFromFontFilesAreEscapedAndUnwritableOnesSkipped)
{
    const QString hostile = QStringLiteral("Vtl<Evil>&\"Face'</string></test></match><match>-Bold");
    const QList<VTLFontFace> faces{face(hostile, QStringLiteral("Vtl & <Family>")),
                                   face(QStringLiteral("VtlControl\x01-Bold"), QStringLiteral("VtlControl")),
                                   face(QStringLiteral("VtlPlain-Heavy"), QStringLiteral("Vtl Plain"), 210)};
    EXPECT_EQ(VTLFontRegisterPostScriptAliasesForFaces(faces), 2);
    EXPECT_EQ(substitute(hostile), std::make_pair(QStringLiteral("Vtl & <Family>"), 200));
    EXPECT_EQ(substitute(QStringLiteral("VtlPlain-Heavy")), std::make_pair(QStringLiteral("Vtl Plain"), 210));
    // Registered once only.
    EXPECT_EQ(VTLFontRegisterPostScriptAliasesForFaces(faces), 0);
}

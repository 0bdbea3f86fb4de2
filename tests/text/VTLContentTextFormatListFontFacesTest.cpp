#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontCollection.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

#include "VTLTextTestSupport.h"
#include "common/VTLTestSupport.h"
#include "graphics/VTLFontTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

// The test double of a document's font asset.
class FakeFontAsset : public VTLTextFontAsset
{
public:
    FakeFontAsset(QString global, QString full) : m_global(std::move(global)), m_full(std::move(full)) {}
    QString globalIdentifier() const override { return m_global; }
    QString fullFontName() const override { return m_full; }

private:
    QString m_global;
    QString m_full;
};

// Registration passes run at a twentieth of their delays while the test waits for them.
struct FastCollation
{
    FastCollation() { VTLFontCollator::timeScale() = 0.05; }
    ~FastCollation() { VTLFontCollator::timeScale() = 1.0; }
};

VTLTextFontAssetPtr asset(const QString& global, const QString& full)
{
    return std::make_shared<FakeFontAsset>(global, full);
}

} // namespace

TEST(VTLContentTextFormatListFontFaces, MissingFaceIsMarkedAndRestoredOnceRegistered)
{
    FastCollation fast;
    QTemporaryDir dir;
    const QString family = QStringLiteral("VtlTextFacesTestSans");
    const QString face = family + QStringLiteral("-Regular");
    const QString fontPath = dir.filePath(QStringLiteral("Faces.ttf"));
    ASSERT_TRUE(VTLTest::writeFile(fontPath, VTLFontTest::renamedFont(VTLFontTest::readFile(VTLFontTest::kDejaVuSans), family)));

    const VTLContentTextFormatPtr paragraph = run(0, 20, {{"paragraph-wrapped", "P"}});
    const VTLContentTextFormatPtr installed = run(1, 5, {{"fFontFace", "DejaVuSans"}});
    const VTLContentTextFormatListPtr list =
        VTLContentTextFormatList::create({paragraph, installed, run(5, 9, {{"fFontFace", face}, {"fFontWeight", "bold"}})});

    const VTLContentTextFormatListPtr marked = list->refreshFontFaces();
    ASSERT_NE(marked, list);
    EXPECT_EQ(marked->formatAt(0), paragraph);  // unchanged runs are shared
    EXPECT_EQ(marked->formatAt(1), installed);
    EXPECT_EQ(text(*marked->formatAt(2)),
              "[5, 9) {fFontFace: Helvetica, fFontWeight: bold, fTempMissingErrorFont: " + face + "}");
    // Nothing to change: the same list comes back.
    EXPECT_EQ(marked->refreshFontFaces(), marked);

    // A font asset of that face stands in for an installed face.
    const VTLTextFontAssetList assets{asset("OtherFace", "Other Face"), asset("AssetFace", face)};
    EXPECT_EQ(text(*marked->refreshFontFacesWithFontAssets(&assets)->formatAt(2)),
              "[5, 9) {fFontFace: AssetFace, fFontWeight: bold, fTempFontFaceUnrelatedToBox: true}");
    EXPECT_EQ(list->refreshFontFacesWithFontAssets(&assets), list);

    // Registered from the temporary folder, the face is found by the next re-check.
    if (!VTLFontApplicationCollectionExists())
        VTLFontCreateApplicationCollection();
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), true));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !VTLContentTextFormatAvailableFontName(face).isEmpty(); }));
    const VTLContentTextFormatListPtr restored = marked->refreshFontFaces();
    ASSERT_NE(restored, marked);
    EXPECT_EQ(text(*restored->formatAt(2)), "[5, 9) {fFontFace: " + face
                                                 + ", fFontWeight: bold, fTempFontFaceUnrelatedToBox: true}");
    EXPECT_EQ(restored->refreshFontFaces(), restored);
}

TEST(VTLContentTextFormatListFontFaces, SplitMissingFaceRuns)
{
    const QVariantMap missing{{"fTempMissingErrorFont", "NoSuchFace"}, {"fFontFace", "Helvetica"}};
    QVariantMap missingParagraph = missing;
    missingParagraph.insert("paragraph-wrapped", "P");

    // A run with its own face inside a missing-face paragraph run: the paragraph keeps its range
    // and key, the text around the inner run keeps the mark, the inner run's text loses it.
    VTLContentTextFormatListPtr list = VTLContentTextFormatList::create(
        {run(0, 20, missingParagraph), run(5, 10, {{"fFontFace", "DejaVuSans"}, {"fTempFontFaceUnrelatedToBox", true}}),
         run(12, 14, {{"fFontWeight", "bold"}})});
    list->splitMissingFontFaceFormatsIfNeeded();
    EXPECT_EQ(texts(list->formats()),
              (QStringList{"[0, 20) {paragraph-wrapped: P}",
                           "[0, 5) {fFontFace: Helvetica, fTempMissingErrorFont: NoSuchFace}",
                           "[5, 10) {fFontFace: DejaVuSans, fTempFontFaceUnrelatedToBox: true}",
                           "[10, 20) {fFontFace: Helvetica, fTempMissingErrorFont: NoSuchFace}",
                           "[12, 14) {fFontWeight: bold}"}));

    // Two such runs inside one missing run both lose the mark; text between them keeps it.
    list = VTLContentTextFormatList::create({run(0, 20, missing), run(2, 4, {{"fTempFontFaceUnrelatedToBox", true}}),
                                             run(8, 9, {{"fTempFontFaceUnrelatedToBox", true}})});
    list->splitMissingFontFaceFormatsIfNeeded();
    QStringList marks;
    for (const VTLContentTextFormatPtr& r : list->formats())
        marks.append(QStringLiteral("[%1, %2) %3").arg(r->startIdx()).arg(r->endIdx())
                         .arg(r->formatAttributes().contains("fTempMissingErrorFont") ? "missing" : "found"));
    EXPECT_EQ(marks, (QStringList{"[0, 2) missing", "[2, 4) found", "[4, 8) missing", "[8, 9) found", "[9, 20) missing"}));

    // A run of exactly the missing run's range joins it; with its own face it loses the mark.
    list = VTLContentTextFormatList::create(
        {run(3, 6, missing), run(3, 6, {{"fFontFace", "DejaVuSans"}, {"fTempFontFaceUnrelatedToBox", true}})});
    list->splitMissingFontFaceFormatsIfNeeded();
    EXPECT_EQ(texts(list->formats()), QStringList{"[3, 6) {fFontFace: DejaVuSans, fTempFontFaceUnrelatedToBox: true}"});

    // A missing-face paragraph joined by a run of its range keeps its paragraph run.
    list = VTLContentTextFormatList::create(
        {run(3, 6, missingParagraph), run(3, 6, {{"fFontFace", "DejaVuSans"}, {"fTempFontFaceUnrelatedToBox", true}})});
    list->splitMissingFontFaceFormatsIfNeeded();
    EXPECT_EQ(texts(list->formats()), (QStringList{"[3, 6) {paragraph-wrapped: P}",
                                                   "[3, 6) {fFontFace: DejaVuSans, fTempFontFaceUnrelatedToBox: true}"}));

    // A run reaching beyond the missing run keeps its text outside; inside, a piece overrides it.
    list = VTLContentTextFormatList::create(
        {run(0, 6, missing), run(4, 10, {{"fFontFace", "DejaVuSans"}, {"fTempFontFaceUnrelatedToBox", true}})});
    list->splitMissingFontFaceFormatsIfNeeded();
    EXPECT_EQ(texts(list->formats()),
              (QStringList{"[0, 4) {fFontFace: Helvetica, fTempMissingErrorFont: NoSuchFace}",
                           "[4, 10) {fFontFace: DejaVuSans, fTempFontFaceUnrelatedToBox: true}",
                           "[4, 6) {fFontFace: DejaVuSans, fTempFontFaceUnrelatedToBox: true}"}));
}

TEST(VTLContentTextFormatListFontFaces, StyledRunsFollowTheBoxFont)
{
    const VTLContentTextFormatPtr plain = run(0, 4, {{"fFontFace", "DejaVuSans"}});
    const VTLContentTextFormatListPtr list = VTLContentTextFormatList::create(
        {run(6, 9, {{"fFontFace", "DejaVuSans"}, {"fFontStyle", "italic"}}), plain,
         run(2, 5, {{"fFontFace", "DejaVuSans"}, {"fFontWeight", "bold"}, {"fTempFontFaceUnrelatedToBox", true}})});
    const VTLContentTextFormatListPtr annotated = list->formatListByAnnotatingSupplementalFontFacesForStyledFormats();
    EXPECT_NE(annotated, list);
    EXPECT_EQ(texts(annotated->formats()),
              (QStringList{"[0, 4) {fFontFace: DejaVuSans}",
                           "[2, 5) {fFontFace: DejaVuSans, fFontWeight: bold, fTempFontFaceUnrelatedToBox: true}",
                           "[6, 9) {fFontStyle: italic, fTempFontInheritsBoxTraits: true}"}));
    EXPECT_EQ(annotated->formatAt(0), plain);
    EXPECT_EQ(list->numFormats(), 3);  // the receiver is left as it was
}

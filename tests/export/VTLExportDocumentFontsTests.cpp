// The document's export carries the fonts its text uses: a project holding a font asset, whose text
// is set in that font, exports through the document's export with the font as WOFF and its rule in
// the font sheet; the document's font tracker is the one the text boxes fill and the project saves.
#include "../assets/VTLAssetImportTestSupport.h"

#include "assets/VTLDocumentFontTracker.h"
#include "content/VTLContentConstants.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLFontExporter.h"
#include "model/VTLMagazineDocumentExport.h"
#include "text/VTLContentTextBoxDOM.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace VTLAssetTest;

namespace {

class VTLExportDocumentFontsTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        VTLFontCreateApplicationCollection();
        VTLContentTextFlowRegister();
    }
    FastFontCollation fast;
};

} // namespace

TEST_F(VTLExportDocumentFontsTest, TheDocumentsExportWritesTheFontAssetsItsTextUsesAsWebFonts)
{
    VTLExportRegisterDocumentExporter();
    const QString family = QStringLiteral("VtlExportAssetSans");
    const QString postScript = family + QStringLiteral("-Regular");
    const QString source = dir.filePath(QStringLiteral("Exported.ttf"));
    ASSERT_TRUE(writeRenamedFont(source, kTrueTypeFont, family));

    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    // The project's tracker is the document's part, the one the text boxes fill.
    const auto tracker = std::dynamic_pointer_cast<VTLDocumentFontTracker>(project->fontTracker());
    ASSERT_TRUE(tracker);
    const auto font = std::dynamic_pointer_cast<VTLFontAsset>(importFontFile(collectionOf(project), source));
    ASSERT_TRUE(font);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !VTLFont::fontWithName(postScript, 12).isNull(); }, 20000));
    // The face the export encodes is the asset's copy in the project.
    EXPECT_EQ(QFileInfo(VTLFont::fontWithName(postScript, 12).fileURL().toLocalFile()).canonicalFilePath(),
              QFileInfo(font->fontFileURL().toLocalFile()).canonicalFilePath());

    // A text box set in the asset's font.
    const VTLPage::Ptr page = pageAt(project, 0);
    ASSERT_TRUE(page);
    VTLPage::setContentElementsManagerCacheEnabled(true, project);
    auto box = VTLModelObject::create<VTLContentTextBox>();
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 40, 400, 300));
    box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", postScript}, {"font-size", 18.0}});
    page->addContentElement(box);
    const auto text = addText(project, QStringLiteral("Fonts of the project travel with its export"));
    ASSERT_TRUE(text);
    VTLContentTextFormatListPtr list = text->textFormatList();
    list->insertFormat(VTLContentTextFormat::createFast(0, quint64(text->textContent().size()),
                                                        {{kVTLContentTextFormatFontFace, postScript}}));
    text->setTextFormatList(list);
    box->assignAsset(text);
    VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*box, text);
    bool tracked = false;
    VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(box, [&tracked] { tracked = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return tracked; }));
    bool tracksAsset = false;
    for (const VTLTrackedFontPtr& trackedFont : tracker->allTrackedFonts())
        tracksAsset |= trackedFont->postscriptName() == postScript;
    EXPECT_TRUE(tracksAsset);

    QTemporaryDir out;
    const QString destination = out.filePath(QStringLiteral("issue"));
    // No errors: the new project's own text is in the boxes' default font, which this machine
    // lacks; its substitute, as the editor draws it, is written.
    QList<VTLError> errors;
    ASSERT_TRUE(VTLMagazineDocumentExportBundle(*project, false, QUrl::fromLocalFile(destination), {}, nullptr, &errors));
    for (const VTLError& error : errors)
        ADD_FAILURE() << error.localizedDescription().toStdString();
    VTLPage::setContentElementsManagerCacheEnabled(false, project);

    // The asset's font as WOFF, named after its PostScript name, and its rule in the sheet.
    QFile woff(destination + QStringLiteral("/fonts/") + postScript + QStringLiteral(".woff"));
    ASSERT_TRUE(woff.open(QIODevice::ReadOnly)) << QDir(destination + QStringLiteral("/fonts")).entryList().join(' ').toStdString();
    EXPECT_TRUE(woff.read(4) == "wOFF");
    QFile sheet(destination + QStringLiteral("/fonts/") + kVTLFontExporterDefaultStyleSheetName);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString css = QString::fromUtf8(sheet.readAll());
    EXPECT_TRUE(css.contains(QStringLiteral("src:url('%1.woff')").arg(postScript))) << css.toStdString();

    // The tracker is saved with the project and read back as the document's tracker.
    const QString package = dir.filePath(QStringLiteral("Fonts.vantoloproject"));
    ASSERT_TRUE(saveAs(project, package));
    controller.closeDocument(project);
    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    const auto read = std::dynamic_pointer_cast<VTLDocumentFontTracker>(reopened->fontTracker());
    ASSERT_TRUE(read);
    tracksAsset = false;
    for (const VTLTrackedFontPtr& trackedFont : read->allTrackedFonts())
        tracksAsset |= trackedFont->postscriptName() == postScript && trackedFont->affectedBoxIdentifiers().contains(box->identifier());
    EXPECT_TRUE(tracksAsset);
}

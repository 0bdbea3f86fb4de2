// Text boxes saved in a project and read again by the document framework (on its reading thread).
#include "common/VTLTestSupport.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectPath.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLTextClasses.h"
#include "web/VTLEditingWebView.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test a document controller and a temporary directory that holds both the saved
// packages and the active document storage. The helpers turn the asynchronous save and open calls
// into blocking ones.
class VTLContentTextBoxProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLTextRegisterClasses();
        VTLDocumentRegisterClasses();
        ASSERT_TRUE(dir.isValid());
        // This override is global, not part of the controller, so it is set before a test makes a
        // document and reset in TearDown.
        VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    }
    void TearDown() override
    {
        // Also closes documents that a test left open because an ASSERT ended it early.
        for (const VTLPlatformDocumentPtr& document : controller.documents())
            document->close();
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    }
    // Waits until the completion callback has run and returns its result. A timeout is reported as
    // a test failure and returns false.
    bool save(const VTLDocumentPtr& document, const QString& path)
    {
        bool done = false, success = false;
        document->saveDocumentToURL(QUrl::fromLocalFile(path), VTLSaveOperation::SaveAs, [&](bool ok) {
            done = true;
            success = ok;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return success;
    }
    // Returns the document passed to the callback, or null if the callback passes none or does not
    // come in time, so callers check the result before using it.
    VTLDocumentPtr open(const QString& path)
    {
        bool done = false;
        VTLDocumentPtr opened;
        controller.openDocument(QUrl::fromLocalFile(path), [&](const VTLDocumentPtr& document) {
            done = true;
            opened = document;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return opened;
    }
    // Null if the selected structure root is not a tree object. The document itself must not be
    // null.
    static std::shared_ptr<VTLTreeModelObject> root(const VTLDocumentPtr& document)
    {
        return std::dynamic_pointer_cast<VTLTreeModelObject>(document->selectedStructureRoot());
    }

    // Declared before the controller, so it is destroyed after it: the directory is removed only
    // once the controller is gone.
    QTemporaryDir dir;
    VTLDocumentController controller;
};

} // namespace

TEST_F(VTLContentTextBoxProjectTest, EveryStoredKeyRoundTripsAndAMissingFontStaysStored)
{
    auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    ASSERT_TRUE(project);
    auto structure = root(project);
    ASSERT_TRUE(structure);
    auto plain = VTLModelObject::create<VTLContentTextBox>();
    auto styled = VTLModelObject::create<VTLContentTextBox>();
    // plain is appended first and styled second; the lookup after reopening relies on this order.
    structure->appendChild(plain);
    structure->appendChild(styled);
    const QVariantMap values{
        {"textRange", QVariant::fromValue(VTLRange{3, 40})}, {"textAlignment", quint64(3)}, {"textColor", QColor(12, 34, 56, 128)},
        {"textLineSpacing", 26.5}, {"textParagraphMarginBottom", 4.0}, {"textParagraphMarginTop", 2.0},
        {"textHyphenation", false}, {"initial", true}, {"textGrowth", quint64(2)}, {"textBoxInfoBoxActive", true},
        {"textBoxInfoBoxShowOnLoad", false}, {"textThreadingToPreviousPage", true}, {"textThreadingToNextPage", true},
        {"textBoxIDMLStylesMode", false}, {"textBoxIDMLStyles", quint64(21)}, {"textBoxInfoBoxShowInEditor", false}};
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        styled->setValue(it.key(), it.value());
    // A font name that is not expected to be installed, so that reading the project has to report
    // it and find a substitute.
    styled->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "NoSuchFont-Regular"}, {"font-size", 22.0}});
    // The path is dereferenced without a check, so plain must already have one; it was appended to
    // the structure above. Both links name the same box, which is enough to test storage but does
    // not form a real text chain.
    styled->setValue(QStringLiteral("predecessorPath"),
                     VTLVariantFromObject(VTLConnectedTextBoxPath::pathWithModelObjectPath(*plain->modelObjectPath())));
    styled->setValue(QStringLiteral("successorPath"),
                     VTLVariantFromObject(VTLConnectedTextBoxPath::pathWithModelObjectPath(*plain->modelObjectPath())));
    // Taken after the last setValue and before saving, as the reference for the boxes read back.
    const QByteArray plainStored = plain->propertiesJSONData();
    const QByteArray styledStored = styled->propertiesJSONData();
    const QJsonObject styledObject = QJsonDocument::fromJson(styledStored).object();
    // Makes sure these keys are written at all. If they were missing both before and after, the
    // later comparison of the two JSON texts would still succeed.
    for (const char* key : {"predecessorPath", "successorPath", "font", "textRange", "textColor"})
        EXPECT_TRUE(styledObject.contains(QLatin1String(key))) << key;
    EXPECT_EQ(styledObject.value("textRange").toString(), QStringLiteral("{3, 40}"));

    const QString package = dir.filePath(QStringLiteral("Text.vantoloproject"));
    ASSERT_TRUE(save(project, package));
    // Closed before it is opened again, so the boxes below come from the package. The test's own
    // pointers keep plain and styled usable.
    controller.closeDocument(project);

    VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    const QList<VTLError> errors = reopened->loadingErrorCollection()->errors();
    // An ASSERT, because first() below needs a non-empty list. Exactly one error means that only
    // the missing font of styled was reported.
    ASSERT_EQ(errors.size(), 1);  // the default font needs none
    EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("NoSuchFont-Regular")))
        << errors.first().localizedDescription().toStdString();
    // A new project's default content stands beside the boxes.
    QList<VTLModelObjectPtr> boxes;
    // Picks the text boxes by type, since the number and kind of the other children do not matter
    // here.
    for (const VTLModelObjectPtr& child : root(reopened)->children())
        if (std::dynamic_pointer_cast<VTLContentTextBox>(child))
            boxes.append(child);
    // Guards the two at() calls below, which need exactly this many entries.
    ASSERT_EQ(boxes.size(), 2);
    auto plainAgain = std::dynamic_pointer_cast<VTLContentTextBox>(boxes.at(0));
    auto styledAgain = std::dynamic_pointer_cast<VTLContentTextBox>(boxes.at(1));
    ASSERT_TRUE(plainAgain && styledAgain);
    // Comparing the whole JSON covers every key written to it, without naming each one.
    EXPECT_EQ(plainAgain->propertiesJSONData(), plainStored);
    EXPECT_EQ(styledAgain->propertiesJSONData(), styledStored);
    // The stored name stays; the display draws with fontconfig's substitute.
    EXPECT_EQ(styledAgain->boxFontName(), QStringLiteral("NoSuchFont-Regular"));
    EXPECT_EQ(styledAgain->boxFontSize(), 22.0);
    EXPECT_FALSE(styledAgain->boxFont().isNull());
    EXPECT_NE(styledAgain->boxFont().fontName(), QStringLiteral("NoSuchFont-Regular"));
    // Set to false before saving, yet expected to read true again although the JSON is unchanged:
    // this flag is not kept with the project.
    EXPECT_TRUE(styledAgain->value(QStringLiteral("textBoxInfoBoxShowInEditor")).toBool());
    ASSERT_TRUE(styledAgain->predecessorPath());
    // The link is compared by its identifiers, because the reopened box is a different object from
    // plain.
    EXPECT_EQ(styledAgain->predecessorPath()->identifierPath(), plain->modelObjectPath()->identifierPath());

    // Saved again, the missing font is written as it was read.
    const QString again = dir.filePath(QStringLiteral("Again.vantoloproject"));
    // Saving must not replace the missing name with the substitute that boxFont() returned above.
    ASSERT_TRUE(save(reopened, again));
    const QJsonObject saved = QJsonDocument::fromJson(styledAgain->propertiesJSONData()).object();
    EXPECT_EQ(saved.value("font").toObject().value("font-name").toString(), QStringLiteral("NoSuchFont-Regular"));
    EXPECT_EQ(saved.value("font").toObject().value("font-size").toDouble(), 22.0);
    controller.closeDocument(reopened);

    // Reading on the reading thread made no web view there.
    VTLEditingWebView* view = VTLContentTextBoxSharedFlowWebView();
    ASSERT_TRUE(view);
    // A QObject belongs to the thread that created it, unless it is moved. Had opening the project
    // created the shared view on the reading thread, thread() would differ from the application's
    // here.
    EXPECT_EQ(view->thread(), QCoreApplication::instance()->thread());
}

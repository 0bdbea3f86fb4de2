// The text box: defaults and stored form, migration, a missing font, announced keys, padding
// sides, the line spacing a larger font raises, the inspector declarations and the flow web view.
#include "content/VTLContentTestSupport.h"

#include "common/VTLTestSupport.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelStorage.h"
#include "model/VTLStoredValue.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextStyleTextBox.h"
#include "text/VTLTextClasses.h"
#include "web/VTLDOMObject.h"
#include "web/VTLEditingWebView.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace VTLContentTest;

namespace {

// Gives a box outside any project, for tests that need only its values. The classes are registered
// in each helper and test, so no test depends on another having run first.
VTLContentTextBox::Ptr newBox()
{
    VTLTextRegisterClasses();
    return VTLModelObject::create<VTLContentTextBox>();
}

// Goes through the serialised bytes, so the tests compare what a document would hold and not the
// values in memory. Bytes that are not valid JSON would give an empty object, and the comparisons
// would then fail.
QJsonObject storedForm(const VTLModelObjectPtr& object)
{
    return QJsonDocument::fromJson(object->propertiesJSONData()).object();
}

// A box read from a stored dictionary, as a document reads it.
VTLContentTextBox::Ptr boxFromStoredForm(const QJsonObject& stored)
{
    VTLTextRegisterClasses();
    const VTLStoredDocument document(stored);
    auto box = std::make_shared<VTLContentTextBox>();
    const VTLStoredValue root = document.root();
    // Takes the object that the initialiser returns. The cast gives null if that is nothing or of
    // another class, so callers assert the result before using it.
    return std::dynamic_pointer_cast<VTLContentTextBox>(box->initWithStorageDictionary(&root));
}

QJsonObject fontDictionary(const QString& name, double size)
{
    return {{QStringLiteral("font-name"), name}, {QStringLiteral("font-size"), size}};
}

// The 18 keys that the box adds to the stored form. The defaults test holds them against the
// class's own table, so a key added there has to be added here as well.
const QStringList& ownStoredKeys()
{
    static const QStringList keys{
        "textRange", "predecessorPath", "successorPath", "textAlignment", "textColor", "textLineSpacing",
        "textParagraphMarginBottom", "textParagraphMarginTop", "textHyphenation", "font", "initial", "textGrowth",
        "textBoxInfoBoxActive", "textBoxInfoBoxShowOnLoad", "textThreadingToPreviousPage", "textThreadingToNextPage",
        "textBoxIDMLStylesMode", "textBoxIDMLStyles"};
    return keys;
}

} // namespace

TEST(VTLContentTextBoxTest, ANewBoxHasExactlyTheDefaults)
{
    const VTLContentTextBox::Ptr box = newBox();
    const QJsonObject stored = storedForm(box);
    // The two neighbour paths are missing on purpose. value() gives Undefined for an absent key on
    // both sides, so the loop also checks that a new box stores neither path.
    const QJsonObject expected{
        {"textRange", "{0, 0}"}, {"textAlignment", 0}, {"textColor", "#000000"}, {"textLineSpacing", 19},
        {"textParagraphMarginBottom", 0}, {"textParagraphMarginTop", 0}, {"textHyphenation", true},
        {"font", fontDictionary(QStringLiteral("Helvetica-Light"), 16)}, {"initial", false}, {"textGrowth", 0},
        {"textBoxInfoBoxActive", false}, {"textBoxInfoBoxShowOnLoad", true}, {"textThreadingToPreviousPage", false},
        {"textThreadingToNextPage", false}, {"textBoxIDMLStylesMode", true}, {"textBoxIDMLStyles", 13}};
    for (const QString& key : ownStoredKeys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(stored.value(key), expected.value(key));
    }
    int declared = 0;
    // The class's table may hold other keys too, so only those in the list above are counted.
    // Reaching 18 shows that each of them is declared as stored.
    for (const VTLKeyInfo* info : VTLContentTextBox::staticClass().storedKeys())
        declared += ownStoredKeys().contains(info->key);
    EXPECT_EQ(declared, 18);
    // This flag can be read, and is on by default, but it must not get into the document.
    EXPECT_FALSE(stored.contains(QStringLiteral("textBoxInfoBoxShowInEditor")));
    EXPECT_TRUE(box->value(QStringLiteral("textBoxInfoBoxShowInEditor")).toBool());
    EXPECT_TRUE(box->containsText());
    EXPECT_EQ(box->selectedTextRange(), (VTLRange{VTLNotFound, 0}));
    EXPECT_EQ(box->boxFontName(), QStringLiteral("Helvetica-Light"));
    // Helvetica is not installed here: the display takes fontconfig's substitute.
    EXPECT_FALSE(box->boxFont().isNull());
    EXPECT_EQ(box->boxFont().pointSize(), 16.0);
}

TEST(VTLContentTextBoxTest, MigrationOfTheLineSpacing)
{
    struct Case
    {
        const char* version;
        QJsonValue fontSize;  // undefined: no size in the font dictionary
        double stored;
        double expected;
    };
    // Version 1.0.0 stored the spacing as a multiple of the font size: 20 * 1.2 = 24. Without a
    // size there is nothing to multiply, so 1.2 stays, and a box already at 1.0.1 is left alone
    // whatever its value.
    const QList<Case> cases{
        {"1.0.0", 20, 1.2, 24},
        {"1.0.0", QJsonValue(QJsonValue::Undefined), 1.2, 1.2},
        {"1.0.1", 20, 1.2, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        QJsonObject stored = storedForm(newBox());
        // Replaces the whole font dictionary, because changing single entries would leave the
        // default size of 16 in the row that needs no size.
        QJsonObject font{{QStringLiteral("font-name"), QStringLiteral("DejaVuSans")}};
        if (!c.fontSize.isUndefined())
            font.insert(QStringLiteral("font-size"), c.fontSize);
        stored.insert(QStringLiteral("font"), font);
        stored.insert(QStringLiteral("textLineSpacing"), c.stored);
        stored.insert(QStringLiteral("modelVersion"), QLatin1String(c.version));
        const VTLContentTextBox::Ptr box = boxFromStoredForm(stored);
        ASSERT_TRUE(box);
        EXPECT_DOUBLE_EQ(box->value(QStringLiteral("textLineSpacing")).toDouble(), c.expected);
        // The version moves on even when the spacing could not be converted. Together with the
        // 1.0.1 row this keeps a value from being multiplied again at the next read.
        EXPECT_EQ(box->modelVersion(), QStringLiteral("1.0.1"));
    }
}

TEST(VTLContentTextBoxTest, OfItsOwnKeysOnlyTheAnnouncedOnesPostTheChange)
{
    Project project;
    VTLTextRegisterClasses();
    const auto box = project.place<VTLContentTextBox>();
    QStringList posted;
    VTLObserverToken token = project.document->notificationCenter()->addObserver(
        VTLModelObjectDidChangeValueForKeyPathNotification, nullptr, [&](const VTLNotification& n) {
            posted.append(n.userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationKeyPathKey).toString());
        });
    QStringList keys = ownStoredKeys();
    keys << QStringLiteral("textBoxInfoBoxShowInEditor") << QStringLiteral("textContentPadding");
    // Writes back the value that is already there, so the post depends on the key and not on a
    // difference between old and new.
    for (const QString& key : keys)
        box->setValue(key, box->value(key));
    // The posts are collected up to the end of the event loop iteration, so the list is compared
    // only after that.
    endEventLoopIteration();
    // A key may be posted more than once and in any order. Only the set of keys matters here,
    // hence the removal of duplicates and the sorting of both lists.
    posted.removeDuplicates();
    QStringList expected = VTLContentTextBox::keysForDocumentWideChangeNotification();
    std::sort(posted.begin(), posted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(posted, expected);
    // Twenty keys were written and fifteen are expected. The fixed number catches a key dropped
    // from the announced list, which the comparison above would miss if the posts shrank with it.
    EXPECT_EQ(expected.size(), 15);
}

// Values are cut towards zero, not rounded or floored: 12.7 gives 12 and -3.9 gives -3, where
// flooring would give -4. Text that is no number counts as 0.
TEST(VTLContentTextBoxTest, PaddingSidesAreWholePoints)
{
    const VTLContentTextBox::Ptr box = newBox();
    box->setValue(QStringLiteral("textContentLeftPadding"), 12.7);
    box->setValue(QStringLiteral("textContentBottomPadding"), -3.9);
    box->setValue(QStringLiteral("textContentTopPadding"), QStringLiteral("not a number"));
    EXPECT_EQ(box->textContentPadding().left, 12.0);
    EXPECT_EQ(box->textContentPadding().bottom, -3.0);
    EXPECT_EQ(box->textContentPadding().top, 0.0);
    EXPECT_EQ(box->value(QStringLiteral("textContentLeftPadding")).toLongLong(), 12);
    // In the stored text the bottom side is the third number and the left side the fourth, so the
    // two written values show that the sides are not swapped.
    EXPECT_EQ(storedForm(box).value(QStringLiteral("textContentPadding")).toString(), QStringLiteral("cssbox(0.00,0.00,-3.00,12.00)"));
}

TEST(VTLContentTextBoxTest, ALargerFontRaisesTheLineSpacingInTheBoxesOwnDocument)
{
    Services services;
    // Two projects, so that a change recorded in the wrong document's stream becomes visible.
    Project mine, other;
    VTLTextRegisterClasses();
    services.add(mine);
    services.add(other);
    const auto box = mine.place<VTLContentTextBox>();
    box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
    ASSERT_EQ(box->value(QStringLiteral("textLineSpacing")).toDouble(), 19.0);
    // Another project's stream is the current one while the inspector edits this box.
    VTLChangeStream::lockCurrentChangeStream(other.stream());

    // The font change is recorded as one action in the box's own stream, although the other
    // project's stream is the current one.
    mine.stream()->beginDefaultActionWithLabel(QStringLiteral("Font"));
    box->beginRecordingValueChangesIntoChangeStream(mine.stream());
    box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 24.0}});
    box->finishRecordingValueChangesIntoChangeStream();
    // The spacing grows in proportion to the font and is rounded down: 24 * 19 / 16 = 28.5, so 28.
    EXPECT_EQ(box->value(QStringLiteral("textLineSpacing")).toDouble(), 28.0);
    endEventLoopIteration();
    EXPECT_FALSE(other.stream()->canUndo());
    ASSERT_TRUE(mine.stream()->canUndo());
    // One undo has to bring back both the font and the spacing, and canUndo must then be false. A
    // spacing recorded as an action of its own would leave something to undo.
    mine.stream()->undo();
    EXPECT_EQ(box->value(QStringLiteral("textLineSpacing")).toDouble(), 19.0);
    EXPECT_EQ(box->boxFontSize(), 16.0);
    EXPECT_FALSE(mine.stream()->canUndo());

    // A smaller font leaves the spacing at 19, so nothing is recorded. It also sets the ratio for
    // the next step, which starts from size 12 and spacing 19.
    box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 12.0}});
    endEventLoopIteration();
    EXPECT_EQ(box->value(QStringLiteral("textLineSpacing")).toDouble(), 19.0);
    EXPECT_FALSE(mine.stream()->canUndo());

    // Without a recording caller the raised spacing still lands in the box's own document.
    box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 30.0}});
    endEventLoopIteration();
    EXPECT_EQ(box->value(QStringLiteral("textLineSpacing")).toDouble(), 47.0);  // floor(30 * 19 / 12)
    EXPECT_FALSE(other.stream()->canUndo());
    EXPECT_TRUE(mine.stream()->canUndo());
    // The lock is static and not tied to this test's objects. Without the release, `other` would
    // stay the current stream after its project is gone.
    VTLChangeStream::unlockCurrentChangeStream();
}

// A change is significant only for a key the box can bind (or one it affects); keys bound per box
// (the threading flags) count as well as those of the class's table, the range never does.
TEST(VTLContentTextBoxTest, OnlyBindableKeysMakeAChangeSignificant)
{
    Project project;
    VTLTextRegisterClasses();
    const auto box = project.place<VTLContentTextBox>();
    int posts = 0;
    // Limited to this box, so posts about other elements do not count. The checks below run
    // straight after setValue, without waiting for the event loop.
    const VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLPageElementsDidChangeNotification, static_cast<const VTLModelObject*>(box.get()), [&](const VTLNotification&) { ++posts; });
    struct Case
    {
        QString key;
        QVariant value;
        bool significant;
    };
    const Case cases[] = {
        {kVTLInspectorTextLineSpacingKey, 31.0, true},
        {kVTLContentTextBoxTextRange, QVariant::fromValue(VTLRange{0, 3}), false},
        {kVTLInspectorTextThreadingToNextPageKey, true, true},
    };
    for (const Case& c : cases) {
        posts = 0;
        box->setValue(c.key, c.value);
        // Asks only whether there was a post, since one write may cause several.
        EXPECT_EQ(posts > 0, c.significant) << qPrintable(c.key);
    }
}

TEST(VTLContentTextBoxTest, InspectorDeclarations)
{
    Project project;
    VTLTextRegisterClasses();
    const auto box = project.place<VTLContentTextBox>();
    const QVariantMap bindings = box->possibleInspectorBindings();
    for (const char* key : {"textBoxIDMLStyles3", "textLineSpacing", "font", "angle", "textBoxInfoBoxShowInEditor",
                            "metricsOffsetX", "assignedAssetIdentifiers"})
        EXPECT_TRUE(bindings.value(QLatin1String(key)).toBool()) << key;
    EXPECT_EQ(bindings.value(QStringLiteral("textThreadingToPreviousPage")).toInt(), 1);
    // A predecessor in the same container: no threading across pages.
    const auto previous = project.place<VTLContentTextBox>();
    // Only the predecessor is set, so only the flag for the previous page drops to 0 while the one
    // for the next page stays 1. Each direction depends on its own neighbour.
    box->setValue(QStringLiteral("predecessorPath"),
                  VTLVariantFromObject(VTLConnectedTextBoxPath::pathWithModelObjectPath(*previous->modelObjectPath())));
    EXPECT_EQ(box->possibleInspectorBindings().value(QStringLiteral("textThreadingToPreviousPage")).toInt(), 0);
    EXPECT_EQ(box->possibleInspectorBindings().value(QStringLiteral("textThreadingToNextPage")).toInt(), 1);

    const QVariantMap undo = box->inspectorKeysForUndoTracking();
    EXPECT_TRUE(undo.value(QStringLiteral("textBoxIDMLStyles")).toBool());
    EXPECT_TRUE(undo.value(QStringLiteral("metricsOffsetX")).toBool());
    EXPECT_FALSE(undo.contains(QStringLiteral("initial")));
    EXPECT_EQ(box->possibleInspectorKeysForValueCoDependency().size(), 2);
    // Nothing is selected yet, so no key depends on the selection. With {2, 3} selected five keys
    // do; they are listed alphabetically because the keys of a QVariantMap come sorted.
    EXPECT_TRUE(box->possibleCurrentInspectorKeysForCoDependentKey(QStringLiteral("selectedTextRange")).isEmpty());
    box->setSelectedTextRange({2, 3});
    EXPECT_EQ(box->possibleCurrentInspectorKeysForCoDependentKey(QStringLiteral("selectedTextRange")).keys(),
              QStringList({"font", "linkActive", "linkEditable", "linkURL", "textColor"}));
    EXPECT_TRUE(box->isTextLinkEnabled());
    // Selecting the same range again must not turn the link off, whereas the caret {4, 0} below,
    // which selects no characters, does.
    box->setSelectedTextRange({2, 3});
    EXPECT_TRUE(box->isTextLinkEnabled());
    box->setSelectedTextRange({4, 0});
    EXPECT_FALSE(box->isTextLinkEnabled());

    EXPECT_EQ(box->tabItems(), QList<quint64>({kVTLInspectorItemTypeTextBox, kVTLInspectorItemTypeArrange}));
    // Selecting text swaps the first tab from the box to the text, and the Arrange tab stays
    // behind it in both states.
    box->setValue(QStringLiteral("textboxTextSelected"), true);
    EXPECT_EQ(box->tabItems(), QList<quint64>({kVTLInspectorItemTypeText, kVTLInspectorItemTypeArrange}));
    EXPECT_EQ(box->nameForTabItem(kVTLInspectorItemTypeText), QStringLiteral("Text"));
    EXPECT_EQ(box->nameForTabItem(kVTLInspectorItemTypeArrange), QStringLiteral("Arrange"));
    const VTLInspectorViewElementList text = box->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeText);
    const VTLInspectorViewElementList textBox = box->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeTextBox);
    ASSERT_EQ(text.size(), 5);
    ASSERT_EQ(textBox.size(), 8);
    EXPECT_EQ(text.last().first, QStringLiteral("viewElementLink"));
    // The positions are part of what is tested: element 6 of the box tab holds the table with six
    // rows. The last row can be used only while textBoxIDMLStylesMode is on, and the first has no
    // such condition.
    const QVariantList idml = textBox.at(6).second.value(QStringLiteral("viewElementOptionCheckboxTableViewData")).toList();
    ASSERT_EQ(idml.size(), 6);
    EXPECT_EQ(idml.at(5).toMap().value(QStringLiteral("columnBinding")).toString(), QStringLiteral("textBoxIDMLStyles4"));
    EXPECT_EQ(idml.at(5).toMap().value(QStringLiteral("rowEnabled")).toStringList(), QStringList({"textBoxIDMLStylesMode"}));
    EXPECT_FALSE(idml.at(0).toMap().contains(QStringLiteral("rowEnabled")));

    // The numbered keys are single bits of textBoxIDMLStyles. The default 13 is binary 1101, so
    // bit 2 is set and bit 1 is not; switching bit 1 on adds 2 and gives 15.
    EXPECT_TRUE(box->value(QStringLiteral("textBoxIDMLStyles2")).toBool());
    EXPECT_FALSE(box->value(QStringLiteral("textBoxIDMLStyles1")).toBool());
    box->setValue(QStringLiteral("textBoxIDMLStyles1"), true);
    EXPECT_EQ(box->value(QStringLiteral("textBoxIDMLStyles")).toULongLong(), 15u);
}

TEST(VTLContentTextBoxTest, BoxColorAndFontAttributes)
{
    Project project;
    VTLTextRegisterClasses();
    const auto box = project.place<VTLContentTextBox>();
    EXPECT_FALSE(box->boxColor().isValid());  // the test page has no background colour
    // The type decides which colour counts. Type 1 takes the box's own colour, type 2 gives white
    // although red is still stored, and for an unknown type such as 7 the result is an invalid
    // colour.
    box->setValue(QStringLiteral("boxBackgroundType"), quint64(1));
    box->setValue(QStringLiteral("boxBackgroundColor"), QColor(Qt::red));
    EXPECT_EQ(box->boxColor(), QColor(Qt::red));
    box->setValue(QStringLiteral("boxBackgroundType"), quint64(2));
    EXPECT_EQ(box->boxColor(), QColor(Qt::white));
    box->setValue(QStringLiteral("boxBackgroundType"), quint64(7));
    EXPECT_FALSE(box->boxColor().isValid());

    box->setFontAttributes({{kVTLForegroundColorAttributeName, QColor(Qt::blue)}});
    EXPECT_EQ(box->value(QStringLiteral("textColor")).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(box->fontAttributes().value(kVTLForegroundColorAttributeName).value<QColor>(), QColor(Qt::blue));
    // An attribute that is absent from the map leaves its value alone, so an empty map does not
    // reset the text colour.
    box->setFontAttributes({});
    EXPECT_EQ(box->value(QStringLiteral("textColor")).value<QColor>(), QColor(Qt::blue));
}

TEST(VTLContentTextBoxTest, TheFlowWebViewIsMadeOnceOnTheMainThread)
{
    VTLTextRegisterClasses();
    // The first box is read on a worker, as documents are: that makes no widget.
    VTLEditingWebView* seenOnWorker = reinterpret_cast<VTLEditingWebView*>(1);
    bool setUpOnWorker = true;
    // Made on the main thread beforehand, so the worker only reads a box from stored data.
    const QJsonObject stored = storedForm(newBox());
    std::thread worker([&] {
        const VTLContentTextBox::Ptr box = boxFromStoredForm(stored);
        EXPECT_TRUE(box);
        setUpOnWorker = VTLContentTextBoxSetUpSharedResources();
        seenOnWorker = VTLContentTextBoxSharedFlowWebView();
    });
    // Both variables are written on the worker, so they may be read only after the join.
    worker.join();
    EXPECT_FALSE(setUpOnWorker);
    EXPECT_TRUE(VTLContentTextBoxSetUpSharedResources());
    VTLEditingWebView* view = VTLContentTextBoxSharedFlowWebView();
    ASSERT_TRUE(view);
    // The view is shared by the whole process, so an earlier test may have made it already. The
    // worker may then get that view, but never one of its own.
    EXPECT_TRUE(seenOnWorker == nullptr || seenOnWorker == view);
    // Qt widgets may live only on the application's main thread, which is why the set-up refuses
    // to run on the worker.
    EXPECT_EQ(view->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(VTLContentTextBoxSharedFlowWebView(), view);
    EXPECT_EQ(view->size(), QSize(800, 600));
    EXPECT_FALSE(view->project());
    // The text-flow skeleton is loaded.
    EXPECT_TRUE(VTLTest::waitUntil([view] { return !view->editingContentRootElement().isNull(); }));
}

TEST(VTLContentTextBoxTest, StylesIncludingTheBoxBase)
{
    Services services;
    Project project;
    VTLTextRegisterClasses();
    services.add(project);
    const auto box = project.place<VTLContentTextBox>();
    box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
    box->setValue(QStringLiteral("textColor"), QColor(Qt::black));

    // Without an asset: only the base style.
    VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(*box);
    ASSERT_EQ(styles.size(), 1);
    EXPECT_TRUE(styles.first()->isBaseStyle());

    //                                    0123456789012345678901
    const auto asset = VTLInMemoryTextAsset::assetWithText(QStringLiteral("\nblack here   red there bold"));
    project.library->assets.insert(asset->identifier(), asset);
    asset->setDocument(project.document);
    box->assignAsset(asset);
    ASSERT_EQ(box->contentTextAsset(), asset.get());
    // Works on a copy and then hands it to the asset as a whole, so the asset gets the three runs
    // in one change. The ranges have exclusive ends: [1, 11) is "black here", [14, 23) is "red
    // there" and [24, 28) is "bold".
    VTLContentTextFormatListPtr list = asset->textFormatList()->copy();
    list->addFormatSorted(VTLContentTextFormat::createFast(1, 11, {{"fColor", QColor(Qt::black)}}));
    list->addFormatSorted(VTLContentTextFormat::createFast(14, 23, {{"fColor", QColor(Qt::red)}}));
    list->addFormatSorted(VTLContentTextFormat::createFast(24, 28, {{"fFontFace", "DejaVuSans-Bold"}}));
    asset->setTextFormatList(list);

    styles = VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(*box);
    // The base style and two of the three runs. A run that only repeats the box's value is no
    // style of its own, which is what removes the black one.
    ASSERT_EQ(styles.size(), 3);
    EXPECT_TRUE(styles.at(0)->isBaseStyle());
    EXPECT_EQ(styles.at(0)->name(), QStringLiteral("Text Box Style"));
    EXPECT_EQ(styles.at(0)->formatAttributes().value("fFontFace").toString(), QStringLiteral("DejaVuSans"));
    EXPECT_TRUE(styles.at(0)->formatAttributes().value("fTempFontFaceUnrelatedToBox").toBool());
    EXPECT_FALSE(styles.at(0)->formatAttributes().contains("fLineHeight"));  // character keys only
    // The black run equals the box colour and is gone; the red one stays and is named after its text.
    EXPECT_EQ(styles.at(1)->formatAttributes().value("fColor").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(styles.at(2)->formatAttributes().value("fFontFace").toString(), QStringLiteral("DejaVuSans-Bold"));
    EXPECT_TRUE(styles.at(2)->formatAttributes().value("fTempFontFaceUnrelatedToBox").toBool());
    const QString text = asset->textContent();
    // Only the derived styles are named after their text; the base style has to keep the name it
    // already has.
    VTLContentTextStyleSetNamesFromTextContent(styles, &text);
    EXPECT_EQ(styles.at(0)->name(), QStringLiteral("Text Box Style"));
    EXPECT_EQ(styles.at(1)->name(), QStringLiteral("red there"));

    // In a red box the black run is a style and the red one is not.
    box->setValue(QStringLiteral("textColor"), QColor(Qt::red));
    // The same list gives a different result because the runs are compared with the box's present
    // colour. The count stays at three, with black in the place of red.
    styles = VTLContentTextStyleDeriveStylesFromFormatListIncludingBoxBase(*box);
    ASSERT_EQ(styles.size(), 3);
    EXPECT_EQ(styles.at(1)->formatAttributes().value("fColor").value<QColor>(), QColor(Qt::black));
}

TEST(VTLContentTextBoxTest, DamagedStoredValuesFallBack)
{
    struct Case
    {
        const char* key;
        QJsonValue stored;
    };
    // The second range starts one below the largest 64-bit signed number, so adding its length of
    // 9 would overflow. The other rows have the wrong type, text that cannot be parsed, or font
    // sizes that are negative or enormous.
    const QList<Case> cases{
        {"textRange", QStringLiteral("{-5, 3}")},
        {"textRange", QStringLiteral("{9223372036854775806, 9}")},
        {"textRange", QStringLiteral("garbage")},
        {"textRange", 12},
        {"font", QStringLiteral("Helvetica")},
        {"font", QJsonObject{{"font-name", 5}, {"font-size", 12}}},
        {"font", QJsonObject{{"font-name", "DejaVuSans"}, {"font-size", -4}}},
        {"font", QJsonObject{{"font-name", "DejaVuSans"}, {"font-size", 1e308}}},
        {"textLineSpacing", QStringLiteral("wide")},
        {"textColor", QStringLiteral("#zz")},
        {"predecessorPath", QStringLiteral("not a path")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + QJsonDocument(QJsonArray{c.stored}).toJson(QJsonDocument::Compact).toStdString());
        // Starts from a complete default form and spoils one entry, so a failure points to that
        // key alone.
        QJsonObject stored = storedForm(newBox());
        stored.insert(QLatin1String(c.key), c.stored);
        const VTLContentTextBox::Ptr box = boxFromStoredForm(stored);
        // A damaged value must not cost the user the whole box: it still has to load, with a range
        // that is not negative and a font that can be used.
        ASSERT_TRUE(box);
        EXPECT_GE(box->textRange().location, 0);
        EXPECT_GE(box->textRange().length, 0);
        EXPECT_FALSE(box->boxFont().isNull());
        EXPECT_GT(box->boxFontSize(), 0);
        // A larger font on a damaged box still leaves a finite spacing.
        box->setValue(QStringLiteral("font"), QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 1e308}});
        // Multiplying 1e308 by a spacing such as 19 exceeds the largest double and gives infinity.
        // JSON has no way to write infinity, so the spacing has to stay finite for the box to be
        // stored again.
        EXPECT_TRUE(std::isfinite(box->value(QStringLiteral("textLineSpacing")).toDouble()));
        EXPECT_FALSE(box->propertiesJSONData().isEmpty());
    }
}

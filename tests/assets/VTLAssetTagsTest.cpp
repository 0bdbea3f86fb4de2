// The application-wide tags: identity, unique names, the tags file (also damaged and unwritable),
// tag sets and the tags XML.
#include "assets/VTLAssetServices.h"
#include "assets/VTLAssetTagFiles.h"
#include "assets/VTLTagIdentifierValueTransformers.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLTagViews.h"
#include "assets/VTLTagsMenuItemView.h"
#include "assets/VTLTagsPanel.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLChangeStreamTestSupport.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLFlatTitleBarWindow.h"
#include "graphics/VTLColor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Makes one tag as the tags file holds it. The identifier here is merely the lower-cased name,
// without the underscores real identifiers have, so it suits names of one word: "Kept" gives
// "kept".
QJsonObject tagEntry(const QString& name, const QString& color, double order = 1)
{
    return {{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLAssetTag")}, {QStringLiteral("identifier"), name.toLower()},
            {QStringLiteral("modelVersion"), QStringLiteral("1.0")}, {QStringLiteral("name"), name},
            {QStringLiteral("color"), color}, {QStringLiteral("order"), order}};
}

// The root class can be swapped to forge a foreign file. Compact output has no padding, so cutting
// the bytes in half ends inside the object and leaves text that cannot parse.
QByteArray collectionJSON(const QJsonArray& children, const QString& cls = QStringLiteral("VTLAssetTagCollection"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("___objc_cls_name"), cls}, {QStringLiteral("identifier"), QStringLiteral("id-1")},
                                     {QStringLiteral("modelVersion"), QStringLiteral("1.0")}, {QStringLiteral("children"), children}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject withChildren(QJsonObject entry, const QJsonArray& children)
{
    entry.insert(QStringLiteral("children"), children);
    return entry;
}

QStringList namesOf(const VTLAssetTagCollectionPtr& collection)
{
    QStringList names;
    for (const VTLAssetTagPtr& tag : collection->tags())
        names << tag->name();
    return names;
}

// An unreadable file gives an empty array, which no real digest equals, so a file that cannot be
// opened fails the comparison instead of passing it.
QByteArray hashOfFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Makes the parent folders first, since QFile does not, and replaces what the file held, as
// WriteOnly truncates. The data is flushed when the function returns because the QFile closes at
// its end. A failed ASSERT leaves just this helper, and the test goes on.
void writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Writes the tags and lets the results reach the main thread.
void settle(VTLTagsManager& manager)
{
    // The order matters: the wait ends the writing, and the events handled after it bring its
    // results to the main thread. Handled first, they could miss a result that is posted during
    // the wait.
    manager.waitForBackgroundWrites();
    QCoreApplication::processEvents();
}

// Gives each test a new folder and a path whose parent folder "tags" does not exist yet, so the
// managers under test have to make it.
class VTLAssetTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLAssetsRegister();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("tags/tags.json"));
    }
    // Damaged files are set aside as "tags.json.damaged-" with a varying ending, hence the
    // pattern. AllEntries takes in folders too, as a folder that stood at the path is kept the
    // same way. The list is empty when nothing was kept.
    QStringList keptFiles() const
    {
        return QDir(m_dir.filePath(QStringLiteral("tags"))).entryList({QStringLiteral("tags.json.damaged-*")}, QDir::AllEntries | QDir::Hidden);
    }
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

// An identifier is the lower-cased name with one underscore for each white space character, so two
// blanks give two underscores. An empty name has nothing to derive from and gets a made-up "id-"
// identifier.
TEST_F(VTLAssetTagsTest, IdentifiersFollowTheNameAndUniqueNamesFollowTheIdentifiers)
{
    auto tag = VTLAssetTag::create(QStringLiteral("Main Headline"), Qt::red);
    EXPECT_EQ(tag->identifier(), QStringLiteral("main_headline"));
    tag->setName(QStringLiteral("Main  Headline"));
    EXPECT_EQ(tag->identifier(), QStringLiteral("main__headline"));
    EXPECT_EQ(VTLAssetTag::identifierForName(QStringLiteral("A\tB\nC")), QStringLiteral("a_b_c"));
    EXPECT_TRUE(VTLAssetTag::create(QString(), Qt::red)->identifier().startsWith(QStringLiteral("id-")));

    // "Body" and "main_headline" are taken by identifier, not by spelling: "body" and "body_2" are
    // used, which makes "Body 3" the first free name, and "main_headline" is the identifier of
    // "Main Headline".
    auto collection = VTLAssetTagCollectionWithTags(
        {VTLAssetTag::create(QStringLiteral("body"), Qt::red), VTLAssetTag::create(QStringLiteral("Body 2"), Qt::blue),
         VTLAssetTag::create(QStringLiteral("Main Headline"), Qt::green)});
    const VTLAssetTag* body = collection->tags().first().get();
    struct Case { QString name; const VTLAssetTag* excluded; QString expected; };
    const Case cases[] = {
        {QStringLiteral("Body"), nullptr, QStringLiteral("Body 3")},
        {QStringLiteral("Body"), body, QStringLiteral("Body")},
        {QStringLiteral("main_headline"), nullptr, QStringLiteral("main_headline 2")},
        {QStringLiteral("Teaser"), nullptr, QStringLiteral("Teaser")},
        {QString(), nullptr, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collection->uniqueNameForTagName(c.name, c.excluded), c.expected) << qPrintable(c.name);
}

TEST_F(VTLAssetTagsTest, OrderSuffixesAreOneToNineThousandNineHundredNinetyNine)
{
    struct Case { QString name; QString base; quint64 order; };
    // A suffix counts if it is an underscore and digits worth 1 to 9999 at the very end. Otherwise
    // the whole name comes back with order 0: 10000 is just over the bound, and the long row of
    // nines checks that overflow does not wrap into the accepted range.
    const Case cases[] = {
        {QStringLiteral("Interview_3"), QStringLiteral("Interview"), 3},
        {QStringLiteral("Interview_9999"), QStringLiteral("Interview"), 9999},
        {QStringLiteral("Interview_10000"), QStringLiteral("Interview_10000"), 0},
        {QStringLiteral("Interview_99999999999999999999999"), QStringLiteral("Interview_99999999999999999999999"), 0},
        {QStringLiteral("Interview_0"), QStringLiteral("Interview_0"), 0},
        {QStringLiteral("Interview_"), QStringLiteral("Interview_"), 0},
        {QStringLiteral("Interview_3a"), QStringLiteral("Interview_3a"), 0},
        {QStringLiteral("Interview"), QStringLiteral("Interview"), 0},
    };
    for (const Case& c : cases) {
        // Starts at 42, which no case expects, so an order left unwritten shows up, also where the
        // suffix is refused.
        quint64 order = 42;
        EXPECT_EQ(VTLAssetTag::nameBySplittingTagName(c.name, &order), c.base) << qPrintable(c.name);
        EXPECT_EQ(order, c.order) << qPrintable(c.name);
    }
}

// The defaults live in memory until something changes; loading alone must not create the file.
TEST_F(VTLAssetTagsTest, AFreshDataFolderHasTheDefaultTagsAndTheFileAppearsAtTheFirstChange)
{
    VTLTagsManager manager(m_path);
    auto collection = manager.assetTagCollection();
    EXPECT_EQ(namesOf(collection), (QStringList{"Headline", "Teaser", "Body", "Image", "Caption"}));
    EXPECT_EQ(collection->tags().at(2)->color(), QColor(QStringLiteral("#79c2f2")));
    // Popup positions count "No Tag" and a separator first, so "body" at position 2 in the store
    // is entry 4; an empty identifier selects "No Tag".
    EXPECT_EQ(manager.popupSelectionIndexForTagIdentifier(QStringLiteral("body")), 4);
    EXPECT_EQ(manager.popupSelectionIndexForTagIdentifier(QString()), 0);
    EXPECT_TRUE(manager.loadProblem().isEmpty());
    settle(manager);
    EXPECT_FALSE(QFileInfo::exists(m_path));

    collection->addAssetTag(VTLAssetTag::create(QStringLiteral("Quote"), Qt::red), 0);
    settle(manager);
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject::keys() returns the keys sorted, so these lists check which keys are written,
    // not their order in the file.
    EXPECT_EQ(root.keys(), (QStringList{"___objc_cls_name", "children", "identifier", "modelVersion"}));
    const QJsonArray children = root.value(QStringLiteral("children")).toArray();
    ASSERT_EQ(children.size(), 6);
    EXPECT_EQ(children.at(0).toObject().keys(),
              (QStringList{"___objc_cls_name", "color", "identifier", "modelVersion", "name", "order"}));

    VTLTagsManager again(m_path);
    EXPECT_EQ(namesOf(again.assetTagCollection()), (QStringList{"Quote", "Headline", "Teaser", "Body", "Image", "Caption"}));
    EXPECT_EQ(again.assetTagCollection()->tags().first()->identifier(), QStringLiteral("quote"));
}

// Whatever stood at "tags.json" is kept byte for byte under another name, the readable tags stay,
// one message names the file, and later writes never touch the kept file.
TEST_F(VTLAssetTagsTest, ADamagedFileIsKeptAsideAndItsReadableTagsStay)
{
    const QJsonObject good = tagEntry(QStringLiteral("Kept"), QStringLiteral("#123456"));
    const QByteArray whole = collectionJSON({good});
    struct Case { const char* what; QByteArray bytes; QStringList tags; bool folder = false; bool unreadable = false; };
    const QStringList defaults{"Headline", "Teaser", "Body", "Image", "Caption"};
    // The damage decides what survives. A root that cannot be accepted gives the default tags,
    // while one bad entry beside a good one is dropped and the good one stays. In the 50 MB row
    // the leading blanks are legal JSON, so the size alone is the cause of refusal.
    const QList<Case> cases = {
        {"truncated JSON", whole.left(whole.size() / 2), defaults},
        {"another class", collectionJSON({good}, QStringLiteral("VTLAssetCollection")), defaults},
        {"an array", QByteArray("[1,2,3]"), defaults},
        {"a 1 MB name", collectionJSON({good, tagEntry(QString(1024 * 1024, QLatin1Char('n')), QStringLiteral("#ffffff"))}), {"Kept"}},
        {"colour #zzz", collectionJSON({tagEntry(QStringLiteral("Bad"), QStringLiteral("#zzz")), good}), {"Kept"}},
        {"nested objects", collectionJSON({withChildren(tagEntry(QStringLiteral("Nest"), QStringLiteral("#fff")), {good}), good}), {"Kept"}},
        {"50 MB", QByteArray(50 * 1024 * 1024, ' ') + whole, defaults},
        {"a folder", {}, defaults, true},
        {"no read permission", whole, defaults, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.filePath(QStringLiteral("tags"))).removeRecursively();
        if (c.unreadable && geteuid() == 0)
            continue;  // root reads every file
        if (c.folder)
            QDir().mkpath(m_path + QStringLiteral("/inner"));
        else
            writeBytes(m_path, c.bytes);
        // Write permission alone stops reading but not renaming, which depends on the folder's
        // permissions, so the file can still be set aside.
        if (c.unreadable)
            QFile::setPermissions(m_path, QFileDevice::WriteOwner);
        const QByteArray before = c.folder ? QByteArray() : QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256);

        VTLTagsManager manager(m_path);
        EXPECT_EQ(namesOf(manager.assetTagCollection()), c.tags);
        // takeLoadProblem() hands the message over and clears it, so the next look finds none and
        // the user is told once.
        const QString problem = manager.takeLoadProblem();
        EXPECT_TRUE(problem.contains(m_path)) << qPrintable(problem);
        EXPECT_TRUE(manager.loadProblem().isEmpty());
        const QStringList kept = keptFiles();
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = m_dir.filePath(QStringLiteral("tags/") + kept.first());
        if (c.folder)
            EXPECT_TRUE(QFileInfo::exists(keptPath + QStringLiteral("/inner")));
        // The kept file has its old permissions, so reading must be allowed again before it can be
        // hashed.
        if (c.unreadable)
            QFile::setPermissions(keptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!c.folder)
            EXPECT_EQ(hashOfFile(keptPath), before);

        // A change makes the manager write a new file at the old path. The kept file must not be
        // touched by that write, no second one may appear, and the new file must read back whole.
        manager.assetTagCollection()->addAssetTag(VTLAssetTag::create(QStringLiteral("New"), Qt::red), 0);
        settle(manager);
        if (!c.folder)
            EXPECT_EQ(hashOfFile(keptPath), before);
        EXPECT_EQ(keptFiles().size(), 1);
        EXPECT_FALSE(VTLAssetTagsFromFile(m_path, true).damaged);
    }
}

// A change that cannot be written stays in memory: 5 default tags and 2 new ones make 7. Two
// failing changes give one message, and the next change after the obstacle is gone writes the
// whole collection.
TEST_F(VTLAssetTagsTest, AFailedWriteIsToldOnceAndTheNextChangeWritesOnceItCan)
{
    // A file where the folder should be: no folder can be made, whoever runs the test.
    const QString folder = m_dir.filePath(QStringLiteral("tags"));
    writeBytes(folder, "in the way");
    VTLTagsManager manager(m_path);
    QStringList messages;
    manager.setProblemHandler([&messages](const QString& message) { messages << message; });
    auto collection = manager.assetTagCollection();
    collection->addAssetTag(VTLAssetTag::create(QStringLiteral("One"), Qt::red), 0);
    collection->addAssetTag(VTLAssetTag::create(QStringLiteral("Two"), Qt::red), 0);
    settle(manager);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(m_path));
    EXPECT_EQ(collection->tags().size(), 7);

    ASSERT_TRUE(QFile::remove(folder));
    // "Two" was added last at position 0 and is removed here, so "One" comes first in the file,
    // although it could not be written when it was added.
    collection->removeChildAtIndex(0);
    settle(manager);
    EXPECT_EQ(namesOf(VTLAssetTagCollectionWithTags(VTLAssetTagsFromFile(m_path, true).tags)).first(), QStringLiteral("One"));
    EXPECT_EQ(messages.size(), 1);
}

// Merging goes by identifier: a known one takes over the colour from the set and keeps the store's
// name, so "body" turns red but stays "Body"; an unknown one is added at the end.
TEST_F(VTLAssetTagsTest, ATagSetMergesByIdentifierAndAForeignOrHugeSetIsRefused)
{
    VTLTagsManager manager(m_path);
    const QString set = m_dir.filePath(QStringLiteral("set.") + kVTLTagSetFileExtension);
    writeBytes(set, collectionJSON({tagEntry(QStringLiteral("body"), QStringLiteral("#ff0000"))}));
    QString error;
    ASSERT_TRUE(manager.importTagSetFromFile(set, &error)) << qPrintable(error);
    EXPECT_EQ(manager.assetTagCollection()->tags().size(), 5);
    EXPECT_EQ(manager.assetTagCollection()->tagForIdentifier(QStringLiteral("body"))->color(), QColor(Qt::red));
    EXPECT_EQ(manager.assetTagCollection()->tagForIdentifier(QStringLiteral("body"))->name(), QStringLiteral("Body"));

    writeBytes(set, collectionJSON({tagEntry(QStringLiteral("Fresh"), QStringLiteral("#00ff00"))}));
    ASSERT_TRUE(manager.importTagSetFromFile(set, &error));
    EXPECT_EQ(namesOf(manager.assetTagCollection()).last(), QStringLiteral("Fresh"));

    QJsonArray many;
    for (int i = 0; i < 100000; ++i)
        many.append(tagEntry(QStringLiteral("T%1").arg(i), QStringLiteral("#000000")));
    // An object of another class must be refused both as a direct child and one level down, inside
    // an otherwise valid tag.
    QJsonObject foreignTag = tagEntry(QStringLiteral("Foreign"), QStringLiteral("#fff"));
    foreignTag.insert(QStringLiteral("___objc_cls_name"), QStringLiteral("VTLTextAsset"));
    const QJsonObject nested = withChildren(tagEntry(QStringLiteral("Nested"), QStringLiteral("#fff")), {foreignTag});
    // An import is all or nothing. The one bad colour beside a good tag refuses the whole set,
    // whereas the same fault in the store's own file costs just that entry. The last row has an
    // object where the array of children belongs.
    const QByteArray refused[] = {
        collectionJSON({tagEntry(QStringLiteral("Other"), QStringLiteral("#fff"))}, QStringLiteral("VTLAssetCollection")),
        collectionJSON({foreignTag}),
        collectionJSON({nested}),
        collectionJSON(many),
        collectionJSON({tagEntry(QStringLiteral("Good"), QStringLiteral("#fff")), tagEntry(QStringLiteral("Bad"), QStringLiteral("#zzz"))}),
        QByteArray("{\"___objc_cls_name\":\"VTLAssetTagCollection\",\"children\":{}}"),
    };
    const QByteArray before = manager.assetTagCollection()->propertiesJSONData();
    for (const QByteArray& bytes : refused) {
        writeBytes(set, bytes);
        // Emptied for each set, or the message of the set before would pass as this one's.
        error.clear();
        EXPECT_FALSE(manager.importTagSetFromFile(set, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(manager.assetTagCollection()->propertiesJSONData(), before);
    }

    const QString exported = m_dir.filePath(QStringLiteral("out.") + kVTLTagSetFileExtension);
    ASSERT_TRUE(manager.exportTagSetToFile(exported, &error));
    EXPECT_EQ(namesOf(VTLAssetTagCollectionWithTags(VTLAssetTagsFromFile(exported, true).tags)),
              namesOf(manager.assetTagCollection()));
}

// The first element written becomes the root around the others. A tag missing from the counts is
// written once without a number, 3 gives _1 to _3, and 0 leaves the tag out, which is why the
// expected text has no "Body" and skips colour 2.
TEST_F(VTLAssetTagsTest, TheTagsXMLNamesElementsByTagAndCount)
{
    auto collection = VTLAssetTagCollection::createWithDefaultTags();
    auto rgb = [&collection](int i) { return VTLColor::fromQColor(collection->tags().at(i)->color()).indesignBinary64String(); };
    const QByteArray xml = collection->xmlDataForInDesignWithCountDictionary({{QStringLiteral("headline"), 3}, {QStringLiteral("body"), 0}});
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                            "<Headline_1 rgb=\"%1\" >\n<Headline_2 rgb=\"%1\" />\n<Headline_3 rgb=\"%1\" />\n"
                                            "<Teaser rgb=\"%2\" />\n<Image rgb=\"%3\" />\n<Caption rgb=\"%4\" />\n</Headline_1>\n")
                                 .arg(rgb(0), rgb(1), rgb(3), rgb(4));
    EXPECT_EQ(xml, expected.toUtf8());

    // A colour part is a fraction written as the two hex halves of a binary64 number: 255 is 1.0,
    // thus 3ff00000 00000000, and 0 is all zeros. A lone root keeps separate start and end tags.
    auto red = VTLAssetTagCollectionWithTags({VTLAssetTag::create(QStringLiteral("Red"), QColor(255, 0, 0))});
    EXPECT_EQ(red->xmlDataForInDesignWithCountDictionary({}),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<Red rgb=\"3ff00000 00000000,00000000 00000000,00000000 00000000\" >\n</Red>\n"));
    // Numbers are padded to the digits of the count: with 12 elements they run from 01, with 9
    // from 1.
    const QString twelve = QString::fromUtf8(red->xmlDataForInDesignWithCountDictionary({{QStringLiteral("red"), 12}}));
    EXPECT_TRUE(twelve.contains(QStringLiteral("<Red_01 ")) && twelve.contains(QStringLiteral("<Red_12 ")));
    const QString nine = QString::fromUtf8(red->xmlDataForInDesignWithCountDictionary({{QStringLiteral("red"), 9}}));
    EXPECT_TRUE(nine.contains(QStringLiteral("<Red_1 ")) && nine.contains(QStringLiteral("<Red_9 ")));

    // With each count at 0 there is no element to be the root, and the XML declaration is left
    // alone. The panel's export has to catch this, as such a text is not a document.
    QHash<QString, quint64> zero;
    for (const VTLAssetTagPtr& tag : collection->tags())
        zero.insert(tag->identifier(), 0);
    EXPECT_EQ(collection->xmlDataForInDesignWithCountDictionary(zero),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
}

// The names hold characters XML does not allow in element names, a digit or dash at the start, a
// colon and 10,000 letters. A real parser judges the result, so the test does not fix how a name
// is rewritten.
TEST_F(VTLAssetTagsTest, HostileTagNamesGiveWellFormedXML)
{
    const QStringList names{"a<b", "x&y", "1st", "say \"hi\"", "it's", QString::fromUtf8("smile 😀"), QString(10000, QLatin1Char('w')),
                            "-dash", "a:b", "Plain"};
    QList<VTLAssetTagPtr> tags;
    for (const QString& name : names)
        tags << VTLAssetTag::create(name, Qt::blue);
    auto collection = VTLAssetTagCollectionWithTags(tags);
    // Keyed by the identifier the tag itself gets from its name. The 3 elements for this tag add 2
    // to the total, which makes names.size() + 2.
    QHash<QString, quint64> counts{{VTLAssetTag::identifierForName(QStringLiteral("x&y")), 3}};
    const QByteArray xml = collection->xmlDataForInDesignWithCountDictionary(counts);
    // The flags keep the parser off the network and quiet; a malformed text shows as a null
    // document.
    xmlDocPtr document = xmlReadMemory(xml.constData(), xml.size(), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(document, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(document);
    ASSERT_NE(root, nullptr);
    // The count starts at 1 for the root, and the loop looks at its direct children without going
    // deeper, so the total fits only if the other elements are siblings inside the root. Text
    // nodes, such as the line breaks between them, are passed over.
    int elements = 1;
    QStringList seen{QString::fromUtf8(reinterpret_cast<const char*>(root->name))};
    for (xmlNodePtr node = root->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE) {
            ++elements;
            seen << QString::fromUtf8(reinterpret_cast<const char*>(node->name));
        }
    xmlFreeDoc(document);
    EXPECT_EQ(elements, names.size() + 2);
    EXPECT_TRUE(seen.contains(QStringLiteral("Plain")));  // a valid name stands as it is
}

// One transformer asks if there is an identifier at all, the other if the store has it. The
// deleted "body" sets them apart: 1 from the first, false from the second. A null value gives 0
// from the first and false from the second.
TEST_F(VTLAssetTagsTest, TagIdentifierTransformersAskTheStore)
{
    VTLTagsManager manager(m_path);
    auto store = [&manager]() -> VTLContentTagStore* { return &manager; };
    const VTLTagIdentifierIsValidValueTransformer isValid(store);
    const VTLTagIdentifierExistsValueTransformer exists(store);
    manager.assetTagCollection()->removeChildAtIndex(2);  // "body" is gone
    settle(manager);
    EXPECT_EQ(isValid.transformedValue(QStringLiteral("body")), QVariant(qint64(1)));
    EXPECT_EQ(exists.transformedValue(QStringLiteral("body")), QVariant(false));
    EXPECT_EQ(exists.transformedValue(QStringLiteral("teaser")), QVariant(true));
    EXPECT_EQ(isValid.transformedValue(QString()), QVariant(qint64(0)));
    EXPECT_EQ(isValid.transformedValue(QVariant()), QVariant(qint64(0)));
    EXPECT_EQ(exists.transformedValue(QVariant()), QVariant(false));
    EXPECT_FALSE(exists.allowsReverseTransformation());
    EXPECT_TRUE(VTLValueTransformer::valueTransformerForName(QStringLiteral("VTLTagIdentifierExistsValueTransformer")));
}

TEST_F(VTLAssetTagsTest, ThePanelAddsRenamesUniquelyAndShowsNamesAsPlainText)
{
    VTLTagsManager manager(m_path);
    VTLTagsPanelController panel(manager);
    QWidget* window = panel.window();
    auto* list = window->findChild<QListView*>(QStringLiteral("tagsList"));
    auto* editor = window->findChild<QLineEdit*>(QStringLiteral("tagsNewTagEditor"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(editor, nullptr);
    auto collection = manager.assetTagCollection();
    auto* add = window->findChild<QPushButton*>(QStringLiteral("tagsAddButton"));

    // The new tag joins the store only when its name is settled; Escape takes it back.
    add->click();
    EXPECT_EQ(collection->tags().size(), 5);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(collection->tags().size(), 5);
    add->click();
    editor->setText(QStringLiteral("  "));  // blank: the name the row began with
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(collection->tags().size(), 6);
    EXPECT_EQ(collection->tags().first()->name(), QStringLiteral("New Tag"));
    EXPECT_EQ(list->currentIndex().row(), 0);
    add->click();
    // Differs from the "New Tag" just added by case alone, and both give the identifier "new_tag",
    // so a number is added.
    editor->setText(QStringLiteral("new tag"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(collection->tags().first()->name(), QStringLiteral("new tag 2"));
    EXPECT_EQ(list->model()->rowCount(), 7);

    // A rename to another tag's name in other case is made unique; to its own in other case, kept.
    EXPECT_TRUE(list->model()->setData(list->model()->index(0, 0), QStringLiteral("BODY"), Qt::EditRole));
    EXPECT_EQ(collection->tags().first()->name(), QStringLiteral("BODY 2"));
    EXPECT_TRUE(list->model()->setData(list->model()->index(0, 0), QStringLiteral("body 2"), Qt::EditRole));
    EXPECT_EQ(collection->tags().first()->name(), QStringLiteral("body 2"));
    // A blank rename is refused, unlike a blank name for a new tag, which falls back to "New Tag".
    EXPECT_FALSE(list->model()->setData(list->model()->index(0, 0), QStringLiteral(" "), Qt::EditRole));
    collection->removeChildAtIndex(0);

    const QString markup = QStringLiteral("<b>bold</b><img src=\"/nonexistent/x.png\">");
    list->reset();  // closes the editor the plus button opened
    collection->tags().first()->setName(markup);
    EXPECT_EQ(list->model()->data(list->model()->index(0, 0), Qt::DisplayRole).toString(), markup);
    window->resize(300, 300);
    window->grab().save(m_dir.filePath(QStringLiteral("panel.png")));
    if (qEnvironmentVariableIsSet("VTL_KEEP_TAGS_PANEL_PNG"))
        window->grab().save(qEnvironmentVariable("VTL_KEEP_TAGS_PANEL_PNG"));

    list->setCurrentIndex(list->model()->index(0, 0));
    window->findChild<QPushButton*>(QStringLiteral("tagsRemoveButton"))->click();
    EXPECT_EQ(collection->tags().size(), 5);
    settle(manager);
    EXPECT_EQ(VTLAssetTagsFromFile(m_path, true).tags.size(), 5);
}

namespace {

// Closes the step under way (the event loop does it when it is about to wait) and undoes or redoes.
void undoStep(VTLTagsManager& manager, bool undo = true)
{
    const auto stream = manager.changeStream();
    VTLChangeStreamTest::endEventLoopIteration();
    ASSERT_TRUE(undo ? stream->canUndo() : stream->canRedo());
    undo ? stream->undo() : stream->redo();
}

} // namespace

TEST_F(VTLAssetTagsTest, UndoFindsRenamedDeletedAndMovedTagsInTheStoresOwnHistory)
{
    VTLTagsManager manager(m_path);
    auto collection = manager.assetTagCollection();
    // Made the current history until the end of the test, so that tag edits have a wrong place to
    // go. The manager must record them in its own stream, and the last check finds nothing to undo
    // in the project's one.
    const auto project = VTLChangeStream::create();  // a project's history, current meanwhile
    VTLChangeStream::lockCurrentChangeStream(project);
    // An element's copy of the tag registers the same identifier elsewhere.
    const VTLAssetTagPtr copy = VTLAssetTag::create(QStringLiteral("Story"), Qt::black);

    VTLAssetTagPtr body = collection->tagForIdentifier(QStringLiteral("body"));
    // The rename changes the identifier too, and `copy` has the same "story". Undo therefore has
    // to find the store's tag and not just something with that identifier; `copy` must keep its
    // name.
    body->setName(QStringLiteral("Story"));  // identifier "story" now
    undoStep(manager);
    EXPECT_EQ(body->name(), QStringLiteral("Body"));
    EXPECT_EQ(copy->name(), QStringLiteral("Story"));
    undoStep(manager, false);
    EXPECT_EQ(body->name(), QStringLiteral("Story"));
    undoStep(manager);

    // Rename, recolour, delete, move; undone backwards, each finds its tag.
    body->setName(QStringLiteral("Copy"));
    undoStep(manager, true);
    undoStep(manager, false);
    body->setColor(Qt::red);
    // Ending the iteration closes a step. Recolouring and deleting are kept apart this way, while
    // the removal and insertion below have no such call between them and become one step.
    VTLChangeStreamTest::endEventLoopIteration();
    collection->removeChildAtIndex(2);
    VTLChangeStreamTest::endEventLoopIteration();
    const VTLAssetTagPtr first = collection->tags().first();
    collection->removeChildAtIndex(0);
    // Position 3 is counted after the removal: Teaser, Image, Caption, then Headline at the end.
    collection->addAssetTag(first, 3);  // a drag: one step
    EXPECT_EQ(namesOf(collection), (QStringList{"Teaser", "Image", "Caption", "Headline"}));
    undoStep(manager);
    EXPECT_EQ(namesOf(collection), (QStringList{"Headline", "Teaser", "Image", "Caption"}));
    undoStep(manager);
    EXPECT_EQ(namesOf(collection), (QStringList{"Headline", "Teaser", "Copy", "Image", "Caption"}));
    undoStep(manager);
    // Looked up as "copy" because the rename is the one step that is not undone yet.
    EXPECT_EQ(collection->tagForIdentifier(QStringLiteral("copy"))->color(), QColor(QStringLiteral("#79c2f2")));
    undoStep(manager);
    EXPECT_EQ(namesOf(collection), (QStringList{"Headline", "Teaser", "Body", "Image", "Caption"}));
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_FALSE(project->canUndo()) << "tag edits reached a project's history";
    // The lock is global state, and leaving it would give later tests this project's history as
    // the current one.
    VTLChangeStream::unlockCurrentChangeStream();
}

TEST_F(VTLAssetTagsTest, ThePanelUndoesInItsWindowAndExportsThroughItsMenu)
{
    VTLTagsManager manager(m_path);
    VTLTagsPanelController panel(manager);
    QWidget* window = panel.window();
    auto* list = window->findChild<QListView*>(QStringLiteral("tagsList"));
    auto collection = manager.assetTagCollection();
    QAction* undo = window->findChild<QAction*>(QStringLiteral("tagsUndo"));
    ASSERT_NE(undo, nullptr);

    // Several selected tags go in one command, and come back in one.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::Select);
    window->findChild<QPushButton*>(QStringLiteral("tagsRemoveButton"))->click();
    EXPECT_EQ(namesOf(collection), (QStringList{"Headline", "Body", "Caption"}));
    VTLChangeStreamTest::endEventLoopIteration();
    undo->trigger();
    EXPECT_EQ(namesOf(collection), (QStringList{"Headline", "Teaser", "Body", "Image", "Caption"}));
    settle(manager);
    EXPECT_EQ(VTLAssetTagsFromFile(m_path, true).tags.size(), 5) << "an undo is written";

    // A dragged tag travels as a model item too (a box of the page editor takes it).
    std::unique_ptr<QMimeData> dragged(list->model()->mimeData({list->model()->index(2, 0)}));
    const QList<VTLModelObjectPtr> carried = VTLModelObjectsPBoardManager().readModelsFromPasteboard(
        VTLPasteboard::pasteboardWithMimeData(dragged.get()).get(), {kVTLPasteboardAssetTagPBoardType});
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(carried.first()->identifier(), QStringLiteral("body"));
    EXPECT_NE(carried.first(), collection->tagForIdentifier(QStringLiteral("body")));

    // The menu: exports need tags; the XML counts come from the accessory.
    std::unique_ptr<QMenu> menu(panel.importExportMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions().at(1)->isEnabled());
    VTLTagsIDMLExportSaveAccessoryViewController accessory;
    accessory.setTagCollection(collection);
    EXPECT_EQ(accessory.countForTagWithIdentifier(QStringLiteral("teaser")), 1u);
    EXPECT_EQ(accessory.countForTagWithIdentifier(QStringLiteral("nothing")), 0u);
    QTableView* counts = accessory.countsView();
    ASSERT_EQ(counts->model()->rowCount(), 5);
    EXPECT_EQ(counts->model()->index(0, 0).data().toString(), collection->tags().at(0)->name());
    ASSERT_TRUE(counts->model()->setData(counts->model()->index(0, 1), 3));
    // Typed in the count's spin box, not yet committed.
    accessory.show();
    counts->setCurrentIndex(counts->model()->index(2, 1));
    counts->edit(counts->currentIndex());
    auto* typed = accessory.findChild<QSpinBox*>(QStringLiteral("tagsExportCount"));
    ASSERT_NE(typed, nullptr);
    // setText() on the inner line edit leaves the spin box with text it has not yet committed.
    // finishEditing() must commit it before the dictionary is read, or "body" would still count 1.
    typed->findChild<QLineEdit*>()->setText(QStringLiteral("0"));
    accessory.finishEditing();
    const QString xml = m_dir.filePath(QStringLiteral("Tags.xml"));
    ASSERT_TRUE(panel.exportTagsXML(xml, accessory.countDictionary()));
    QFile written(xml);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The expected counts name just the two changed tags; the accessory's dictionary names the
    // rest with 1, which gives the same XML as leaving them out.
    EXPECT_EQ(written.readAll(), collection->xmlDataForInDesignWithCountDictionary(
                                     {{QStringLiteral("headline"), 3}, {QStringLiteral("body"), 0}}));

    // Every count at 0: no file without a root element, and the user is told why.
    QHash<QString, quint64> zero;
    for (const VTLAssetTagPtr& tag : collection->tags())
        zero.insert(tag->identifier(), 0);
    const QString empty = m_dir.filePath(QStringLiteral("Empty.xml"));
    QString told;
    // exportTagsXML() blocks in a modal message box. The timer is set before the call, so it fires
    // inside the box's own event loop, reads the text and closes the box; without it the test
    // would hang.
    QTimer::singleShot(0, [&] {
        if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = alert->informativeText();
            alert->accept();
        }
    });
    EXPECT_FALSE(panel.exportTagsXML(empty, zero));
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_TRUE(told.contains(QStringLiteral("0 elements"))) << told.toStdString();

    while (collection->numChildren() > 0)
        collection->removeChildAtIndex(0);
    menu.reset(panel.importExportMenu());
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    EXPECT_FALSE(menu->actions().at(2)->isEnabled());
}

// The bounds admit 10,000 tags: the window and the export's counts are lists over a model, so
// their widgets do not grow with the tags.
TEST_F(VTLAssetTagsTest, TenThousandTagsCostTheTagsWindowAndTheExportCountsNoMoreWidgetsThanFive)
{
    // The widget counts with five tags are the yardstick, so no fixed number has to follow changes
    // in the panel's design. The 10,000 tags are put in before the second panel and accessory are
    // made.
    VTLTagsManager manager(m_path);
    VTLTagsPanelController panel(manager);
    panel.window()->show();
    const int fewTagWidgets = panel.window()->findChildren<QWidget*>().size();
    VTLTagsIDMLExportSaveAccessoryViewController few;
    few.setTagCollection(manager.assetTagCollection());
    const int fewCountWidgets = few.findChildren<QWidget*>().size();

    QList<VTLAssetTagPtr> many;
    for (int i = 0; i < 10000; ++i)
        many << VTLAssetTag::create(QStringLiteral("Tag %1").arg(i), Qt::blue);
    manager.setAssetTagCollection(VTLAssetTagCollectionWithTags(many));
    VTLTagsPanelController big(manager);
    big.window()->show();
    auto* list = big.window()->findChild<QListView*>(QStringLiteral("tagsList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 10000);
    EXPECT_EQ(list->model()->index(9999, 0).data().toString(), QStringLiteral("Tag 9999"));
    EXPECT_LE(big.window()->findChildren<QWidget*>().size(), fewTagWidgets);

    VTLTagsIDMLExportSaveAccessoryViewController counts;
    counts.setTagCollection(manager.assetTagCollection());
    EXPECT_EQ(counts.countsView()->model()->rowCount(), 10000);
    EXPECT_LE(counts.findChildren<QWidget*>().size(), fewCountWidgets);
    EXPECT_EQ(counts.countDictionary().value(many.last()->identifier()), 1u);
}

// A chooser's menu at 10,000 tags: the same widgets as at five, and the filter finds a tag, which
// chosen there is the menu's answer.
TEST_F(VTLAssetTagsTest, ATagMenuOfTenThousandTagsHasTheWidgetsOfFiveAndItsFilterFindsATag)
{
    // The filter works on the list in the menu, while entry numbers refer to the unfiltered menu:
    // 2 for "No Tag" and the separator, plus the position in the store. So the answer is 2 + 9876
    // although the filtered list has one row.
    VTLTagsManager manager(m_path);
    std::unique_ptr<QMenu> few(manager.popupMenuForCurrentTags());
    const int fewWidgets = few->findChildren<QWidget*>().size();
    QList<VTLAssetTagPtr> many;
    for (int i = 0; i < 10000; ++i)
        many << VTLAssetTag::create(QStringLiteral("Tag %1").arg(i), Qt::blue);
    manager.setAssetTagCollection(VTLAssetTagCollectionWithTags(many));
    std::unique_ptr<QMenu> menu(manager.popupMenuForCurrentTags());
    EXPECT_LE(menu->findChildren<QWidget*>().size(), fewWidgets);
    EXPECT_EQ(VTLTagsManager::menuEntryCount(menu.get()), 2 + 10000);
    EXPECT_EQ(VTLTagsManager::tagForMenuEntry(menu.get(), 2 + 9876), many.at(9876));

    menu->popup(QPoint(0, 0));
    auto* filter = menu->findChild<QLineEdit*>(QStringLiteral("tagsMenuFilter"));
    QListView* list = VTLTagsManager::menuTagList(menu.get());
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(list, nullptr);
    // The match ignores case. With numbers up to 9999 no other name contains "tag 9876", hence
    // exactly one row.
    QTest::keyClicks(filter, QStringLiteral("tag 9876"));
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Tag 9876"));
    QAction* chosen = nullptr;
    QObject::connect(menu.get(), &QMenu::triggered, [&chosen](QAction* item) { chosen = item; });
    QTest::keyClick(filter, Qt::Key_Return);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(VTLTagsManager::tagForMenuItem(chosen), many.at(9876));
    EXPECT_EQ(VTLTagsManager::menuEntryForItem(menu.get(), chosen), 2 + 9876);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(VTLAssetTagsTest, TagMenusListNoTagUnknownTagsThenTheStoreAndHighlightOneView)
{
    VTLTagsManager manager(m_path);
    const VTLAssetTagPtr gone = VTLAssetTag::create(QStringLiteral("Gone & <b>x</b>"), Qt::darkGreen);
    // "Body" is known to the store by identifier, so it is not listed among the unknown tags even
    // with another colour. That leaves "Gone" alone in the middle section.
    std::unique_ptr<QMenu> menu(manager.popupMenuForCurrentTagsIncludingUnknownTags(
        {gone, VTLAssetTag::create(QStringLiteral("Body"), Qt::red)}));
    // No Tag, a separator, the unknown tag, a separator, then the store's list and its hidden item.
    const QList<QAction*> items = menu->actions();
    // Actions and entries are counted differently. The store's tags share one list action, which
    // makes 6 actions, but each tag is an entry of its own, which makes 2 + 2 + 5 = 9. "Body" is
    // entry 6: 4 entries before the store, then position 2.
    ASSERT_EQ(items.size(), 2 + 2 + 2);
    EXPECT_TRUE(items.at(1)->isSeparator());
    EXPECT_TRUE(items.at(3)->isSeparator());
    EXPECT_EQ(VTLTagsManager::tagForMenuItem(items.at(0)), nullptr);
    EXPECT_EQ(VTLTagsManager::tagForMenuItem(items.at(2)), gone);
    ASSERT_EQ(VTLTagsManager::menuEntryCount(menu.get()), 2 + 2 + 5);
    EXPECT_TRUE(VTLTagsManager::menuEntryIsSeparator(menu.get(), 3));
    EXPECT_EQ(VTLTagsManager::tagForMenuEntry(menu.get(), 2), gone);
    EXPECT_EQ(VTLTagsManager::tagForMenuEntry(menu.get(), 6), manager.assetTagCollection()->tagForIdentifier(QStringLiteral("body")));
    // The static_cast has no check, so this may be used just for positions with a tag's widget
    // action, here 0 and 2, and not for the separators.
    auto view = [&](int i) { return qobject_cast<VTLTagsMenuItemView*>(static_cast<QWidgetAction*>(items.at(i))->defaultWidget()); };
    EXPECT_EQ(view(2)->tagName(), gone->name());
    EXPECT_EQ(view(2)->label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(items.at(2)->text().isEmpty()) << "an '&' in a title would be a mnemonic";
    EXPECT_FALSE(view(0)->tagColor().isValid());

    VTLTagsManager::menuWillHighlightItem(menu.get(), items.at(2));
    for (int i : {0, 2})
        EXPECT_EQ(view(i)->isHighlighted(), i == 2) << i;
    VTLTagsManager::menuWillHighlightItem(menu.get(), nullptr);
    EXPECT_FALSE(view(2)->isHighlighted());

    // Drawing: no dot without colour; the check at x 8, white while highlighted.
    items.at(0)->setChecked(true);
    VTLTagsMenuItemView* none = view(0);
    none->resize(100, 24);
    const QRectF check = VTLTagsMenuItemView::stateRect(none->size());
    auto inkIn = [](const QImage& image, const QRectF& r, const std::function<bool(QRgb)>& test) {
        int count = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x)
                count += test(image.pixel(x, y));
        return count;
    };
    const QColor background = none->palette().color(QPalette::Window);
    QImage plain = none->grab().toImage();
    EXPECT_EQ(inkIn(plain, VTLTagsMenuItemView::dotRect(none->size()), [&](QRgb p) { return QColor(p) != background; }), 0);
    // Asks for more than 5 dark pixels rather than an exact picture, which leaves room for
    // smoothed edges.
    EXPECT_GT(inkIn(plain, check, [](QRgb p) { return qGray(p) < 128; }), 5);
    none->setHighlighted(true);
    QImage lit = none->grab().toImage();
    EXPECT_GT(inkIn(lit, check, [](QRgb p) { return qGray(p) > 240; }), 5);
    EXPECT_GT(inkIn(plain.copy(0, 0, 24, 24), QRectF(0, 0, 24, 24), [](QRgb p) { return qGray(p) < 128; }), 5)
        << "the check lies left of x 24";
    VTLTagsMenuItemView* tinted = view(2);
    tinted->resize(100, 24);
    const QImage dot = tinted->grab().toImage();
    EXPECT_EQ(QColor(dot.pixel(VTLTagsMenuItemView::dotRect(tinted->size()).center().toPoint())), QColor(Qt::darkGreen));

    int closed = 0;
    // Registered for this menu alone, so another menu that closes is not counted. popup() returns
    // at once, which lets the test hide the menu itself.
    const VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLTagManagerPopupMenuDidCloseNotification, menu.get(), [&](const VTLNotification&) { ++closed; });
    menu->popup(QPoint(0, 0));
    menu->hide();
    EXPECT_EQ(closed, 1);
}

// Run as a child of the test below (the variable names the file): changes the tags for ever,
// writing in the background, and prints "@" after each write it waited for.
TEST_F(VTLAssetTagsTest, KilledAtRandomWhileChangingTheFileAlwaysHoldsAWholeCollection)
{
    // The test plays two parts. With the variable set it is the child and stays in the loop until
    // it is killed; without it, it is the parent that starts and kills the children.
    const QString childFile = qEnvironmentVariable("VTL_TAGS_KILL_LOOP_FILE");
    if (!childFile.isEmpty()) {
        VTLTagsManager manager(childFile);
        const auto collection = manager.assetTagCollection();
        for (quint64 i = 0;; ++i) {
            // Walks through the tags in turn. The collection cannot become empty, which would make
            // this a division by zero: it starts with at least five tags, and tags are removed
            // only above 40.
            const VTLAssetTagPtr renamed = collection->tags().at(int(i % quint64(collection->numChildren())));
            renamed->setName(manager.uniqueNameForTagName(QStringLiteral("Tag %1").arg(i), renamed.get()));
            if (i % 3 == 0)
                collection->addAssetTag(VTLAssetTag::create(manager.uniqueNameForTagName(QStringLiteral("New %1").arg(i), nullptr), QColor(Qt::red)), 0);
            // Every third round adds a tag, so without the limit the file would grow for as long
            // as the child runs.
            if (collection->numChildren() > 40)
                collection->removeChildAtIndex(collection->numChildren() - 1);
            // On odd rounds the loop goes on while the write is under way, so changes and a kill
            // can fall into it; on even rounds it waits and then tells the parent.
            manager.writeTagsToPersistenceStoreInBackground();
            if (i % 2 == 0) {
                manager.waitForBackgroundWrites();
                std::fputs("@\n", stdout);
                // stdout is buffered in blocks when it goes to a pipe, so without the flush the
                // parent would wait for marks that are still in the child's memory.
                std::fflush(stdout);
            }
        }
    }

    QRandomGenerator random(103);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets its path from the parent, because its own fixture makes another temporary
    // folder. The rounds share the file, so each later child starts from what the last kill left.
    environment.insert(QStringLiteral("VTL_TAGS_KILL_LOOP_FILE"), m_path);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (int round = 0; round < 50; ++round) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=VTLAssetTagsTest.KilledAtRandomWhileChangingTheFileAlwaysHoldsAWholeCollection")});
        ASSERT_TRUE(child.waitForStarted());
        // Taken now: once the child has ended its id reads 0, and a kill of 0 ends this whole
        // process group (this program and whatever runs it).
        const pid_t pid = pid_t(child.processId());
        ASSERT_GT(pid, 0);
        // Killed after a random number of waited writes, in the middle of later ones.
        const int writes = 1 + int(random.bounded(5));
        int seen = 0;
        // Ends early when nothing arrives for 20 seconds or the child has exited; `seen` may then
        // be short, and the check below fails if it is 0.
        while (seen < writes && child.waitForReadyRead(20000))
            seen += child.readAllStandardOutput().count('@');
        if (child.state() != QProcess::NotRunning)
            ::kill(pid, SIGKILL);
        child.waitForFinished();
        ASSERT_GE(seen, 1) << "round " << round << ": the child wrote nothing";
        const VTLAssetTagFileContents contents = VTLAssetTagsFromFile(m_path, true);
        ASSERT_FALSE(contents.damaged) << "round " << round << ": " << qPrintable(contents.problem);
        ASSERT_GE(contents.tags.size(), 5) << "round " << round;
        // A child that found a damaged file would set it aside and write a good one, which the
        // checks above would accept; the kept file gives it away.
        ASSERT_TRUE(keptFiles().isEmpty()) << "round " << round << ": the file was found damaged";
    }
}

// The stored choice and the actual floating are two things. Clicking the pin changes both; a
// full-screen main window makes the panel float and leaves the stored choice alone.
TEST_F(VTLAssetTagsTest, ThePanelsPinFloatsItAndIsRememberedButFullScreenFloatsItAnyway)
{
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    defaults.useSettingsFile(m_dir.filePath(QStringLiteral("settings.ini")));
    VTLTagsManager manager(m_path);
    {
        // The block destroys this panel before the next is made, so the next can know the pin just
        // from the settings.
        VTLTagsPanelController panel(manager);
        QWidget* made = panel.window();
        VTLIOs7StyleWindow* window = panel.flatWindow();
        ASSERT_EQ(made, window);
        ASSERT_TRUE(window->showsPinButton());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        window->pinButton()->click();
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(defaults.boolForKey(QStringLiteral("tagsCollectionViewPinnedToFloat")));
    }
    {
        VTLTagsPanelController panel(manager);
        ASSERT_NE(panel.window(), nullptr);
        EXPECT_TRUE(panel.window()->windowFlags() & Qt::WindowStaysOnTopHint) << "the pin is remembered";
        panel.flatWindow()->pinButton()->click();
        EXPECT_FALSE(defaults.boolForKey(QStringLiteral("tagsCollectionViewPinnedToFloat")));
    }
    // Unpinned by choice, yet floating over a full-screen main window; the choice stays stored.
    QWidget main;
    // Shown before the panel is created, so the panel finds a full-screen window when it sets
    // itself up.
    main.showFullScreen();
    VTLTagsPanelController panel(manager);
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(panel.flatWindow()->pinnedToFloat());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("tagsCollectionViewPinnedToFloat")));
}

TEST_F(VTLAssetTagsTest, UndoAndRedoInThePanelSelectTheChangedTag)
{
    VTLTagsManager manager(m_path);
    VTLTagsPanelController panel(manager);
    QWidget* window = panel.window();
    auto* list = window->findChild<QListView*>(QStringLiteral("tagsList"));
    auto collection = manager.assetTagCollection();
    QAction* undo = window->findChild<QAction*>(QStringLiteral("tagsUndo"));
    QAction* redo = window->findChild<QAction*>(QStringLiteral("tagsRedo"));
    const auto selectedNames = [&] {
        QStringList names;
        for (const QModelIndex& index : list->selectionModel()->selectedIndexes())
            names << index.data().toString();
        return names;
    };

    // Deleted, then brought back by undo: the restored tag is selected.
    list->setCurrentIndex(list->model()->index(3, 0));
    window->findChild<QPushButton*>(QStringLiteral("tagsRemoveButton"))->click();
    VTLChangeStreamTest::endEventLoopIteration();
    // Cleared so that the selection found later can come from the undo alone.
    list->clearSelection();
    undo->trigger();
    // The iteration is ended before the selection is read, so a selection made at its end is seen
    // as well.
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(selectedNames(), QStringList{"Image"});

    // A recolour undone and redone selects the recoloured tag, wherever the selection was.
    collection->tagForIdentifier(QStringLiteral("teaser"))->setColor(Qt::red);
    VTLChangeStreamTest::endEventLoopIteration();
    // The selection is moved to another row first, so the check fails if undo leaves it where it
    // was.
    list->setCurrentIndex(list->model()->index(0, 0));
    undo->trigger();
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(selectedNames(), QStringList{"Teaser"});
    list->setCurrentIndex(list->model()->index(4, 0));
    redo->trigger();
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(selectedNames(), QStringList{"Teaser"});
}

TEST_F(VTLAssetTagsTest, ASelectedRowTakesTheListSelectionColourAndANameBeingEditedIsUnderlined)
{
    VTLTagsManager manager(m_path);
    VTLTagsPanelController panel(manager);
    QWidget* window = panel.window();
    window->resize(260, 410);
    window->show();
    QCoreApplication::processEvents();
    auto* list = window->findChild<QListView*>(QStringLiteral("tagsList"));
    list->setCurrentIndex(list->model()->index(1, 0));
    ASSERT_GT(list->viewport()->height(), 2 * kVTLTagsPanelRowHeight);
    const QImage rows = list->viewport()->grab().toImage();
    // The selection colour is translucent: as painted over the list's background.
    QImage painted(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Blends the selection colour over the list's background in one pixel to get the opaque colour
    // to compare with. The unnamed painter ends with its statement, so the pixel can be read right
    // after.
    painted.fill(list->viewport()->palette().color(list->viewport()->backgroundRole()));
    QPainter(&painted).fillRect(0, 0, 1, 1, VTLColor::userSelectionTextBackgroundColorForListSelection().toQColor());
    const QColor selection = painted.pixelColor(0, 0);
    // The samples lie near the right edge. At y kVTLTagsPanelRowHeight + 5 the sample hits row 1,
    // the selected one, and at y 5 row 0, which must look different.
    const int x = rows.width() - 5;
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    };
    const QColor selectedRow = rows.pixelColor(x, kVTLTagsPanelRowHeight + 5);
    EXPECT_TRUE(near(selectedRow, selection)) << qPrintable(selectedRow.name()) << " " << qPrintable(selection.name());
    EXPECT_FALSE(near(rows.pixelColor(x, 5), selection));

    // A name edited in the list and the name of a tag being added look alike.
    const auto expectEditingLook = [](QLineEdit* editor) {
        ASSERT_NE(editor, nullptr);
        SCOPED_TRACE(qPrintable(editor->objectName()));
        EXPECT_EQ(editor->palette().color(QPalette::Text), VTLColor::userSelectionColor().toQColor());
        const QImage field = editor->grab().toImage();
        // The underline is found by comparing the bottom pixel row with the one two above it:
        // different in the middle, equal at x 0, where the line has not begun.
        const QColor underline = field.pixelColor(field.width() / 2, field.height() - 1);
        const QColor above = field.pixelColor(field.width() / 2, field.height() - 3);
        EXPECT_NE(underline.rgb(), above.rgb()) << "no underline while editing";
        EXPECT_EQ(field.pixelColor(0, field.height() - 1).rgb(), field.pixelColor(0, field.height() - 3).rgb())
            << "the line keeps 2 points from the ends";
    };
    list->edit(list->model()->index(1, 0));
    expectEditingLook(list->findChild<QLineEdit*>(QStringLiteral("tagsNameEditor")));
    // Escape closes the first editor, so the add button starts from a list with nothing being
    // edited.
    QTest::keyClick(list->findChild<QLineEdit*>(QStringLiteral("tagsNameEditor")), Qt::Key_Escape);
    window->findChild<QPushButton*>(QStringLiteral("tagsAddButton"))->click();
    QCoreApplication::processEvents();
    expectEditingLook(window->findChild<QLineEdit*>(QStringLiteral("tagsNewTagEditor")));
}

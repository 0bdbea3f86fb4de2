/*
 * Checks tracked fonts, which are built from text format attributes and identified by a hash of
 * face, weight and style, and the tracker that merges them and records which boxes use each one.
 * The tests follow a font from its attributes through merging, box removal and storage as JSON to
 * the report of missing fonts. The last one shares a tracker between documents with the same
 * identifier and updates it from several threads. Throughout, the list must stay sorted by hash
 * without duplicates, and a font must leave it along with its last box.
 */
#include "graphics/VTLFontTracker.h"

#include "foundation/VTLErrorCollection.h"
#include "graphics/VTLFontLookup.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

#include <atomic>

using namespace VTLFontFormatKeys;

namespace {

// Size and colour are included although the hash must ignore them, so fonts that differ only in
// these still merge.
QVariantMap format(const char* face, const char* weight = "normal", const char* style = "normal")
{
    return {{fontFace, face}, {fontWeight, weight}, {fontStyle, style}, {fontSize, 14}, {"fColor", "#ff0000"}};
}

VTLTrackedFontPtr tracked(const QVariantMap& attributes, const QString& box)
{
    return VTLTrackedFont::trackedFontForContentTextAttributes(attributes, box);
}

// The identifiers come as an unordered set; sorting lets them be compared with a fixed list.
QStringList sortedBoxes(const VTLTrackedFontPtr& font)
{
    QStringList boxes = font->affectedBoxIdentifiers().values();
    boxes.sort();
    return boxes;
}

// Stands in for a document and counts the calls that hand it a tracker, so a test can tell a
// single assignment from repeated ones.
class Document : public VTLFontTrackerDocument
{
public:
    explicit Document(QString id) : m_id(std::move(id)) {}
    QString identifier() const override { return m_id; }
    void setFontTracker(const VTLFontTrackerPtr& tracker) override
    {
        this->tracker = tracker;
        ++sets;
    }
    VTLFontTrackerPtr tracker;
    int sets = 0;

private:
    QString m_id;
};

} // namespace

TEST(VTLTrackedFont, ConfiguredFromFormatAttributes)
{
    const VTLTrackedFontPtr font = tracked(format("LiberationSans", "bold", "oblique"), "box-1");
    EXPECT_EQ(font->fontName(), "LiberationSans");
    EXPECT_TRUE(font->isBold());
    EXPECT_FALSE(font->isItalic());  // only "italic" counts
    // "oblique" adds no italic trait, so the mask is bold alone.
    EXPECT_EQ(font->fontTraits(), kVTLBoldFontMask);
    EXPECT_EQ(font->postscriptName(), "LiberationSans");
    EXPECT_EQ(font->font().fontName(), "LiberationSans");
    EXPECT_TRUE(font->isAvailableThroughFontManager());
    EXPECT_TRUE(font->identifier().startsWith("id-"));
    // The hash covers face, style and weight only, as stored text.
    EXPECT_EQ(font->fmtMd5Hash(), tracked({{fontFace, "LiberationSans"}, {fontWeight, "bold"}, {fontStyle, "oblique"}}, "x")->fmtMd5Hash());
    EXPECT_NE(font->fmtMd5Hash(), tracked(format("LiberationSans", "bolder", "oblique"), "x")->fmtMd5Hash());
    EXPECT_EQ(VTLTrackedFont::md5BasedHash({}), 0u);

    // A face this system lacks stays missing, but names the face it is drawn with (what the
    // export packages): the substitute the text box draws.
    const VTLTrackedFontPtr missing = tracked(format("No Such Font", "bold", "italic"), "box-2");
    const VTLFont drawn = VTLFont::fontWithNameOrSubstitute(QStringLiteral("No Such Font"), 12);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(missing->postscriptName(), drawn.fontName());
    // The missing font gives a substitute's PostScript name but no font object, so a name alone
    // does not show that the face is installed.
    EXPECT_FALSE(missing->font());
    EXPECT_FALSE(missing->isAvailableThroughFontManager());
    EXPECT_EQ(missing->fileSystemSafeFontName(), drawn.fontName());
    EXPECT_EQ(tracked(format("Helvetica-Light"), "b")->postscriptName(),
              VTLFont::fontWithNameOrSubstitute(QStringLiteral("Helvetica-Light"), 16).fontName());
    const VTLTrackedFontPtr evil = tracked(format("../Evil\tName"), "b");
    // With the PostScript name cleared, the file name falls back to the font name: the slash and
    // the tab each become an underscore, while the dots stay.
    evil->setPostscriptName(QString());
    EXPECT_EQ(evil->fileSystemSafeFontName(), ".._Evil_Name");
    EXPECT_TRUE(missing->description().endsWith("('No Such Font' bold:1 italic:1)"));
}

TEST(VTLFontTracker, MergesEqualFontsAndForgetsBoxes)
{
    VTLFontTracker tracker;
    // Four entries give three fonts: the two regular ones share a hash and merge, keeping both
    // boxes. box-2 also uses the bold font, so two fonts are found for it.
    tracker.updateTrackedFonts({tracked(format("LiberationSans"), "box-1"), tracked(format("LiberationSans"), "box-2"),
                                tracked(format("LiberationSans", "bold"), "box-2"),
                                tracked(format("LiberationSans", "bolder"), "box-3")},
                               {"box-1", "box-2", "box-3"});
    QList<VTLTrackedFontPtr> fonts = tracker.allTrackedFonts();
    ASSERT_EQ(fonts.size(), 3);  // "bold" and "bolder" are two fonts
    // Strictly rising hashes prove two things at once: the list is sorted and no hash occurs
    // twice.
    for (int i = 1; i < fonts.size(); ++i)
        EXPECT_LT(fonts[i - 1]->fmtMd5Hash(), fonts[i]->fmtMd5Hash());
    const auto regular = std::find_if(fonts.begin(), fonts.end(), [](const auto& f) { return !f->isBold(); });
    ASSERT_NE(regular, fonts.end());
    EXPECT_EQ(sortedBoxes(*regular), (QStringList{"box-1", "box-2"}));
    EXPECT_EQ(tracker.trackedFontsByAffectedBoxIdentifiers().value("box-2").size(), 2);

    // Afterwards the regular and the bold font remain, each used by box-2 alone; the null
    // identifier must change nothing.
    tracker.removeTrackedFontsForAffectedBoxIdentifier("box-1");  // one of two boxes: kept
    tracker.removeTrackedFontsForAffectedBoxIdentifier("box-3");  // the only box: removed
    tracker.removeTrackedFontsForAffectedBoxIdentifier(QString());
    fonts = tracker.allTrackedFonts();
    ASSERT_EQ(fonts.size(), 2);
    for (const VTLTrackedFontPtr& font : fonts)
        EXPECT_EQ(sortedBoxes(font), QStringList{"box-2"});

    // A chain update replaces what its boxes used.
    tracker.updateTrackedFonts({tracked(format("DejaVuSerif"), "box-2")}, {"box-2"});
    fonts = tracker.allTrackedFonts();
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(fonts[0]->fontName(), "DejaVuSerif");
    // Readers get copies: changing one does not change the tracker.
    fonts[0]->addAffectedBoxIdentifier("box-9");
    EXPECT_EQ(sortedBoxes(tracker.allTrackedFonts()[0]), QStringList{"box-2"});

    // A chain's fonts computed before one of its boxes was deleted do not bring that box back; a
    // later computation (the box restored) does.
    const quint64 taken = tracker.removalMark();
    tracker.removeTrackedFontsForAffectedBoxIdentifier("box-2");
    // Builds a new font on each call, so the second update does not depend on what the first did
    // to its object.
    const auto chain = [] {
        const VTLTrackedFontPtr font = tracked(format("DejaVuSerif"), "box-2");
        font->addAffectedBoxIdentifier("box-4");
        return QList<VTLTrackedFontPtr>{font};
    };
    // box-2 was removed after this mark, so it is filtered out of the font; box-4 was not, so the
    // font itself survives.
    tracker.updateTrackedFonts(chain(), {"box-2", "box-4"}, taken);
    ASSERT_EQ(tracker.allTrackedFonts().size(), 1);
    EXPECT_EQ(sortedBoxes(tracker.allTrackedFonts()[0]), QStringList{"box-4"});
    // A mark taken now is no older than the removal, so box-2 is accepted again.
    tracker.updateTrackedFonts(chain(), {"box-2", "box-4"}, tracker.removalMark());
    EXPECT_EQ(sortedBoxes(tracker.allTrackedFonts()[0]), (QStringList{"box-2", "box-4"}));
}

TEST(VTLFontTracker, FontsJsonRoundTripsAndMergesEqualHashes)
{
    const VTLTrackedFontPtr a = tracked(format("LiberationSerif", "bold", "italic"), "box-1");
    const VTLTrackedFontPtr b = tracked(format("LiberationSerif", "bold", "italic"), "box-2");
    const VTLTrackedFontPtr unused = tracked(format("DejaVuSans"), "box-3");
    unused->removeAffectedBoxIdentifier("box-3");
    // Only one font may come out of these four entries: the first two have equal hashes and merge,
    // the third has no box left, and the last is no tracked font at all.
    QJsonObject stored{{"___objc_cls_name", "VTLFontTracker"},
                       {"trackedFonts", QJsonArray{a->propertiesJSONDictionary(), b->propertiesJSONDictionary(),
                                                   unused->propertiesJSONDictionary(), QJsonObject{{"x", 1}}}}};
    QTemporaryDir dir;
    const QString path = dir.filePath("fonts.json");
    {
        // The inner scope closes the file, which flushes it to disk before it is read back.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(stored).toJson());
    }
    VTLError error;
    const VTLFontTrackerPtr loaded = VTLFontTracker::readFromFile(path, &error);
    ASSERT_TRUE(loaded);
    QList<VTLTrackedFontPtr> fonts = loaded->allTrackedFonts();
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(sortedBoxes(fonts[0]), (QStringList{"box-1", "box-2"}));
    // The merged font keeps the identifier of the entry that came first.
    EXPECT_EQ(fonts[0]->identifier(), a->identifier());

    // Written and read again: the same stored form, and the stored hash still equals the hash
    // computed again, so the font merges with newly tracked text.
    ASSERT_TRUE(loaded->writeToFile(path));
    const VTLFontTrackerPtr again = VTLFontTracker::readFromFile(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->propertiesJSONDictionary(), loaded->propertiesJSONDictionary());
    const QJsonObject font = again->propertiesJSONDictionary()["trackedFonts"].toArray()[0].toObject();
    for (const char* key : {"___objc_cls_name", "identifier", "modelVersion", "fontName", "postscriptName", "bold",
                            "italic", "fmtMd5Hash", "affectedBoxIdentifiers"})
        EXPECT_TRUE(font.contains(key)) << key;
    again->addTrackedFont(tracked(format("LiberationSerif", "bold", "italic"), "box-4"));
    ASSERT_EQ(again->allTrackedFonts().size(), 1);
    EXPECT_EQ(sortedBoxes(again->allTrackedFonts()[0]), (QStringList{"box-1", "box-2", "box-4"}));

    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Opening for writing truncates the file, so it now holds valid JSON whose top level is an
        // array instead of an object. Reading must return null and fill in the error.
        file.write("[1, 2]");
    }
    EXPECT_FALSE(VTLFontTracker::readFromFile(path, &error));
    EXPECT_FALSE(error.isNull());
}

// A stored hash is the font's identity: one that is no whole number of 64 bits leaves its entry
// unread; the largest hash a file holds reads exactly.
TEST(VTLTrackedFont, StoredHashesBeyondSixtyFourBitsAreNotRead)
{
    QJsonObject entry = tracked(format("LiberationSerif"), "box-1")->propertiesJSONDictionary();
    // Replaces only the hash in an otherwise valid entry, so a refusal can have no other cause.
    const auto read = [&](const QJsonValue& hash) {
        entry.insert("fmtMd5Hash", hash);
        return VTLTrackedFont::fromStorageDictionary(entry);
    };
    // The first value is 2^64, one more than 64 bits can hold. The string is refused even though
    // it contains only digits.
    for (const QJsonValue& refused : {QJsonValue(18446744073709551616.0), QJsonValue(1e300), QJsonValue(-1), QJsonValue(1.5), QJsonValue("12")})
        EXPECT_FALSE(read(refused)) << QJsonDocument(QJsonArray{refused}).toJson().constData();
    // This is 2^64 - 2048, the largest double below 2^64, since doubles in that range lie 2048
    // apart.
    const VTLTrackedFontPtr largest = read(18446744073709549568.0);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->fmtMd5Hash(), 18446744073709549568u);
    // A missing hash, unlike a malformed one, does not reject the entry; it reads as 0, the same
    // value that empty attributes give.
    entry.remove("fmtMd5Hash");
    ASSERT_TRUE(VTLTrackedFont::fromStorageDictionary(entry));
    EXPECT_EQ(VTLTrackedFont::fromStorageDictionary(entry)->fmtMd5Hash(), 0u);
}

TEST(VTLFontTracker, AvailabilityCheckReportsMissingFontsOnly)
{
    VTLFontTracker tracker;
    // Only the first font may be reported: the second is in the list of assets, the third is
    // installed, and the fourth is found although it is given by its family name with a space.
    tracker.addTrackedFonts({tracked(format("No Such Font", "bold", "italic"), "b1"),
                             tracked(format("Asset Only Font"), "b2"), tracked(format("DejaVuSans", "bold"), "b3"),
                             tracked(format("Liberation Sans", "normal", "italic"), "b4")});
    VTLErrorCollection errors;
    tracker.checkFontsAvailabilityWithFontAssets({"Asset Only Font"}, &errors);
    // Passing no collection must be accepted; the errors counted below come from the first call
    // alone.
    tracker.checkFontsAvailabilityWithFontAssets({}, nullptr);
    const QList<VTLError> found = errors.errors();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].code(), kVTLErrorDocumentLoadingMissingFontErrorCode);
    EXPECT_TRUE(found[0].localizedDescription().contains("No Such Font (Bold, Italic)"))
        << found[0].localizedDescription().toStdString();
}

TEST(VTLFontTracker, OneTrackerPerDocumentAndConcurrentUpdates)
{
    auto document = std::make_shared<Document>("doc-A");
    const VTLFontTrackerPtr tracker = VTLFontTracker::sharedTrackerForDocument(document);
    EXPECT_EQ(VTLFontTracker::sharedTrackerForDocument(document), tracker);
    // The identifier decides, not the object: another document called "doc-A" gets the same
    // tracker.
    EXPECT_EQ(VTLFontTracker::sharedTrackerForDocument(std::make_shared<Document>("doc-A")), tracker);
    EXPECT_EQ(document->tracker, tracker);
    // The second request for this document returned the tracker without setting it again.
    EXPECT_EQ(document->sets, 1);
    EXPECT_EQ(tracker->document(), document);
    EXPECT_NE(VTLFontTracker::sharedTrackerForDocument(std::make_shared<Document>("doc-B")), tracker);

    // Chains updated from several threads while the list is read: the invariants hold throughout.
    const char* faces[] = {"DejaVuSans", "DejaVuSerif", "LiberationMono", "LiberationSans"};
    QList<int> jobs;
    for (int i = 0; i < 200; ++i)
        jobs.append(i);
    std::atomic<bool> consistent{true};
    QtConcurrent::blockingMap(jobs, [&](int i) {
        // Ten boxes for 200 jobs make threads collide on the same box: jobs 1 and 11, for example,
        // both update box-1.
        const QString box = QStringLiteral("box-%1").arg(i % 10);
        // Every third job reads while the others write, so a reader could meet an update halfway:
        // a list out of order or a font that has just lost its last box.
        if (i % 3 == 0) {
            const QList<VTLTrackedFontPtr> fonts = tracker->allTrackedFonts();
            for (int k = 1; k < fonts.size(); ++k)
                consistent = consistent && fonts[k - 1]->fmtMd5Hash() < fonts[k]->fmtMd5Hash();
            for (const VTLTrackedFontPtr& f : fonts)
                consistent = consistent && !f->isUnreferenced();
        } else {
            // Each update gives its box two different faces, one regular and one bold; job 5 uses
            // DejaVuSerif and bold LiberationMono for box-5.
            tracker->updateTrackedFonts({tracked(format(faces[i % 4]), box), tracked(format(faces[(i + 1) % 4], "bold"), box)}, {box});
        }
    });
    // blockingMap returns only when all jobs are done, so the flag is final here.
    EXPECT_TRUE(consistent);
    // The jobs used no boxes but these ten, so removing them must leave no font behind.
    for (int i = 0; i < 10; ++i)
        tracker->removeTrackedFontsForAffectedBoxIdentifier(QStringLiteral("box-%1").arg(i));
    EXPECT_TRUE(tracker->allTrackedFonts().isEmpty());
}

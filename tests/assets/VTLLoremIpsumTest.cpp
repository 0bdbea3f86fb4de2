// The placeholder text generator and the placeholder text asset.
#include "assets/VTLAssetServices.h"
#include "assets/VTLLoremIpsum.h"
#include "assets/VTLLoremIpsumTextAsset.h"

#include <gtest/gtest.h>

TEST(VTLLoremIpsumTest, TheWordListHasItsFixedShape)
{
    const QStringList& words = VTLLoremIpsum::sharedIpsum().words();
    ASSERT_EQ(words.size(), 1000);
    // The 999 commas between 1000 words leave 5507 characters for the words themselves, so an
    // added or lost letter is noticed without spelling out the list.
    EXPECT_EQ(words.join(QLatin1Char(',')).size(), 6506);
    EXPECT_EQ(words.mid(0, 5), QStringList({"lorem", "ipsum", "dolor", "sit", "amet"}));
    EXPECT_EQ(words.mid(992), QStringList({"erat", "aliquam", "id", "lacus", "morbi", "vulputate", "vestibulum", "elit"}));
    EXPECT_EQ(words.at(77), QStringLiteral("curae;"));
    for (const QString& word : words) {
        const QString bare = word == QLatin1String("curae;") ? QStringLiteral("curae") : word;
        EXPECT_TRUE(bare.size() >= 1 && bare.size() <= 12 && bare == bare.toLower()) << word.toStdString();
    }
}

TEST(VTLLoremIpsumTest, TextOfALengthFollowsTheListFromItsStartIndex)
{
    const VTLLoremIpsum& ipsum = VTLLoremIpsum::sharedIpsum();
    qint64 start = 0;
    // The index is passed in and out: 0 asks for the text to begin at the first word, and it must
    // still be 0 afterwards.
    const QString text = ipsum.randomTextWithLength(30, &start);
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Lorem ipsum dolor sit amet"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
    // The result may fall one character short of the requested length, but never exceeds it.
    EXPECT_TRUE(text.size() == 29 || text.size() == 30) << text.size();

    // Long texts wrap after the last entry and keep their length.
    for (const qint64 length : {2, 3, 50, 8192, 20000}) {
        // Ten entries remain from index 990. The whole list joined by single separators is 6506
        // characters, so 8192 has to run past its end, and 20000 goes round about three times.
        qint64 index = 990;
        const QString long_ = ipsum.randomTextWithLength(length, &index);
        EXPECT_TRUE(long_.size() == length - 1 || long_.size() == length) << length << " " << long_.size();
    }

    // A negative index is replaced by the one chosen; the same index gives the same words.
    qint64 chosen = -5;
    const QString first = ipsum.randomTextWithLength(8192, &chosen);
    // The chosen index must be a valid position in the list of 1000 words.
    ASSERT_GE(chosen, 0);
    ASSERT_LT(chosen, 1000);
    qint64 again = chosen;
    const QString second = ipsum.randomTextWithLength(8192, &again);
    // Drops case and full stops, so that only the order of the words is compared and sentence
    // breaks may differ between the two texts.
    const auto bareWords = [](QString text) {
        return text.toLower().remove(QLatin1Char('.')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const QStringList a = bareWords(first), b = bareWords(second);
    const int common = int(std::min(a.size(), b.size())) - 1;  // the last word may be cut differently
    // At about 6.5 characters a word with its separator, 8192 characters hold roughly 1250 words.
    // More than 1000 in common means the comparison also covers the wrap to the start of the list.
    EXPECT_GT(common, 1000);
    EXPECT_EQ(a.mid(0, common), b.mid(0, common));

    qint64 unset = -1;
    // Length 1 gives no text, yet a negative index is still replaced by a chosen one.
    EXPECT_EQ(ipsum.randomTextWithLength(1, &unset), QString());
    EXPECT_GE(unset, 0);
    EXPECT_EQ(ipsum.randomTextWithLength(-3), QString());
}

TEST(VTLLoremIpsumTest, WordsAndSentences)
{
    const VTLLoremIpsum& ipsum = VTLLoremIpsum::sharedIpsum();
    EXPECT_EQ(ipsum.words(0), QString());
    // Two parts after the split mean that the result for one word holds exactly one space.
    EXPECT_EQ(ipsum.words(1).split(QLatin1Char(' ')).size(), 2);
    EXPECT_EQ(ipsum.sentences(0), QString());
    const QString three = ipsum.sentences(3);
    // The last full stop has no space after it, so three sentences split into three parts and the
    // last one keeps its stop.
    const QStringList sentences = three.split(QStringLiteral(". "));
    ASSERT_EQ(sentences.size(), 3) << three.toStdString();
    EXPECT_TRUE(three.endsWith(QLatin1Char('.')));
    for (const QString& sentence : sentences) {
        const int count = sentence.split(QLatin1Char(' ')).size();
        EXPECT_TRUE(count >= 11 && count <= 20) << count;
        EXPECT_TRUE(sentence.at(0).isUpper());
    }
}

TEST(VTLLoremIpsumTest, APlaceholderAssetRegeneratesItsWordsFromTheStoredIndex)
{
    VTLAssetsRegister();
    auto asset = VTLModelObject::create<VTLLoremIpsumTextAsset>();
    ASSERT_TRUE(asset);
    const qint64 index = asset->loremIndex();
    ASSERT_GE(index, 0);
    // The same tolerance as above: a text of length 8192 may be one character short.
    EXPECT_GE(asset->textContent().size(), 8191);
    EXPECT_TRUE(asset->textFormatList());
    EXPECT_TRUE(asset->assetSpecificFiles().isEmpty());  // it writes no files

    const QByteArray stored = asset->propertiesJSONData();
    EXPECT_TRUE(stored.contains("\"loremIdx\":" + QByteArray::number(index))) << stored.constData();
    VTLError error;
    auto again = std::dynamic_pointer_cast<VTLLoremIpsumTextAsset>(VTLStorageObjectFromData(stored, QStringLiteral("asset"), &error));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->loremIndex(), index);
    // Cutting at 300 characters may split a word, but thirty words take only about 195 on average,
    // so the compared ones normally lie before the cut.
    const QString a = asset->textContent().toLower().remove(QLatin1Char('.')).left(300);
    const QString b = again->textContent().toLower().remove(QLatin1Char('.')).left(300);
    EXPECT_EQ(a.split(QLatin1Char(' ')).mid(0, 30), b.split(QLatin1Char(' ')).mid(0, 30));
}

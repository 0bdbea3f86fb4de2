// Highlighted text values and the document's highlighted text.
#include "content/VTLContentTestSupport.h"

#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLHighlightedText.h"
#include "text/VTLTextClasses.h"

#include <gtest/gtest.h>

// Two values are equal when they share the same asset object and the same ranges; the highlight
// type plays no part.
TEST(VTLHighlightedTextTest, EqualityLooksAtTheAssetObjectAndTheRanges)
{
    VTLTextRegisterClasses();
    const auto asset = VTLInMemoryTextAsset::assetWithText(QStringLiteral("one two"));
    // Same text but a separate object, so a comparison by content would wrongly match it.
    const auto twin = VTLInMemoryTextAsset::assetWithText(QStringLiteral("one two"));
    const QList<VTLRange> ranges{{1, 3}, {5, 3}};
    const auto styles = VTLHighlightedText::highlightedTextForAsset(asset, ranges, QStringLiteral("text-highlight-styles"));
    const auto search = VTLHighlightedText::highlightedTextForAsset(asset, ranges, QStringLiteral("search"));
    const auto other = VTLHighlightedText::highlightedTextForAsset(twin, ranges, QStringLiteral("search"));
    const auto fewer = VTLHighlightedText::highlightedTextForAsset(asset, {{1, 3}}, QStringLiteral("search"));
    EXPECT_TRUE(*styles == *search);
    // Equal values need equal hashes, so the type must stay out of the hash as well.
    EXPECT_EQ(styles->hash(), search->hash());
    EXPECT_FALSE(*styles == *other);
    EXPECT_FALSE(*styles == *fewer);
}

// Clearing works by type identifier: a highlight of another type stays in place, and observers
// hear nothing of the attempt.
TEST(VTLHighlightedTextTest, TheDocumentClearsOnlyAHighlightOfTheGivenType)
{
    VTLContentTest::Project project;
    VTLTextRegisterClasses();
    const auto asset = VTLInMemoryTextAsset::assetWithText(QStringLiteral("text"));
    int changes = 0;
    VTLKeyValueObservation observation =
        project.document->observe(kVTLDocumentHighlightedTextKey, [&](const VTLKeyValueChange&) { ++changes; });
    const auto styles = VTLHighlightedText::highlightedTextForAsset(asset, {{1, 2}}, QStringLiteral("text-highlight-styles"));
    project.document->setHighlightedText(styles);
    EXPECT_EQ(project.document->highlightedText(), styles);
    // The current highlight has a different type, so this call must neither remove it nor notify.
    project.document->clearHighlightedTextForHighlightTypeIdentifier(QStringLiteral("search"));
    EXPECT_EQ(project.document->highlightedText(), styles);
    project.document->clearHighlightedTextForHighlightTypeIdentifier(QStringLiteral("text-highlight-styles"));
    EXPECT_FALSE(project.document->highlightedText());
    // One change for setting and one for the matching clear; a third would mean that the "search"
    // call had notified too.
    EXPECT_EQ(changes, 2);
}

/*
 * Checks the shared font manager, the caching manager with the same conversion interface, and the
 * preloaded font menu. The plain manager picks faces by family, traits and weight and answers null
 * when no face fits. The caching one must give the same kind of answers while keeping its entries
 * keyed by size, limited in number and emptied after the font set changes. Some tests alter
 * process-wide state, such as the inspector flag, the collator's time scale and a user default,
 * and put it back because later tests share it.
 */
#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontManager.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLUserDefaults.h"

#include "common/VTLTestSupport.h"

#include <QCollator>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// An unknown PostScript name gives a null font, which the manager calls below accept.
VTLFont fontManagerNamed(const char* name, double size = 12) { return VTLFont::fontWithName(QString::fromLatin1(name), size); }

} // namespace

TEST(VTLFontManager, FacesByFamilyAndTraits)
{
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    // A null expected name means that no face may be returned, not that the check is skipped.
    struct Case
    {
        const char* family;
        uint32_t traits;
        int weight;
        const char* expected;
    };
    // Weight 5 is regular and 9 is bold, while 2 selects the extra-light face. Family names match
    // without regard to case. A trait the family lacks, such as fixed pitch in Liberation Sans,
    // gives no font instead of the nearest face.
    const Case cases[] = {
        {"Liberation Sans", 0, 5, "LiberationSans"},
        {"Liberation Sans", kVTLBoldFontMask, 9, "LiberationSans-Bold"},
        {"liberation sans", kVTLItalicFontMask | kVTLBoldFontMask, 9, "LiberationSans-BoldItalic"},
        {"DejaVu Sans", 0, 5, "DejaVuSans"},  // not the extra-light, condensed or oblique face
        {"DejaVu Sans", kVTLCondensedFontMask | kVTLItalicFontMask, 5, "DejaVuSansCondensed-Oblique"},
        {"DejaVu Sans", 0, 2, "DejaVuSans-ExtraLight"},
        {"Liberation Sans", kVTLFixedPitchFontMask, 5, nullptr},
        {"No Such Family", 0, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const VTLFont font = manager.fontWithFamily(c.family, c.traits, c.weight, 13);
        EXPECT_EQ(font.fontName(), c.expected ? QString(c.expected) : QString());
        if (font)
            EXPECT_EQ(font.pointSize(), 13);
    }
    // Traits are compared for equality, so a regular weight or upright style must not add bits of
    // its own.
    EXPECT_EQ(manager.traitsOfFont(fontManagerNamed("DejaVuSans-BoldOblique")), kVTLBoldFontMask | kVTLItalicFontMask);
    EXPECT_EQ(manager.traitsOfFont(fontManagerNamed("DejaVuSansMono")), kVTLFixedPitchFontMask);
    EXPECT_EQ(manager.traitsOfFont(fontManagerNamed("DejaVuSansCondensed")), kVTLCondensedFontMask);
    EXPECT_EQ(manager.weightOfFont(fontManagerNamed("LiberationSans-Bold")), 9);
    EXPECT_EQ(manager.weightOfFont(fontManagerNamed("LiberationSans")), 5);
    EXPECT_TRUE(manager.fontNamedHasTraits("LiberationSerif-BoldItalic", 3));
    // Every requested trait has to be present; bold alone does not satisfy 3, which is bold and
    // italic.
    EXPECT_FALSE(manager.fontNamedHasTraits("LiberationSerif-Bold", 3));
    EXPECT_TRUE(fontManagerNamed("LiberationSerif-Bold").isBold());
    EXPECT_FALSE(fontManagerNamed("LiberationSerif-Bold").isItalic());
}

TEST(VTLFontManager, TraitAndFaceConversions)
{
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    EXPECT_EQ(manager.convertFontToHaveTrait(fontManagerNamed("LiberationSans"), kVTLBoldFontMask).fontName(), "LiberationSans-Bold");
    EXPECT_EQ(manager.convertFontToHaveTrait(fontManagerNamed("LiberationSans-Bold"), kVTLItalicFontMask).fontName(),
              "LiberationSans-BoldItalic");
    // A conversion changes the named trait and keeps the others: italic stays when bold is
    // removed, and condensed stays when bold is added below.
    EXPECT_EQ(manager.convertFontToNotHaveTrait(fontManagerNamed("LiberationSans-BoldItalic"), kVTLBoldFontMask).fontName(),
              "LiberationSans-Italic");
    EXPECT_EQ(manager.convertFontToHaveTrait(fontManagerNamed("DejaVuSansCondensed"), kVTLBoldFontMask).fontName(),
              "DejaVuSansCondensed-Bold");
    // With no bold face in the family the result is null, not the unchanged font, so callers must
    // test it.
    EXPECT_FALSE(manager.convertFontToHaveTrait(fontManagerNamed("DejaVuMathTeXGyre-Regular"), kVTLBoldFontMask));
    EXPECT_FALSE(manager.convertFontToHaveTrait(VTLFont(), kVTLBoldFontMask));

    QStringList families = manager.availableFontFamilies();
    EXPECT_TRUE(families.contains("Liberation Sans"));
    // removeDuplicates() returns how many entries it dropped, so 0 means that the list was already
    // unique.
    EXPECT_EQ(families.removeDuplicates(), 0);
    const auto members = manager.availableMembersOfFontFamily("Liberation Serif");
    // The count must hold before first() and last() are used, as both need a list that is not
    // empty.
    ASSERT_EQ(members.size(), 4);
    EXPECT_EQ(members.first().fontName, "LiberationSerif");
    EXPECT_EQ(members.last().traits, kVTLBoldFontMask | kVTLItalicFontMask);
    // A family installed both as OpenType and as Type 1 offers each face once, the one drawn.
    EXPECT_TRUE(families.contains("Nimbus Sans"));
    QStringList nimbus;
    for (const VTLFontFamilyMember& member : manager.availableMembersOfFontFamily("Nimbus Sans"))
        nimbus.append(member.fontName);
    // The comparison fixes the order as well as the contents: regular, italic, bold, bold italic.
    EXPECT_EQ(nimbus, QStringList({"NimbusSans-Regular", "NimbusSans-Italic", "NimbusSans-Bold", "NimbusSans-BoldItalic"}));

    // Without the inspector the conversion leaves the font alone; with it, face and size follow
    // the selected font.
    const VTLFont font = fontManagerNamed("DejaVuSans", 10);
    EXPECT_EQ(manager.convertFont(font), font);
    manager.setSelectedFont(fontManagerNamed("LiberationMono-Bold", 31));
    // The flag belongs to the shared manager, so it is cleared right after the conversion; while
    // set, convertFont() replaces the face and size of whatever it is given.
    manager.setFromInspector(true);
    const VTLFont converted = manager.convertFont(font);
    manager.setFromInspector(false);
    EXPECT_EQ(converted.fontName(), "LiberationMono-Bold");
    EXPECT_EQ(converted.pointSize(), 31);
}

TEST(VTLCachingFontManager, CachesAreKeyedBySizeAndBounded)
{
    VTLCachingFontManager cache;
    const VTLFont at12 = cache.convertFontToHaveTrait(fontManagerNamed("LiberationSans", 12), kVTLBoldFontMask);
    const VTLFont at24 = cache.convertFontToHaveTrait(fontManagerNamed("LiberationSans", 24), kVTLBoldFontMask);
    EXPECT_EQ(at12.pointSize(), 12);
    EXPECT_EQ(at24.pointSize(), 24);  // a cached 12 pt result must not answer a 24 pt request
    EXPECT_EQ(at24.fontName(), "LiberationSans-Bold");
    EXPECT_EQ(cache.convertFontToHaveTrait(fontManagerNamed("LiberationSans", 12), kVTLItalicFontMask).fontName(),
              "LiberationSans-Italic");
    // The three entries are bold at 12, bold at 24 and italic at 12, so font, size and trait all
    // belong to the key.
    EXPECT_EQ(cache.conversionEntryCount(), 3);
    // Impossible conversions answer null every time and are not stored.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(cache.convertFontToHaveTrait(fontManagerNamed("DejaVuMathTeXGyre-Regular"), kVTLBoldFontMask));
    EXPECT_EQ(cache.conversionEntryCount(), 3);

    VTLFontFace face;
    face.families = QStringList{QStringLiteral("Synthetic")};
    // These 450 distinct names exceed the cache's limit, so old entries have to go while the
    // answers stay right. Traits come from the face record itself, so none of these fonts needs to
    // be installed. Alternating weights would expose an answer taken from a neighbouring entry.
    for (int i = 0; i < 450; ++i) {
        face.postScriptName = QStringLiteral("Synthetic-%1").arg(i);
        face.weight = i % 2 ? 200 : 80;
        EXPECT_EQ(cache.traitsOfFont(VTLFont(face, 12)), i % 2 ? kVTLBoldFontMask : 0u);
    }
    // The size is checked after all the insertions, where an unbounded cache would hold more than
    // 450 entries.
    EXPECT_LE(cache.traitsEntryCount(), 401);
    EXPECT_EQ(cache.traitsOfFont(VTLFont()), 0u);
}

TEST(VTLCachingFontManager, FontSetChangesEmptyTheCachesAfterABurst)
{
    // Shortens the settling delay for the whole process; the last line of the test sets it back to
    // 1.0.
    VTLFontCollator::timeScale() = 0.02;
    VTLCachingFontManager cache;
    cache.traitsOfFont(fontManagerNamed("DejaVuSans"));
    ASSERT_EQ(cache.traitsEntryCount(), 1);
    for (int i = 0; i < 3; ++i)
        VTLNotificationCenter::defaultCenter().post(kVTLFontSetChangedNotification);
    // Posting alone must not empty the cache: the entry survives all three notifications until the
    // delay has passed in the wait below.
    EXPECT_EQ(cache.traitsEntryCount(), 1);  // not before the burst has settled
    EXPECT_TRUE(VTLTest::waitUntil([&] { return cache.traitsEntryCount() == 0; }));
    VTLFontCollator::timeScale() = 1.0;
}

TEST(VTLCachingFontManager, DebugPreferenceHandsOutThePlainManager)
{
    // The preference is kept after the first read: each change of the defaults must reach it.
    const auto* plain = static_cast<VTLFontManaging*>(&VTLFontManager::sharedFontManager());
    const auto* caching = static_cast<VTLFontManaging*>(&VTLCachingFontManager::sharedManager());
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    EXPECT_EQ(&VTLFontManager::sharedCachedFontManager(), caching);
    defaults.setBool(true, kVTLPreferencesDebugDisableFontManagerCachingKey);
    EXPECT_EQ(&VTLFontManager::sharedCachedFontManager(), plain);
    // Removing the key, instead of storing false, checks that an absent preference means caching
    // and leaves no value behind for later tests.
    defaults.removeObjectForKey(kVTLPreferencesDebugDisableFontManagerCachingKey);
    EXPECT_EQ(&VTLFontManager::sharedCachedFontManager(), caching);
}

TEST(VTLFontMenu, PreloadedMenuStartsWithHiddenMultipleValues)
{
    VTLFontMenuPreloadInBackground();
    // The caller owns the copy, so the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QStandardItemModel> menu(VTLFontMenuGetCopyOfPreloadedFontMenu());
    ASSERT_GT(menu->rowCount(), 3);
    EXPECT_EQ(menu->item(0)->text(), "Multiple values");
    EXPECT_TRUE(menu->item(0)->data(kVTLFontMenuHiddenRole).toBool());
    QStringList families;
    // Starts at 1 because row 0 is the hidden "Multiple values" entry, which is not part of the
    // sorted families.
    for (int row = 1; row < menu->rowCount(); ++row) {
        EXPECT_FALSE(menu->item(row)->data(kVTLFontMenuHiddenRole).toBool());
        families.append(menu->item(row)->text());
    }
    QStringList sorted = families;
    // The expected order comes from a collator that ignores case, since a plain string comparison
    // would put all capitals before small letters.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    EXPECT_EQ(families, sorted);
    // The list lacks row 0, so a family's menu row is its index plus 1. indexOf() gives -1 for a
    // missing family, which becomes 0 and fails the check below.
    const int liberation = families.indexOf("Liberation Serif") + 1;
    ASSERT_GT(liberation, 0);
    EXPECT_EQ(menu->item(liberation)->data(Qt::FontRole).value<QFont>().family(), "Liberation Serif");
    EXPECT_EQ(menu->item(liberation)->data(Qt::DecorationRole).value<QImage>().size(), QSize(1, 23));
}

/*
 * Answers font questions by scanning the faces of VTLFontAllFaces(), and turns trait conversions
 * into new searches of the font's own family. A search drops faces that fail a demanded trait and
 * takes the lowest penalty among the rest. The caching manager sits in front, remembers traits and
 * conversions under one mutex, and forwards everything else to the shared manager. The font menu
 * is filled from the same searches into a global list under its own lock, so the preload has to
 * run before a copy holds any rows.
 */
#include "graphics/VTLFontManager.h"

#include "foundation/VTLLocked.h"
#include "graphics/VTLFontCollator.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLUserDefaults.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QCollator>
#include <QFontDatabase>
#include <QPainter>
#include <QSettings>
#include <QStandardItemModel>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cmath>
#include <limits>

const QString kVTLFontSetChangedNotification = QStringLiteral("NSFontSetChangedNotification");
const QString kVTLPreferencesDebugDisableFontManagerCachingKey = QStringLiteral("debugDisableFontManagerCaching");

namespace {

// fontconfig weights at which the 0-15 scale steps up.
constexpr struct
{
    // Lowest fontconfig weight that belongs to the step. Rows must stay in ascending order,
    // because both conversions below keep the last row that matches.
    int fcWeight;
    // Value on the 0-15 scale. No row yields 7, so the scale jumps from 6 (medium) to 8
    // (demibold).
    int weight;
} kWeightSteps[] = {
    {FC_WEIGHT_THIN, 1},     {FC_WEIGHT_EXTRALIGHT, 2}, {FC_WEIGHT_LIGHT, 3},     {FC_WEIGHT_BOOK, 4},
    {FC_WEIGHT_REGULAR, 5},  {FC_WEIGHT_MEDIUM, 6},     {FC_WEIGHT_DEMIBOLD, 8},  {FC_WEIGHT_BOLD, 9},
    {FC_WEIGHT_EXTRABOLD, 10}, {FC_WEIGHT_BLACK, 11},   {FC_WEIGHT_EXTRABLACK, 12},
};

// A face can carry several family names and any of them matches, whereas the menu lists a face
// only under family().
bool hasFamily(const VTLFontFace& face, const QString& family)
{
    for (const QString& f : face.families) {
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Hard filter ahead of the scoring: a mask of 0 accepts every face, and asking for bold and unbold
// together accepts none.
bool satisfies(uint32_t faceTraits, uint32_t wanted)
{
    if ((wanted & kVTLBoldFontMask) && !(faceTraits & kVTLBoldFontMask))
        return false;
    if ((wanted & kVTLUnboldFontMask) && (faceTraits & kVTLBoldFontMask))
        return false;
    if ((wanted & kVTLItalicFontMask) && !(faceTraits & kVTLItalicFontMask))
        return false;
    if ((wanted & kVTLUnitalicFontMask) && (faceTraits & kVTLItalicFontMask))
        return false;
    // These traits have no opposite mask, so they can only be demanded. A face that has one
    // unasked is left to penalty().
    for (uint32_t plain : {kVTLNarrowFontMask, kVTLExpandedFontMask, kVTLCondensedFontMask, kVTLFixedPitchFontMask}) {
        if ((wanted & plain) && !(faceTraits & plain))
            return false;
    }
    return true;
}

// Lower is better: unrequested style traits first, then the distance in weight.
int penalty(const VTLFontFace& face, uint32_t faceTraits, uint32_t wanted, int weight)
{
    // The terms are scaled to rank one another: with fontconfig's named widths (50 to 200), width,
    // bold and weight together stay below the 10000 for an unrequested italic.
    int p = 0;
    if ((faceTraits & kVTLItalicFontMask) && !(wanted & kVTLItalicFontMask))
        p += 10000;
    // Skipped once a width trait is requested, as the distance from normal would then count
    // against the very faces wanted. Otherwise a condensed face (75) costs 50 * 25 = 1250, more
    // than an unrequested bold.
    if (!(wanted & (kVTLCondensedFontMask | kVTLExpandedFontMask | kVTLNarrowFontMask)))
        p += 50 * std::abs(face.width - FC_WIDTH_NORMAL);
    // A caller asking for weight 7 or more without the bold mask evidently accepts a bold face, so
    // only lighter requests pay.
    if ((faceTraits & kVTLBoldFontMask) && !(wanted & kVTLBoldFontMask) && weight < 7)
        p += 1000;
    // Compared on the 0-15 scale. For a requested weight of 5, a medium face costs 10 and a bold
    // one 40, plus the 1000 above.
    p += 10 * std::abs(VTLFontManager::weightFromFontconfig(face.weight) - weight);
    if (face.slant == FC_SLANT_OBLIQUE && (wanted & kVTLItalicFontMask))
        p += 1;  // a true italic before an oblique
    return p;
}

} // namespace

// ---- VTLFontManager ----

VTLFontManager& VTLFontManager::sharedFontManager()
{
    // Allocated once and never deleted, so the reference stays valid for background threads and
    // during static destruction.
    static VTLFontManager* manager = new VTLFontManager;
    return *manager;
}

VTLFontManaging& VTLFontManager::sharedCachedFontManager()
{
    // Asked several times per keystroke, also from background threads: the preference is read
    // once and kept current by an observer of the defaults on the main thread, where they live.
    static std::atomic<bool> cachingDisabled{false};
    // The initialiser of a function-local static runs exactly once, even when several threads
    // arrive together, so only one observer is connected.
    static const bool observed = [] {
        const auto observe = [] {
            VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
            QObject::connect(&defaults, &VTLUserDefaults::valueChanged, &defaults, [&defaults](const QString& key) {
                if (key == kVTLPreferencesDebugDisableFontManagerCachingKey)
                    cachingDisabled = defaults.boolForKey(key);
            });
            // Read after connecting, so a change made just before the connection is picked up
            // here.
            cachingDisabled = defaults.boolForKey(kVTLPreferencesDebugDisableFontManagerCachingKey);
        };
        if (VTLDispatchQueue::isMainThread()) {
            observe();
        } else {
            // Off the main thread the first answer comes straight from QSettings. The queued
            // observe() reads the value again through the defaults and then keeps it current.
            cachingDisabled = QSettings().value(kVTLPreferencesDebugDisableFontManagerCachingKey).toBool();
            VTLDispatchQueue::main().async(observe);
        }
        return true;
    }();
    (void)observed;
    if (cachingDisabled)
        return sharedFontManager();
    return VTLCachingFontManager::sharedManager();
}

// Rounds down to the nearest step: 190 lies between demibold (180) and bold (200) and gives 8.
// Anything below thin gives 0.
int VTLFontManager::weightFromFontconfig(int fcWeight)
{
    int weight = 0;
    for (const auto& step : kWeightSteps) {
        if (fcWeight >= step.fcWeight)
            weight = step.weight;
    }
    return weight;
}

// Not an exact inverse: 7 gives the medium weight, which converts back to 6. Values below 1 give
// thin, and those above 12 extra black.
int VTLFontManager::fontconfigWeight(int weight)
{
    int fc = FC_WEIGHT_THIN;
    for (const auto& step : kWeightSteps) {
        if (weight >= step.weight)
            fc = step.fcWeight;
    }
    return fc;
}

uint32_t VTLFontManager::traitsOfFace(const VTLFontFace& face)
{
    uint32_t traits = 0;
    // Oblique counts as italic here; only penalty() tells the two apart.
    if (face.slant != FC_SLANT_ROMAN)
        traits |= kVTLItalicFontMask;
    // Bold starts at demibold, which is 8 on the 0-15 scale, not at 9.
    if (face.weight >= FC_WEIGHT_DEMIBOLD)
        traits |= kVTLBoldFontMask;
    if (face.width < FC_WIDTH_NORMAL)
        traits |= kVTLCondensedFontMask;
    if (face.width > FC_WIDTH_NORMAL)
        traits |= kVTLExpandedFontMask;
    // Includes character-cell fonts, whose spacing value lies above FC_MONO. Dual-width fonts lie
    // below it and do not count.
    if (face.spacing >= FC_MONO)
        traits |= kVTLFixedPitchFontMask;
    return traits;
}

uint32_t VTLFontManager::traitsOfFont(const VTLFont& font)
{
    return font ? traitsOfFace(*font.face()) : 0;
}

// A null font reports the regular weight 5 rather than 0.
int VTLFontManager::weightOfFont(const VTLFont& font)
{
    return font ? weightFromFontconfig(font.face()->weight) : 5;
}

VTLFont VTLFontManager::fontWithFamily(const QString& family, uint32_t traits, int weight, double size)
{
    if (family.isEmpty())
        return {};
    QSharedPointer<const VTLFontFace> best;
    int bestPenalty = std::numeric_limits<int>::max();
    for (const auto& face : VTLFontAllFaces()) {
        if (!hasFamily(*face, family))
            continue;
        const uint32_t faceTraits = traitsOfFace(*face);
        if (!satisfies(faceTraits, traits))
            continue;
        const int p = penalty(*face, faceTraits, traits, weight);
        // Strictly less, so among equal faces the first in the order of VTLFontAllFaces() wins.
        if (p < bestPenalty) {
            bestPenalty = p;
            best = face;
        }
    }
    return best ? VTLFont(*best, size) : VTLFont();
}

// Starts from the traits the font already has, so making an italic font bold demands a face that
// is both. When the family has none the result is null, not the unchanged font.
VTLFont VTLFontManager::convertFontToHaveTrait(const VTLFont& font, uint32_t trait)
{
    if (!font)
        return {};
    uint32_t wanted = traitsOfFont(font);  // width and pitch stay as they are
    int weight = weightOfFont(font);
    if (trait & kVTLBoldFontMask) {
        wanted = (wanted & ~kVTLUnboldFontMask) | kVTLBoldFontMask;
        // Never lightens: a black font (11) stays at 11, a regular one rises to 9.
        weight = std::max(weight, 9);
    }
    // Tested after bold, so if the mask holds both, unbold wins and the weight ends at 5.
    if (trait & kVTLUnboldFontMask) {
        wanted = (wanted & ~kVTLBoldFontMask) | kVTLUnboldFontMask;
        weight = 5;
    }
    if (trait & kVTLItalicFontMask)
        wanted = (wanted & ~kVTLUnitalicFontMask) | kVTLItalicFontMask;
    if (trait & kVTLUnitalicFontMask)
        wanted = (wanted & ~kVTLItalicFontMask) | kVTLUnitalicFontMask;
    wanted |= trait & (kVTLCondensedFontMask | kVTLExpandedFontMask | kVTLNarrowFontMask | kVTLFixedPitchFontMask);
    // Upright is demanded, not just preferred. Without this bit a family whose only bold face is
    // italic would answer a request for bold with that italic.
    if (!(wanted & kVTLItalicFontMask))
        wanted |= kVTLUnitalicFontMask;
    return fontWithFamily(font.familyName(), wanted, weight, font.pointSize());
}

VTLFont VTLFontManager::convertFontToNotHaveTrait(const VTLFont& font, uint32_t trait)
{
    if (!font)
        return {};
    // Clearing a bit only drops the demand for it. With no width trait left, penalty() then draws
    // the search towards normal width.
    uint32_t wanted = traitsOfFont(font) & ~trait;
    int weight = weightOfFont(font);
    // Removing bold needs the opposite demand as well, or a bold face could still be returned when
    // the family has nothing lighter.
    if (trait & kVTLBoldFontMask) {
        wanted |= kVTLUnboldFontMask;
        weight = 5;
    }
    if (trait & kVTLItalicFontMask)
        wanted |= kVTLUnitalicFontMask;
    else if (!(wanted & kVTLItalicFontMask))
        wanted |= kVTLUnitalicFontMask;
    else
        wanted &= ~kVTLUnitalicFontMask;
    return fontWithFamily(font.familyName(), wanted, weight, font.pointSize());
}

// Unlike the trait conversions, this falls back to the given font when the name yields none, so a
// non-null font never becomes null here.
VTLFont VTLFontManager::convertFontToFace(const VTLFont& font, const QString& faceName)
{
    const VTLFont converted = VTLFont::fontWithName(faceName, font.pointSize());
    return converted ? converted : font;
}

VTLFont VTLFontManager::convertFontToSize(const VTLFont& font, double size)
{
    return font.withSize(size);
}

QStringList VTLFontManager::availableFontFamilies()
{
    // Only faces the editor's pages draw as themselves (and the export packages) are offered.
    QStringList families;
    for (const auto& face : VTLFontAllFaces()) {
        // One drawable face is enough to list its family. Names are compared exactly here, though
        // the lookups ignore case.
        if (!families.contains(face->family()) && VTLFontEngineDrawsFace(*face))
            families.append(face->family());
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(families.begin(), families.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return families;
}

QList<VTLFontFamilyMember> VTLFontManager::availableMembersOfFontFamily(const QString& family)
{
    QList<VTLFontFamilyMember> members;
    for (const auto& face : VTLFontAllFaces()) {
        if (face->family().compare(family, Qt::CaseInsensitive) == 0 && VTLFontEngineDrawsFace(*face))
            members.append({face->postScriptName, face->styleName, weightFromFontconfig(face->weight), traitsOfFace(*face)});
    }
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        // Weight decides first, then the numeric trait mask, then the name, so a regular face (5)
        // precedes a bold one (9) and the order is the same on each call.
        return std::tie(a.weight, a.traits, a.fontName) < std::tie(b.weight, b.traits, b.fontName);
    });
    return members;
}

bool VTLFontManager::fontNamedHasTraits(const QString& fontName, uint32_t traits)
{
    // The size is arbitrary, since traits come from the face alone.
    const VTLFont font = VTLFont::fontWithName(fontName, 12);
    // All requested bits must be present. A mask of 0 is true for any name that yields a font.
    return font && (traitsOfFont(font) & traits) == traits;
}

VTLFont VTLFontManager::selectedFont() const
{
    return VTLLockedRead(m_selectedLock, m_selectedFont);
}

void VTLFontManager::setSelectedFont(const VTLFont& font)
{
    VTLLockedWrite(m_selectedLock, m_selectedFont, font);
}

VTLFont VTLFontManager::convertFont(const VTLFont& font)
{
    if (!m_fromInspector)
        return font;
    const VTLFont selected = selectedFont();
    if (!selected)
        return font;
    // Face first, then size: if the selected face cannot be found by name, the font keeps its own
    // face but still takes the selected size.
    return convertFontToSize(convertFontToFace(font, selected.fontName()), selected.pointSize());
}

// ---- VTLCachingFontManager ----

namespace {
// Checked with > before an insert, so a map can reach 401 entries before it is emptied as a whole;
// no single entry is evicted.
constexpr int kTraitsLimit = 400;
// Applies to each of the two conversion maps separately.
constexpr int kConversionsLimit = 200;
} // namespace

struct VTLCachingFontManager::Private
{
    // Declared before the observer, hence destroyed after it, because the observer's callback uses
    // it.
    std::unique_ptr<VTLFontCollator> invalidation;
    VTLObserverToken observer;
};

VTLCachingFontManager& VTLCachingFontManager::sharedManager()
{
    static VTLCachingFontManager* manager = new VTLCachingFontManager;
    return *manager;
}

VTLCachingFontManager::VTLCachingFontManager() : d(std::make_unique<Private>())
{
    // Must exist before the observer is registered, as the callback dereferences it.
    d->invalidation = std::make_unique<VTLFontCollator>([this] { emptyCaches(); });
    d->observer = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLFontSetChangedNotification, nullptr, [this](const VTLNotification&) { d->invalidation->arm(0.5); });
}

// Defined here because the unique_ptr needs the complete Private, which the header only declares.
VTLCachingFontManager::~VTLCachingFontManager() = default;

uint32_t VTLCachingFontManager::traitsOfFont(const VTLFont& font)
{
    if (!font)
        return 0;
    std::lock_guard guard(m_lock);
    // The name alone is the key, since traits do not change with size.
    const auto it = m_traits.constFind(font.fontName());
    if (it != m_traits.constEnd())
        return *it;
    if (m_traits.size() > kTraitsLimit)
        m_traits.clear();
    const uint32_t traits = VTLFontManager::sharedFontManager().traitsOfFont(font);
    m_traits.insert(font.fontName(), traits);
    return traits;
}

VTLFont VTLCachingFontManager::convert(const VTLFont& font, uint32_t trait, bool toHave)
{
    if (!font)
        return {};
    // Only picks the map; its contents are not touched until the lock is held.
    auto& map = toHave ? m_toHave : m_toNotHave;
    // The size belongs to the key: a conversion at 24 pt must not answer the cached 12 pt font.
    const ConversionKey key{font.fontName(), font.pointSize(), trait};
    // Held through the conversion too, so a second thread asking for the same font waits and then
    // finds the entry.
    std::lock_guard guard(m_lock);
    const auto it = map.constFind(key);
    if (it != map.constEnd())
        return *it;
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    const VTLFont converted =
        toHave ? manager.convertFontToHaveTrait(font, trait) : manager.convertFontToNotHaveTrait(font, trait);
    // A null result is returned but not stored, so a missing face is searched for again on every
    // request.
    if (converted) {
        if (map.size() > kConversionsLimit)
            map.clear();
        map.insert(key, converted);
    }
    return converted;
}

VTLFont VTLCachingFontManager::convertFontToHaveTrait(const VTLFont& font, uint32_t trait) { return convert(font, trait, true); }
VTLFont VTLCachingFontManager::convertFontToNotHaveTrait(const VTLFont& font, uint32_t trait) { return convert(font, trait, false); }

int VTLCachingFontManager::weightOfFont(const VTLFont& font) { return VTLFontManager::sharedFontManager().weightOfFont(font); }
VTLFont VTLCachingFontManager::fontWithFamily(const QString& family, uint32_t traits, int weight, double size)
{
    return VTLFontManager::sharedFontManager().fontWithFamily(family, traits, weight, size);
}
VTLFont VTLCachingFontManager::convertFontToFace(const VTLFont& font, const QString& faceName)
{
    return VTLFontManager::sharedFontManager().convertFontToFace(font, faceName);
}
VTLFont VTLCachingFontManager::convertFontToSize(const VTLFont& font, double size)
{
    return VTLFontManager::sharedFontManager().convertFontToSize(font, size);
}
QStringList VTLCachingFontManager::availableFontFamilies() { return VTLFontManager::sharedFontManager().availableFontFamilies(); }
QList<VTLFontFamilyMember> VTLCachingFontManager::availableMembersOfFontFamily(const QString& family)
{
    return VTLFontManager::sharedFontManager().availableMembersOfFontFamily(family);
}
bool VTLCachingFontManager::fontNamedHasTraits(const QString& fontName, uint32_t traits)
{
    return VTLFontManager::sharedFontManager().fontNamedHasTraits(fontName, traits);
}

int VTLCachingFontManager::traitsEntryCount() const
{
    std::lock_guard guard(m_lock);
    return m_traits.size();
}

int VTLCachingFontManager::conversionEntryCount() const
{
    std::lock_guard guard(m_lock);
    // Sums both maps, so the count can exceed kConversionsLimit.
    return m_toHave.size() + m_toNotHave.size();
}

void VTLCachingFontManager::emptyCaches()
{
    // The mutex is not recursive: calling this from code that already holds it, such as convert(),
    // would deadlock.
    std::lock_guard guard(m_lock);
    m_traits.clear();
    m_toHave.clear();
    m_toNotHave.clear();
}

// ---- The preloaded font menu ----

namespace {

struct MenuItem
{
    QString title;
    QFont font;
    // False leaves `font` a default QFont that the menu does not apply.
    bool hasFont = false;
    bool hidden = false;
};

// Guards gMenu, which is replaced as a whole and never edited in place.
std::mutex gMenuLock;
QList<MenuItem> gMenu;

QImage rowImage()
{
    // One pixel wide and transparent: as a decoration it claims 23 pixels of height without
    // showing anything.
    QImage image(1, 23, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be filled.
    image.fill(Qt::transparent);
    return image;
}

// The image is thrown away; the point is the work of loading and rasterising the glyphs. QImage,
// unlike a widget, may be painted on outside the main thread.
void drawText(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    // At least 1 by 1, because an empty text would give a null image that QPainter cannot paint
    // on.
    QImage image(std::max(1, metrics.horizontalAdvance(text)), std::max(1, metrics.height()),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    // The y coordinate is the baseline, so the ascent puts the top of the text at the image's
    // upper edge.
    painter.drawText(0, metrics.ascent(), text);
}

} // namespace

void VTLFontMenuPreloadInBackground()
{
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    const double size = QApplication::font().pointSizeF() + 1;
    QList<MenuItem> items;
    QFont multiple(QStringLiteral("Helvetica"));
    multiple.setPointSizeF(size);
    items.append({QStringLiteral("Multiple values"), multiple, true, true});
    for (const QString& family : manager.availableFontFamilies()) {
        // No demanded traits and weight 5, so each family is shown in its upright, normal-width,
        // regular face or the closest it has.
        const VTLFont font = manager.fontWithFamily(family, 0, 5, size);
        items.append({family, font ? font.qFont() : QFont(), bool(font), false});
    }
    {
        // The list is built before locking, so a reader waits only for the assignment.
        std::lock_guard guard(gMenuLock);
        gMenu = items;
    }
    // Drawing every family and face once now keeps the first opening of the menu quick.
    (void)QtConcurrent::run([items, size] {
        // Works on its own captured copy of the list and therefore needs no lock.
        for (const MenuItem& item : items) {
            // The "Multiple values" row is no family and has no members to look up.
            if (!item.hasFont || item.hidden)
                continue;
            drawText(item.title, item.font);
            // The title doubles as the family name for the lookup.
            for (const VTLFontFamilyMember& member : VTLFontManager::sharedFontManager().availableMembersOfFontFamily(item.title)) {
                const VTLFont font = VTLFont::fontWithName(member.fontName, size);
                if (font)
                    drawText(member.faceName, font.qFont());
            }
        }
    });
}

QStandardItemModel* VTLFontMenuGetCopyOfPreloadedFontMenu()
{
    // Rows are created afresh for each call, since a QStandardItem can belong to only one model.
    // Before the preload has run the model is empty.
    auto* model = new QStandardItemModel;
    std::lock_guard guard(gMenuLock);
    const QImage image = rowImage();
    for (const MenuItem& item : gMenu) {
        auto* row = new QStandardItem(item.title);
        if (item.hasFont)
            row->setData(item.font, Qt::FontRole);
        row->setData(image, Qt::DecorationRole);
        row->setData(item.hidden, kVTLFontMenuHiddenRole);
        // The model takes ownership of the row, so deleting the model frees it.
        model->appendRow(row);
    }
    return model;
}

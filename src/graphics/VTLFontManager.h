// Font managers over the faces fontconfig knows (VTLFont.h):
//
// - VTLFontManager: the application's font manager (one shared instance). Answers families, faces
//   by family and traits, trait masks, weights on the 0-15 scale (5 regular, 9 bold) and trait and
//   face conversions; `fromInspector` lets the inspector impose one face and size on a selection.
// - VTLCachingFontManager: caches trait queries and bold/italic conversions, which text playout asks
//   for every run; everything else goes to the shared manager. Its caches are emptied 0.5 s after a
//   burst of font-set changes (kVTLFontSetChangedNotification on the default centre).
// - The preloaded font menu: one item per family drawn in its own font, built on the main thread,
//   its glyphs warmed on a background thread.
#pragma once

#include "graphics/VTLFont.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QStringList>
#include <memory>
#include <mutex>

class QStandardItemModel;

// Posted on the default notification centre when the set of available fonts changed.
extern const QString kVTLFontSetChangedNotification;  // "NSFontSetChangedNotification"
// The boolean preference that switches the caching manager off (read at every call).
extern const QString kVTLPreferencesDebugDisableFontManagerCachingKey;  // "debugDisableFontManagerCaching"

struct VTLFontFamilyMember
{
    QString fontName;  // PostScript name
    QString faceName;  // style name, e.g. "Bold Oblique"
    int weight = 5;
    uint32_t traits = 0;
};

// What text playout and the lookups need of a font manager.
class VTLFontManaging
{
public:
    virtual ~VTLFontManaging() = default;
    virtual uint32_t traitsOfFont(const VTLFont& font) = 0;
    virtual VTLFont convertFontToHaveTrait(const VTLFont& font, uint32_t trait) = 0;
    virtual VTLFont convertFontToNotHaveTrait(const VTLFont& font, uint32_t trait) = 0;
    virtual int weightOfFont(const VTLFont& font) = 0;
    virtual VTLFont fontWithFamily(const QString& family, uint32_t traits, int weight, double size) = 0;
    virtual VTLFont convertFontToFace(const VTLFont& font, const QString& faceName) = 0;
    virtual VTLFont convertFontToSize(const VTLFont& font, double size) = 0;
    virtual QStringList availableFontFamilies() = 0;
    virtual QList<VTLFontFamilyMember> availableMembersOfFontFamily(const QString& family) = 0;
    virtual bool fontNamedHasTraits(const QString& fontName, uint32_t traits) = 0;
};

class VTLFontManager : public VTLFontManaging
{
public:
    static VTLFontManager& sharedFontManager();
    // The caching manager, or the plain shared manager while the user default
    // "debugDisableFontManagerCaching" is on (VTLUserDefaults; read once, then observed).
    static VTLFontManaging& sharedCachedFontManager();

    uint32_t traitsOfFont(const VTLFont& font) override;
    // Null when the family has no face with the trait.
    VTLFont convertFontToHaveTrait(const VTLFont& font, uint32_t trait) override;
    VTLFont convertFontToNotHaveTrait(const VTLFont& font, uint32_t trait) override;
    int weightOfFont(const VTLFont& font) override;
    // The face of the family that has every requested trait, preferring faces without unrequested
    // traits and then the weight closest to `weight`; null when the family has no such face.
    VTLFont fontWithFamily(const QString& family, uint32_t traits, int weight, double size) override;
    VTLFont convertFontToFace(const VTLFont& font, const QString& faceName) override;
    VTLFont convertFontToSize(const VTLFont& font, double size) override;
    // Only faces the engine draws (VTLFontEngineDrawsFace); families sorted, case-insensitively.
    QStringList availableFontFamilies() override;
    QList<VTLFontFamilyMember> availableMembersOfFontFamily(const QString& family) override;
    bool fontNamedHasTraits(const QString& fontName, uint32_t traits) override;

    // The inspector sets it around one change of the selection's font.
    bool fromInspector() const { return m_fromInspector; }
    void setFromInspector(bool fromInspector) { m_fromInspector = fromInspector; }
    VTLFont selectedFont() const;
    void setSelectedFont(const VTLFont& font);
    // While `fromInspector`: the font in the selected font's face and size; otherwise unchanged
    // (there is no font panel whose pending change would apply).
    VTLFont convertFont(const VTLFont& font);

    // fontconfig weight <-> the 0-15 weight scale.
    static int weightFromFontconfig(int fcWeight);
    static int fontconfigWeight(int weight);
    static uint32_t traitsOfFace(const VTLFontFace& face);

private:
    VTLFontManager() = default;
    bool m_fromInspector = false;
    mutable std::mutex m_selectedLock;
    VTLFont m_selectedFont;
};

class VTLCachingFontManager : public VTLFontManaging
{
public:
    static VTLCachingFontManager& sharedManager();

    uint32_t traitsOfFont(const VTLFont& font) override;
    VTLFont convertFontToHaveTrait(const VTLFont& font, uint32_t trait) override;
    VTLFont convertFontToNotHaveTrait(const VTLFont& font, uint32_t trait) override;

    int weightOfFont(const VTLFont& font) override;
    VTLFont fontWithFamily(const QString& family, uint32_t traits, int weight, double size) override;
    VTLFont convertFontToFace(const VTLFont& font, const QString& faceName) override;
    VTLFont convertFontToSize(const VTLFont& font, double size) override;
    QStringList availableFontFamilies() override;
    QList<VTLFontFamilyMember> availableMembersOfFontFamily(const QString& family) override;
    bool fontNamedHasTraits(const QString& fontName, uint32_t traits) override;

    // Entries held now (for diagnostics and tests).
    int traitsEntryCount() const;
    int conversionEntryCount() const;
    void emptyCaches();

    VTLCachingFontManager();  // public for tests; the application uses sharedManager()
    ~VTLCachingFontManager() override;

private:
    struct ConversionKey
    {
        QString name;
        double size;
        uint32_t trait;
        bool operator==(const ConversionKey& o) const { return name == o.name && size == o.size && trait == o.trait; }
        friend uint qHash(const ConversionKey& key, uint seed = 0)
        {
            return qHash(key.name, seed) ^ qHash(key.size, seed) ^ (key.trait * 0x9E3779B9u);
        }
    };
    VTLFont convert(const VTLFont& font, uint32_t trait, bool toHave);

    mutable std::mutex m_lock;
    QHash<QString, uint32_t> m_traits;
    QHash<ConversionKey, VTLFont> m_toHave;
    QHash<ConversionKey, VTLFont> m_toNotHave;
    struct Private;
    std::unique_ptr<Private> d;
};

// The role of the preloaded menu's model that marks hidden items (bool).
constexpr int kVTLFontMenuHiddenRole = 0x0100 + 1;  // Qt::UserRole + 1

// Builds the font menu on the calling (main) thread and warms its glyphs in the background.
void VTLFontMenuPreloadInBackground();
// A new model (the caller owns it) with the preloaded items: the hidden "Multiple values" first,
// then one item per family in localized case-insensitive order, each titled in its own font.
QStandardItemModel* VTLFontMenuGetCopyOfPreloadedFontMenu();

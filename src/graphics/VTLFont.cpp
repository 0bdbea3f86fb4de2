/*
 * Answers font lookups from a snapshot of the faces fontconfig lists. A query goes through
 * withDatabase, which rebuilds the snapshot under its lock when it has been marked stale and then
 * reads the list or the two name indexes. A VTLFont shares ownership of its face, so it stays
 * usable after a later rebuild replaces the snapshot. A name without a face goes to fontconfig's
 * matcher, and the chosen substitute is cached until the generation counter moves. Code that
 * changes the set of fonts has to call VTLFontInvalidateFaceDatabase, or lookups go on using the
 * old faces.
 */
#include "graphics/VTLFont.h"

#include "graphics/VTLFontEngineFaces.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"

#include <fontconfig/fontconfig.h>

#include <QHash>
#include <QSet>
#include <atomic>
#include <mutex>

const QString kVTLFontAdditionsFontNameKey = QStringLiteral("font-name");
const QString kVTLFontAdditionsFontSizeKey = QStringLiteral("font-size");

namespace {

// A missing value gives a null string, while a value present but empty gives an empty one that is
// not null. The family loop in faceFromPattern relies on the difference to find its end.
QString patternString(FcPattern* p, const char* object, int n = 0)
{
    FcChar8* value = nullptr;
    return FcPatternGetString(p, object, n, &value) == FcResultMatch ? QString::fromUtf8(reinterpret_cast<char*>(value))
                                                                     : QString();
}

// Falls back to a double, cut to its whole part, so 80.5 would give 80; `fallback` is returned
// when the property is absent or of another type.
int patternInt(FcPattern* p, const char* object, int fallback)
{
    int value = 0;
    if (FcPatternGetInteger(p, object, 0, &value) == FcResultMatch)
        return value;
    double d = 0;
    return FcPatternGetDouble(p, object, 0, &d) == FcResultMatch ? int(d) : fallback;
}

VTLFontFace faceFromPattern(FcPattern* p)
{
    VTLFontFace face;
    face.postScriptName = patternString(p, FC_POSTSCRIPT_NAME);
    // A pattern may hold several family names, for instance one per language. They keep
    // fontconfig's order, since the first one becomes family(), and a repeated name is kept once.
    for (int n = 0;; ++n) {
        const QString family = patternString(p, FC_FAMILY, n);
        if (family.isNull())
            break;
        if (!face.families.contains(family))
            face.families.append(family);
    }
    face.fullName = patternString(p, FC_FULLNAME);
    face.styleName = patternString(p, FC_STYLE);
    face.file = patternString(p, FC_FILE);
    face.index = patternInt(p, FC_INDEX, 0);
    face.weight = patternInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    face.slant = patternInt(p, FC_SLANT, FC_SLANT_ROMAN);
    face.width = patternInt(p, FC_WIDTH, FC_WIDTH_NORMAL);
    face.spacing = patternInt(p, FC_SPACING, FC_PROPORTIONAL);
    return face;
}

struct FaceDatabase
{
    std::mutex lock;
    // Starts true, so the first query builds the snapshot.
    std::atomic<bool> stale{true};
    QList<QSharedPointer<const VTLFontFace>> faces;
    QHash<QString, QSharedPointer<const VTLFontFace>> byPostScriptName;
    QHash<QString, QSharedPointer<const VTLFontFace>> byFullName;
};

// Counts the face snapshots made stale: substitutes chosen from an older font set are chosen again.
std::atomic<int> g_faceGeneration{0};

// fontconfig's sorted candidates looked at for a substitute (the list holds every face).
constexpr int kVTLFontSubstituteCandidates = 64;

FaceDatabase& database()
{
    static FaceDatabase db;
    return db;
}

// The caller holds db.lock. The empty pattern matches every font, and the object set names the
// properties copied into the result, so a property newly read in faceFromPattern must be added
// here too.
void rebuild(FaceDatabase& db)
{
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX,
                                            FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING, FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    QList<QSharedPointer<const VTLFontFace>> faces;
    QSet<QString> seen;
    for (int i = 0; set && i < set->nfont; ++i) {
        // FcPatternGetBool leaves this untouched when the property is missing, so such a font
        // counts as an outline font.
        FcBool outline = FcTrue;
        FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
        VTLFontFace face = faceFromPattern(set->fonts[i]);
        // File and index together identify a face: "a.ttc#0" and "a.ttc#1" are two faces of one
        // collection, while a second listing of "a.ttc#0" is dropped.
        const QString key = face.file + QLatin1Char('#') + QString::number(face.index);
        if (!outline || face.postScriptName.isEmpty() || face.families.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        faces.append(QSharedPointer<const VTLFontFace>::create(face));
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // A stable order: the same name always resolves to the same face, and to its sfnt file where
    // a Type 1 copy of the same face is installed too (only sfnt faces convert to WOFF).
    std::sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
        // False sorts before true, so with x.otf and x.pfb under one PostScript name the .otf
        // comes first, whatever their directories. The indexes below keep the first face they meet
        // for a name, which makes this order decide the lookup.
        const bool aType1 = VTLFontFileIsType1(a->file), bType1 = VTLFontFileIsType1(b->file);
        return std::tie(a->postScriptName, aType1, a->file, a->index) < std::tie(b->postScriptName, bType1, b->file, b->index);
    });
    db.faces = faces;
    db.byPostScriptName.clear();
    db.byFullName.clear();
    for (const auto& f : faces) {
        if (!db.byPostScriptName.contains(f->postScriptName))
            db.byPostScriptName.insert(f->postScriptName, f);
        if (!f->fullName.isEmpty() && !db.byFullName.contains(f->fullName))
            db.byFullName.insert(f->fullName, f);
    }
}

// Runs `f` with the lock held. The mutex is not recursive, so `f` must not call anything that
// queries the database again. The plain `auto` return type makes the result a copy, which may be
// used after the lock is released.
template <typename F>
auto withDatabase(F&& f)
{
    FaceDatabase& db = database();
    std::lock_guard guard(db.lock);
    // The flag is cleared before the rebuild, not after it: an invalidation that arrives while
    // fontconfig is being listed sets it again, and the next query rebuilds once more.
    if (db.stale.exchange(false))
        rebuild(db);
    return f(db);
}

} // namespace

QList<QSharedPointer<const VTLFontFace>> VTLFontAllFaces()
{
    return withDatabase([](FaceDatabase& db) { return db.faces; });
}

void VTLFontInvalidateFaceDatabase()
{
    // The flag is set before the counter moves. A thread that sees the new generation then also
    // finds the snapshot stale, so it cannot store a substitute chosen from old faces under the
    // new number.
    database().stale = true;
    ++g_faceGeneration;
}

bool VTLFontFileIsType1(const QString& file)
{
    // Goes by the extension alone, in either case ("Garamond.PFB" counts); the file is not opened.
    for (const char* extension : {".pfb", ".pfa", ".t1", ".pfm", ".afm"})
        if (file.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    return false;
}

int VTLFontFaceDatabaseGeneration()
{
    return g_faceGeneration.load();
}

QList<VTLFontFace> VTLFontFacesOfFile(const QString& path)
{
    QList<VTLFontFace> faces;
    const QByteArray file = path.toUtf8();
    int count = 0;
    // The face count is known only after the first query has filled it in, hence the separate test
    // for index 0. A collection of three faces is read at 0, 1 and 2; a failed query ends the loop
    // and keeps the faces read so far.
    for (int index = 0; index == 0 || index < count; ++index) {
        FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.constData()), unsigned(index), nullptr, &count);
        if (!p)
            break;
        faces.append(faceFromPattern(p));
        FcPatternDestroy(p);
    }
    return faces;
}

// Copies the face, so the font does not depend on the snapshot and the face need not be in it.
VTLFont::VTLFont(const VTLFontFace& face, double pointSize)
    : m_face(QSharedPointer<const VTLFontFace>::create(face)), m_size(pointSize)
{
}

VTLFont VTLFont::fontWithName(const QString& name, double pointSize)
{
    if (name.isEmpty())
        return {};
    const auto face = withDatabase([&](FaceDatabase& db) {
        // A PostScript name wins over an equal full name of another face.
        auto f = db.byPostScriptName.value(name);
        return f ? f : db.byFullName.value(name);
    });
    VTLFont font;
    if (face) {
        font.m_face = face;
        font.m_size = pointSize;
    }
    return font;
}

bool VTLFontEngineDrawsFace(const VTLFontFace& face)
{
    // Only sfnt faces convert to WOFF, so only they can be packaged for the reader.
    if (face.family().isEmpty() || VTLFontFileIsType1(face.file))
        return false;
    // The file is tried only when the family lookup fails.
    return VTLFontEngineFindsFamily(face) || VTLFontEngineDrawsFaceFromFile(face);
}

VTLFont VTLFont::fontWithNameOrSubstitute(const QString& name, double pointSize, const QString& family)
{
    if (const VTLFont font = fontWithName(name, pointSize))
        return font;
    // Matching asks fontconfig every time; text boxes ask for their face often. Kept per font set.
    static std::mutex cacheLock;
    static QHash<QString, QString> substitutes;  // name + family -> substitute's PostScript name
    static int cachedGeneration = -1;
    const int generation = g_faceGeneration.load();
    // The separator keeps pairs apart that would join to the same text, such as "AB" with "C" and
    // "A" with "BC".
    const QString cacheKey = name + QChar(0x1f) + family;
    {
        std::lock_guard guard(cacheLock);
        if (cachedGeneration != generation) {
            substitutes.clear();
            cachedGeneration = generation;
        }
        // A search that found nothing is cached as an empty name, for which fontWithName returns a
        // null font, so the costly matching is not repeated for it either.
        if (const auto found = substitutes.constFind(cacheKey); found != substitutes.constEnd())
            return fontWithName(*found, pointSize);
    }
    // "Garamond-BoldItalic" asks for family "Garamond" and style "BoldItalic". A dash in first
    // place does not split the name, and a family given by the caller replaces both parts, leaving
    // the style open.
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    const QString wantedFamily = !family.isEmpty() ? family : dash > 0 ? name.left(dash) : name;
    const QString wantedStyle = family.isEmpty() && dash > 0 ? name.mid(dash + 1) : QString();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wantedFamily.toUtf8().constData()));
    if (!wantedStyle.isEmpty())
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(wantedStyle.toUtf8().constData()));
    // FcFontSort expects a pattern that has been through both substitutions: the configuration's
    // rules first, then defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    // fontconfig's candidates in its order of preference: the first one that the editor, the
    // flow measurement and the export can all draw is the substitute, so that what is measured,
    // shown and packaged is one face.
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    QString substitute;
    QSet<QString> tried;
    for (int i = 0; sorted && i < sorted->nfont && i < kVTLFontSubstituteCandidates; ++i) {
        FcPattern* candidate = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[i]);
        FcChar8* postScript = nullptr;
        QString candidateName;
        if (candidate && FcPatternGetString(candidate, FC_POSTSCRIPT_NAME, 0, &postScript) == FcResultMatch)
            candidateName = QString::fromUtf8(reinterpret_cast<char*>(postScript));
        // The name was copied out above because its bytes belong to the candidate pattern.
        if (candidate)
            FcPatternDestroy(candidate);
        if (candidateName.isEmpty() || tried.contains(candidateName))
            continue;
        tried.insert(candidateName);
        const VTLFont face = fontWithName(candidateName, pointSize);
        if (face && VTLFontEngineDrawsFace(*face.face())) {
            substitute = candidateName;
            break;
        }
    }
    if (sorted)
        FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    {
        std::lock_guard guard(cacheLock);
        // Matching ran without the cache lock, so another thread may have seen a newer font set
        // meanwhile. The result is then still returned but not stored among the newer entries.
        if (cachedGeneration == generation) {
            if (substitutes.size() >= 256)
                substitutes.clear();
            substitutes.insert(cacheKey, substitute);
        }
    }
    return fontWithName(substitute, pointSize);
}

VTLFont VTLFont::fontWithDictionaryRepresentation(const QVariantMap& dictionary)
{
    if (!dictionary.contains(kVTLFontAdditionsFontNameKey) || !dictionary.contains(kVTLFontAdditionsFontSizeKey))
        return {};
    return fontWithName(dictionary.value(kVTLFontAdditionsFontNameKey).toString(),
                        dictionary.value(kVTLFontAdditionsFontSizeKey).toDouble());
}

bool VTLFont::operator==(const VTLFont& other) const
{
    if (isNull() || other.isNull())
        return isNull() == other.isNull();
    // Compares what identifies the face rather than the pointers, since each rebuild creates new
    // face objects for the same fonts.
    return m_size == other.m_size && m_face->file == other.m_face->file && m_face->index == other.m_face->index
        && m_face->postScriptName == other.m_face->postScriptName;
}

QString VTLFont::fontName() const { return m_face ? m_face->postScriptName : QString(); }
QString VTLFont::familyName() const { return m_face ? m_face->family() : QString(); }
QString VTLFont::displayName() const { return m_face ? (m_face->fullName.isEmpty() ? m_face->postScriptName : m_face->fullName) : QString(); }
QString VTLFont::styleName() const { return m_face ? m_face->styleName : QString(); }
QUrl VTLFont::fileURL() const { return m_face ? QUrl::fromLocalFile(m_face->file) : QUrl(); }
int VTLFont::faceIndex() const { return m_face ? m_face->index : 0; }

VTLFont VTLFont::withSize(double pointSize) const
{
    VTLFont font = *this;
    font.m_size = pointSize;
    return font;
}

QVariantMap VTLFont::dictionaryRepresentation() const
{
    if (isNull())
        return {};
    return {{kVTLFontAdditionsFontNameKey, fontName()}, {kVTLFontAdditionsFontSizeKey, m_size}};
}

QString VTLFont::cssStyleString() const { return VTLFontCSSStyleStringForFont(*this); }
QString VTLFont::cssStyleStringWithPostscriptName() const { return VTLFontCSSStyleStringForFontWithPostscriptName(*this); }
QString VTLFont::cssStyleStringWithRelativeSizeBasedOnSize(double baseSize) const
{
    return VTLFontCSSStyleStringForFontRelative(*this, baseSize);
}
QString VTLFont::cssStyleStringWithPostscriptNameWithRelativeSizeBasedOnSize(double baseSize) const
{
    return VTLFontCSSStyleStringForFontWithPostscriptNameRelative(*this, baseSize);
}

bool VTLFont::isBold() const
{
    return VTLFontManager::sharedFontManager().fontNamedHasTraits(fontName(), kVTLBoldFontMask);
}

bool VTLFont::isItalic() const
{
    return VTLFontManager::sharedFontManager().fontNamedHasTraits(fontName(), kVTLItalicFontMask);
}

QFont VTLFont::qFont() const
{
    QFont font;
    if (isNull())
        return font;
    font.setFamily(m_face->family());
    font.setStyleName(m_face->styleName);
    // QFont accepts only sizes above zero, so any other size is drawn at 12 points.
    font.setPointSizeF(m_size > 0 ? m_size : 12);
    return font;
}

QString VTLFontDictionaryRepresentationName(const QVariantMap& dictionary)
{
    return dictionary.value(kVTLFontAdditionsFontNameKey).toString();
}

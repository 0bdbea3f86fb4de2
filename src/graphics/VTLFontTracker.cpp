/*
 * Keeps the fonts used by a document's text boxes in two linked structures: a list sorted by hash,
 * and a map from box to the fonts in that list. Loading and bulk setting go through
 * installUnlocked, which rebuilds both; later additions and removals adjust both in place. The
 * methods ending in Unlocked expect the caller to hold m_lock, which is not recursive, so they
 * must not call the public methods that take it. Numbered removals let updateTrackedFonts
 * recognise results computed before a box was removed.
 */
#include "graphics/VTLFontTracker.h"

#include "foundation/VTLError.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLLocked.h"
#include "graphics/VTLFontLookup.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>

const QString kVTLFontTrackerFileName = QStringLiteral("fonts.json");

namespace {

const QString kClassName = QStringLiteral("VTLFontTracker");
const QString kClassKey = QStringLiteral("___objc_cls_name");
const QString kTrackedFontsKey = QStringLiteral("trackedFonts");

// The hash alone decides order and equality here, so two font objects with the same hash count as
// one font and get merged.
bool hashLess(const VTLTrackedFontPtr& a, const VTLTrackedFontPtr& b) { return a->fmtMd5Hash() < b->fmtMd5Hash(); }

struct Registry
{
    std::mutex lock;
    QHash<QString, VTLFontTrackerPtr> trackers;
};

Registry& registry()
{
    // Never deleted, so the registry stays usable while other statics are destroyed at exit. Its
    // strong pointers keep the trackers alive after their documents are gone.
    static Registry* r = new Registry;
    return *r;
}

} // namespace

VTLFontTrackerPtr VTLFontTracker::sharedTrackerForDocument(const std::shared_ptr<VTLFontTrackerDocument>& document)
{
    if (!document)
        return nullptr;
    Registry& r = registry();
    VTLFontTrackerPtr tracker;
    bool created = false;
    {
        std::lock_guard guard(r.lock);
        tracker = r.trackers.value(document->identifier());
        if (!tracker) {
            tracker = std::make_shared<VTLFontTracker>();
            r.trackers.insert(document->identifier(), tracker);
            created = true;
        }
    }
    // The document is called after the registry lock is released, so a document that asks for its
    // tracker from within setFontTracker does not deadlock.
    if (created) {
        document->setFontTracker(tracker);
        tracker->setDocument(document);
    }
    return tracker;
}

VTLFontTrackerPtr VTLFontTracker::fromStorageDictionary(const QJsonObject& dictionary)
{
    if (dictionary.value(kClassKey).toString() != kClassName)
        return nullptr;
    QList<VTLTrackedFontPtr> fonts;
    // Entries that do not read as a font are skipped, and a missing list gives an empty tracker
    // rather than null.
    for (const QJsonValue& value : dictionary.value(kTrackedFontsKey).toArray()) {
        if (VTLTrackedFontPtr font = VTLTrackedFont::fromStorageDictionary(value.toObject()))
            fonts.append(font);
    }
    auto tracker = std::make_shared<VTLFontTracker>();
    tracker->setTrackedFonts(fonts);
    return tracker;
}

QJsonObject VTLFontTracker::propertiesJSONDictionary() const
{
    QJsonArray fonts;
    std::lock_guard guard(m_lock);
    for (const VTLTrackedFontPtr& font : m_fonts)
        fonts.append(font->propertiesJSONDictionary());
    return {{kClassKey, kClassName}, {kTrackedFontsKey, fonts}};
}

bool VTLFontTracker::writeToFile(const QString& path, VTLError* error) const
{
    // The tracker's lock is held only while the dictionary is built, not during the disk write.
    const QByteArray json = QJsonDocument(propertiesJSONDictionary()).toJson(QJsonDocument::Compact);
    QSaveFile file(path);
    // A short write counts as a failure. Until commit succeeds the data sits in a temporary file,
    // so a failure leaves an existing file at the path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        VTLError::set(error, VTLError::fileSystemErrorGenericWriteErrorWithNSError(
                                 VTLError::errorWithDescription(kVTLPOSIXErrorDomain, 0, file.errorString()),
                                 QUrl::fromLocalFile(path)));
        return false;
    }
    return true;
}

VTLFontTrackerPtr VTLFontTracker::readFromFile(const QString& path, VTLError* error)
{
    QFile file(path);
    VTLFontTrackerPtr tracker;
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        // Malformed JSON yields an empty object, which lacks the class name, so it ends in null
        // and takes the same error path as a file that cannot be opened.
        tracker = fromStorageDictionary(document.object());
    }
    if (!tracker) {
        VTLError::set(error, VTLError::fileSystemErrorGenericReadErrorWithNSError(
                                 VTLError::errorWithDescription(kVTLPOSIXErrorDomain, 0, file.errorString()),
                                 QUrl::fromLocalFile(path)));
    }
    return tracker;
}

void VTLFontTracker::setTrackedFonts(const QList<VTLTrackedFontPtr>& fonts)
{
    std::lock_guard guard(m_lock);
    installUnlocked(fonts);
}

// The caller holds m_lock. The list is taken by value because it is filtered and sorted here, but
// the fonts are shared objects: the ones kept are the caller's own.
void VTLFontTracker::installUnlocked(QList<VTLTrackedFontPtr> fonts)
{
    fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [](const VTLTrackedFontPtr& f) { return !f || f->isUnreferenced(); }),
                fonts.end());
    // A stable sort puts equal hashes side by side in the given order, so the first one given
    // survives. With A (hash 5, box x), B (hash 5, box y) and C (hash 3), the result is C, then A
    // with boxes x and y.
    std::stable_sort(fonts.begin(), fonts.end(), hashLess);
    QList<VTLTrackedFontPtr> kept;
    for (const VTLTrackedFontPtr& font : fonts) {
        if (!kept.isEmpty() && kept.last()->fmtMd5Hash() == font->fmtMd5Hash())
            kept.last()->addAffectedBoxIdentifiersFromTrackedFont(*font);
        else
            kept.append(font);
    }
    m_fonts = kept;
    m_fontsByBox.clear();
    m_fontsByBox.reserve(100);
    // The map is filled after merging, so it points at the surviving fonts under the boxes they
    // took over.
    for (const VTLTrackedFontPtr& font : std::as_const(m_fonts))
        enterInBoxMap(font);
}

void VTLFontTracker::enterInBoxMap(const VTLTrackedFontPtr& font)
{
    for (const QString& box : font->affectedBoxIdentifiers()) {
        QList<VTLTrackedFontPtr>& list = m_fontsByBox[box];
        // The order is that of the shared pointers, not of the hashes; the search finds the
        // insertion place and keeps a font from being entered twice for a box.
        const auto at = std::lower_bound(list.begin(), list.end(), font);
        if (at == list.end() || *at != font)
            list.insert(at, font);
    }
}

QList<VTLTrackedFontPtr> VTLFontTracker::allTrackedFonts() const
{
    std::lock_guard guard(m_lock);
    QList<VTLTrackedFontPtr> copies;
    copies.reserve(m_fonts.size());
    // Box sets of tracked fonts change under the lock, so handing out the originals would let
    // readers see them change outside it.
    for (const VTLTrackedFontPtr& font : m_fonts)
        copies.append(font->copy());
    return copies;
}

QHash<QString, QStringList> VTLFontTracker::trackedFontsByAffectedBoxIdentifiers() const
{
    std::lock_guard guard(m_lock);
    QHash<QString, QStringList> result;
    for (auto it = m_fontsByBox.constBegin(); it != m_fontsByBox.constEnd(); ++it) {
        for (const VTLTrackedFontPtr& font : it.value())
            result[it.key()].append(font->postscriptName().isEmpty() ? font->fontName() : font->postscriptName());
    }
    return result;
}

void VTLFontTracker::addTrackedFont(const VTLTrackedFontPtr& font)
{
    std::lock_guard guard(m_lock);
    addUnlocked(font);
}

void VTLFontTracker::addTrackedFonts(const QList<VTLTrackedFontPtr>& fonts)
{
    std::lock_guard guard(m_lock);
    for (const VTLTrackedFontPtr& font : fonts)
        addUnlocked(font);
}

// The caller holds m_lock. A font whose hash is new goes into the list as the caller's own object,
// so changing its boxes afterwards from outside would bypass the lock and the box map.
void VTLFontTracker::addUnlocked(const VTLTrackedFontPtr& font)
{
    if (!font || font->isUnreferenced())
        return;
    // upper_bound lands just past an equal hash, so the element before it is the one to check. In
    // 3, 5, 9 a new 5 lands at 9 and merges into the 5 before it; a 7 also lands at 9, finds 5
    // before it, and is inserted between them.
    const auto at = std::upper_bound(m_fonts.begin(), m_fonts.end(), font, hashLess);
    VTLTrackedFontPtr tracked = font;
    if (at != m_fonts.begin() && (*(at - 1))->fmtMd5Hash() == font->fmtMd5Hash()) {
        tracked = *(at - 1);
        tracked->addAffectedBoxIdentifiersFromTrackedFont(*font);
    } else {
        m_fonts.insert(at, font);
    }
    // The map refers to the font of the list, which may be an earlier font of the same hash.
    for (const QString& box : font->affectedBoxIdentifiers()) {
        QList<VTLTrackedFontPtr>& list = m_fontsByBox[box];
        const auto pos = std::lower_bound(list.begin(), list.end(), tracked);
        if (pos == list.end() || *pos != tracked)
            list.insert(pos, tracked);
    }
}

void VTLFontTracker::removeTrackedFontsForAffectedBoxIdentifier(const QString& boxIdentifier)
{
    if (boxIdentifier.isNull())
        return;
    std::lock_guard guard(m_lock);
    removeBoxUnlocked(boxIdentifier);
    // Recorded even when the box had no fonts, since an update computed earlier may still arrive
    // with some. The count is raised first, so the first removal gets number 1.
    m_removedAt.insert(boxIdentifier, ++m_removals);
}

void VTLFontTracker::removeTrackedFontsForAffectedBoxIdentifiers(const QStringList& boxIdentifiers)
{
    std::lock_guard guard(m_lock);
    for (const QString& box : boxIdentifiers) {
        if (!box.isNull()) {
            removeBoxUnlocked(box);
            m_removedAt.insert(box, ++m_removals);
        }
    }
}

// Read this before reading the text that the fonts are computed from, then pass it to
// updateTrackedFonts; a mark read later would hide removals that happened in between.
quint64 VTLFontTracker::removalMark() const
{
    return VTLLockedRead(m_lock, m_removals);
}

void VTLFontTracker::removeBoxUnlocked(const QString& boxIdentifier)
{
    // take drops the map entry and gives the loop its own list. A font left without boxes can have
    // no other map entry, so erasing it from m_fonts leaves none behind.
    const QList<VTLTrackedFontPtr> fonts = m_fontsByBox.take(boxIdentifier);
    for (const VTLTrackedFontPtr& font : fonts) {
        font->removeAffectedBoxIdentifier(boxIdentifier);
        if (!font->isUnreferenced())
            continue;
        // The hash narrows the search, then the pointer comparison picks out this very object.
        auto range = std::equal_range(m_fonts.begin(), m_fonts.end(), font, hashLess);
        const auto it = std::find(range.first, range.second, font);
        if (it != range.second)
            m_fonts.erase(it);
    }
}

// Only boxes named in boxIdentifiers are checked against removals, so the caller must list the
// boxes that its fonts name. The default mark is the largest value, which no removal exceeds, so
// no box is left out.
void VTLFontTracker::updateTrackedFonts(const QList<VTLTrackedFontPtr>& fonts, const QStringList& boxIdentifiers, quint64 takenAt)
{
    std::lock_guard guard(m_lock);
    QStringList gone;
    for (const QString& box : boxIdentifiers) {
        if (box.isNull())
            continue;
        // With a mark of 4, a box whose last removal is number 5 is gone, while one removed as
        // number 4 was already removed when the fonts were computed and is accepted again.
        if (const auto removed = m_removedAt.constFind(box); removed != m_removedAt.cend() && *removed > takenAt) {
            gone.append(box);
            continue;
        }
        m_removedAt.remove(box);
        removeBoxUnlocked(box);
    }
    for (const VTLTrackedFontPtr& font : fonts) {
        if (gone.isEmpty() || !font) {
            addUnlocked(font);
            continue;
        }
        // The gone boxes are taken off a copy, so the caller's font stays unchanged; a copy left
        // without boxes is dropped by addUnlocked.
        const VTLTrackedFontPtr kept = font->copy();
        for (const QString& box : std::as_const(gone))
            kept->removeAffectedBoxIdentifier(box);
        addUnlocked(kept);
    }
}

void VTLFontTracker::checkFontsAvailabilityWithFontAssets(const QStringList& fontAssetGlobalIdentifiers,
                                                          VTLErrorCollection* errorCollection) const
{
    if (!errorCollection)
        return;
    // Works on copies, so the tracker's lock is not held while the font manager is asked.
    for (const VTLTrackedFontPtr& font : allTrackedFonts()) {
        if (font->isAvailableThroughFontManager())
            continue;
        const QString name = VTLFontHumanReadableNameForNameAndTraits(font->fontName(), font->fontTraits());
        if (!name.isEmpty() && !fontAssetGlobalIdentifiers.contains(font->fontName()))
            errorCollection->addError(VTLError::documentLoadingFontNotFoundErrorForFontName(name));
    }
}

VTLFont VTLFontTracker::findFontWithAttributes(const QVariantMap& attributes) const
{
    // Does not consult the tracked fonts, so it needs no lock.
    return VTLFontFindFontForContentTextAttributes(attributes);
}

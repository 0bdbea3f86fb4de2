// VTLFontTracker: the distinct fonts that the text boxes of one project use, each with the boxes
// using it. Stored in the package as "fonts.json" ({"___objc_cls_name": "VTLFontTracker",
// "trackedFonts": [...]}); brought up to date by the text boxes whenever the text of a chain
// changes (any thread); checked against the installed fonts and the project's font assets when a
// project is read; the HTML export writes one web font per tracked font.
//
// Invariants: the list is sorted by hash ascending, holds one font per hash and no font without
// boxes; the box map refers only to fonts of the list. Every read and every change of the list and
// the map takes the tracker's one lock, so a reader never sees a change half done; readers get
// copies of the fonts.
//
// The tracker knows its document only through VTLFontTrackerDocument, a small interface the
// project document implements.
#pragma once

#include "graphics/VTLTrackedFont.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <limits>
#include <memory>
#include <mutex>

class VTLError;
class VTLErrorCollection;
class VTLFontTracker;
using VTLFontTrackerPtr = std::shared_ptr<VTLFontTracker>;

// What the tracker needs of its document.
class VTLFontTrackerDocument
{
public:
    virtual ~VTLFontTrackerDocument() = default;
    virtual QString identifier() const = 0;
    virtual void setFontTracker(const VTLFontTrackerPtr& tracker) = 0;
};

extern const QString kVTLFontTrackerFileName;  // "fonts.json"

class VTLFontTracker
{
public:
    // The document's tracker: one per document identifier for the life of the process; made,
    // set as the document's tracker and given the document on the first request.
    static VTLFontTrackerPtr sharedTrackerForDocument(const std::shared_ptr<VTLFontTrackerDocument>& document);

    VTLFontTracker() = default;
    virtual ~VTLFontTracker() = default;
    // Null for a dictionary of another class.
    static VTLFontTrackerPtr fromStorageDictionary(const QJsonObject& dictionary);
    QJsonObject propertiesJSONDictionary() const;
    // "fonts.json" of a package: written aside and swapped in; read back (null and `error` when
    // the file cannot be read or holds no tracker).
    bool writeToFile(const QString& path, VTLError* error = nullptr) const;
    static VTLFontTrackerPtr readFromFile(const QString& path, VTLError* error = nullptr);

    // Normalises and installs a list: fonts without boxes dropped, equal hashes merged.
    void setTrackedFonts(const QList<VTLTrackedFontPtr>& fonts);
    // Copies of the tracked fonts, in hash order.
    QList<VTLTrackedFontPtr> allTrackedFonts() const;
    QList<VTLTrackedFontPtr> trackedFonts() const { return allTrackedFonts(); }
    // Box identifier -> the PostScript or font names of its fonts (for diagnostics).
    QHash<QString, QStringList> trackedFontsByAffectedBoxIdentifiers() const;

    void addTrackedFont(const VTLTrackedFontPtr& font);
    void addTrackedFonts(const QList<VTLTrackedFontPtr>& fonts);
    void removeTrackedFontsForAffectedBoxIdentifier(const QString& boxIdentifier);
    void removeTrackedFontsForAffectedBoxIdentifiers(const QStringList& boxIdentifiers);
    // Forgets the boxes, then merges the fonts, as one change. `takenAt` is the removal mark when
    // the fonts were computed: a box whose fonts were removed after it (a deleted box, whose chain
    // was read before its deletion) is left out, so fonts.json names no box that is gone.
    void updateTrackedFonts(const QList<VTLTrackedFontPtr>& fonts, const QStringList& boxIdentifiers,
                            quint64 takenAt = std::numeric_limits<quint64>::max());
    // Counts the removals of boxes (removeTrackedFontsForAffectedBoxIdentifier...).
    quint64 removalMark() const;

    // Adds a missing-font loading error for every tracked font that the font manager does not
    // offer and whose font name is not the global identifier of one of the project's font assets.
    void checkFontsAvailabilityWithFontAssets(const QStringList& fontAssetGlobalIdentifiers,
                                              VTLErrorCollection* errorCollection) const;
    VTLFont findFontWithAttributes(const QVariantMap& attributes) const;

    std::shared_ptr<VTLFontTrackerDocument> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<VTLFontTrackerDocument>& document) { m_document = document; }

private:
    void installUnlocked(QList<VTLTrackedFontPtr> fonts);
    void addUnlocked(const VTLTrackedFontPtr& font);
    void removeBoxUnlocked(const QString& boxIdentifier);
    void enterInBoxMap(const VTLTrackedFontPtr& font);

    mutable std::mutex m_lock;
    QList<VTLTrackedFontPtr> m_fonts;
    QHash<QString, QList<VTLTrackedFontPtr>> m_fontsByBox;  // each list ordered by identity
    quint64 m_removals = 0;
    QHash<QString, quint64> m_removedAt;  // box -> the removal mark of its last removal
    std::weak_ptr<VTLFontTrackerDocument> m_document;
};

// VTLContentTextFormat: one formatting run. It gives a set of attributes (VTLContentTextFormatKeys.h)
// to the half-open range [startIdx, endIdx) of a text's UTF-16 indexes. A run that carries
// "paragraph-wrapped" is a paragraph; zero-length runs are kept only for forced line breaks and
// hyphens. Runs live in a VTLContentTextFormatList (never in the model manager, no children).
//
// Runs are made by the thousand while text is parsed and edited: createFast() gives a run a new
// identifier and the current model version and nothing else (no storage defaults are merged).
// Stored form: "startIdx", "endIdx", "formatAttributes" (plus the model object's identifier and
// version); colours inside the attributes are written as CSS strings by the shared colour writer
// and every value under a key path ending in "fColor" is read back as a colour.
//
// The attribute dictionary is replaced as a whole, never changed in place behind the run's back.
// Runs have no lock of their own: the list's lock guards them.
#pragma once

#include "model/VTLModelChangeTracking.h"
#include "model/VTLTreeModelObject.h"
#include "text/VTLContentTextFormatAttributes.h"

#include <QVarLengthArray>
#include <QVariantMap>

extern const QString kVTLContentTextFormatStartIndexKey;  // "startIdx"
extern const QString kVTLContentTextFormatEndIndexKey;    // "endIdx"
extern const QString kVTLContentTextFormatAttributesKey;  // "formatAttributes"

class VTLContentTextFormat : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLContentTextFormat(const VTLKeyValueClass& cls = staticClass());

    // initFast: a new identifier, the current model version, start and end 0, no attributes.
    static VTLContentTextFormatPtr createFast();
    static VTLContentTextFormatPtr createFast(quint64 start, quint64 end, const QVariantMap& attributes);
    // copyWithZone: a fast-made run (new identifier) with the same range and attributes.
    VTLContentTextFormatPtr copy() const;

    quint64 startIdx() const { return m_start; }
    quint64 endIdx() const { return m_end; }
    void setStartIdx(quint64 start) { m_start = start; }
    void setEndIdx(quint64 end) { m_end = end; }
    quint64 length() const { return m_end > m_start ? m_end - m_start : 0; }
    bool isValid() const { return m_start <= m_end; }
    const QVariantMap& formatAttributes() const { return m_attributes; }
    void setFormatAttributes(const QVariantMap& attributes);

    bool automaticallyCreatesChildrenStore() const override { return false; }
    bool shouldRegisterWithModelManager(const VTLModelManager&) const override { return false; }
    QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                         const VTLKeyInfo* declared) const override;

    // Identity: same class (or subclass), range and attributes; the identifier takes no part.
    bool isEqual(const VTLContentTextFormat& other) const;
    size_t hash() const;
    QString description() const;
    QString fullHumanReadableDescription() const;

    // Kinds.
    const QString& blockIdentifier() const { return m_blockIdentifier; }  // "paragraph-wrapped", or null
    bool formatIsBlockElement() const { return !m_blockIdentifier.isNull(); }
    bool formatIsEmptyBlockElement() const { return m_emptyBlock; }
    bool formatAllowsZeroLength() const { return m_allowsZeroLength; }
    bool formatIsContiguousBlockElementWithSuccessorFormat(const VTLContentTextFormat& next) const;
    uint32_t representedFontTraits() const;
    uint32_t representedFontTraitsMask() const;

    // Combining two runs.
    bool canMergeWithFormat(const VTLContentTextFormat& other) const;
    // The other run's values win; a missing face that can now be found replaces the mark.
    void mergeWithFormat(const VTLContentTextFormat& other);
    // Number of keys removed (0 when `covering` does not span this run).
    int removeFormatAttributesRedundantWithFormat(const VTLContentTextFormat& covering);
    // Whether that would remove any key (asked of every run a collapse's base covers; most keep all).
    bool hasFormatAttributesRedundantWithFormat(const VTLContentTextFormat& covering) const;

    // Per attribute, in the dictionary's order: the hash of key and value, so that runs are told
    // apart without comparing values (equal key and value give equal hashes).
    const QVarLengthArray<size_t, 4>& attributeHashes() const { return m_attributeHashes; }
    // The key and value of attribute `a` in that order, read without walking the dictionary (its
    // nodes are the cache misses of a collapse); valid until the attributes change.
    const QString& attributeKeyAt(int a) const { return *m_attributeNodes[a].first; }
    const QVariant& attributeValueAt(int a) const { return *m_attributeNodes[a].second; }
    // Attribute equality (VTLContentTextFormatAttributesEqual), told apart by the hashes first.
    bool hasAttributesEqualTo(const VTLContentTextFormat& other) const;
    // Whether the face flags "fTempFontFaceUnrelatedToBox" / "fTempFontInheritsBoxTraits" are set.
    bool hasFontFaceFlags() const { return m_fontFaceFlags; }
    // Null for a null other run.
    VTLContentTextFormatPtr differenceFormatFromFormat(const VTLContentTextFormatPtr& other) const;

private:
    // The kinds are read for every pair of runs a collapse compares; they are found once per
    // dictionary (every assignment of m_attributes goes through here).
    void attributesChanged();

    quint64 m_start = 0;
    quint64 m_end = 0;
    QVariantMap m_attributes;
    QString m_blockIdentifier;
    bool m_emptyBlock = false;
    bool m_allowsZeroLength = false;
    bool m_fixedLineBreak = false;
    bool m_fontFaceFlags = false;
    QVarLengthArray<size_t, 4> m_attributeHashes;
    // Into m_attributes' nodes; const access never detaches it and every change goes through
    // attributesChanged().
    QVarLengthArray<std::pair<const QString*, const QVariant*>, 4> m_attributeNodes;
};

inline bool operator==(const VTLContentTextFormat& a, const VTLContentTextFormat& b) { return a.isEqual(b); }

// The face name of a font the platform can give for `name` (looked up at size 12 in fontconfig's
// face snapshot); null when there is none.
QString VTLContentTextFormatAvailableFontName(const QString& name);

// "id-" and a random version-4 UUID in upper case, as model identifiers are, without a system call.
QString VTLContentTextFormatFastRandomIdentifier();
// A paragraph's identifier made the same way: the UUID alone, as paragraphs' identifiers are.
QString VTLContentTextFormatFastParagraphIdentifier();

// A new model object of the text's light classes (runs, format lists) made as init makes it, with
// a fast random identifier: setting its first values is no change of any stored form (the model
// version's slot reports its write, which would count as a change no file can be told for).
template <class T>
std::shared_ptr<T> VTLContentTextFormatMakeFast()
{
    VTLModelStoredFormReadScope reading;
    auto object = std::make_shared<T>();
    object->setIdentifier(VTLContentTextFormatFastRandomIdentifier());
    static const int versionSlot = T::staticClass().slotIndex(kVTLModelObjectModelVersionKey);
    static const QVariant version = object->currentExpectedModelVersion();
    if (versionSlot >= 0)
        object->setSlot(versionSlot, version);
    else
        object->setModelVersion(version.toString());
    return object;
}

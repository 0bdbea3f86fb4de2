// VTLHighlightedText: what one part of the application asks the page editor to highlight: ranges
// of a text asset's text, and the type of the highlighter (the styles panel uses
// "text-highlight-styles") so that each highlighter clears only its own. The project document
// keeps one under "highlightedText" (model/VTLMagazineDocument.h); the editor observes that key.
// The fields are read and written atomically (each under the value's lock).
#pragma once

#include "platform/VTLKeyValue.h"

#include <QList>
#include <mutex>

extern const QString kVTLHighlightedTextTextAssetKey;   // "textAsset"
extern const QString kVTLHighlightedTextTextRangesKey;  // "textRanges"

class VTLHighlightedText : public VTLKeyValueObject
{
public:
    using Ptr = std::shared_ptr<VTLHighlightedText>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLHighlightedText(const VTLKeyValueClass& cls = staticClass());

    static Ptr highlightedTextForAsset(const VTLKeyValueObjectPtr& textAsset, const QList<VTLRange>& textRanges,
                                       const QString& typeIdentifier);

    VTLKeyValueObjectPtr textAsset() const;
    void setTextAsset(const VTLKeyValueObjectPtr& asset);
    QList<VTLRange> textRanges() const;
    void setTextRanges(const QList<VTLRange>& ranges);
    QString typeIdentifier() const;
    void setTypeIdentifier(const QString& typeIdentifier);

    // The same asset object and equal ranges; the type does not count.
    bool isEqual(const VTLHighlightedText& other) const;
    friend bool operator==(const VTLHighlightedText& a, const VTLHighlightedText& b) { return a.isEqual(b); }
    size_t hash() const;

private:
    mutable std::mutex m_lock;
    VTLKeyValueObjectPtr m_textAsset;
    QList<VTLRange> m_textRanges;
    QString m_typeIdentifier;
};

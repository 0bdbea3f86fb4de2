// The placeholder text asset of template packs: it stores only the index of its first word
// ("loremIdx") and regenerates a text of 8,192 characters from it, so the same stored index always
// gives the same words. It writes and reads no files.
#pragma once

#include "assets/VTLTextAsset.h"

extern const QString kVTLLoremIpsumTextAssetIndexKey;  // "loremIdx"

class VTLLoremIpsumTextAsset : public VTLTextAsset
{
public:
    static constexpr qint64 kTextLength = 8192;

    static const VTLKeyValueClass& staticClass();
    explicit VTLLoremIpsumTextAsset(const VTLKeyValueClass& cls = staticClass());

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    qint64 loremIndex() const { return value(kVTLLoremIpsumTextAssetIndexKey).toLongLong(); }

    bool loadAssetSpecificDataFromDocumentBaseURL(const QUrl&, VTLError*) override { return true; }
    bool storeAssetSpecificDataAtDocumentBaseURL(const QUrl&, VTLError*) override { return true; }
    bool deleteAssetSpecificDataFromDocumentBaseURL(const QUrl&, VTLError*) override { return true; }
    QHash<QString, QByteArray> assetSpecificFiles() const override { return {}; }
    QHash<QString, QUrl> associatedFileURLsForKeys() const override { return {}; }
};

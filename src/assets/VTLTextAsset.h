// VTLTextAsset: one text of the project, its plain text (`textContent`) and its formatting (a
// VTLContentTextFormatList). All text boxes of a chain show ranges of one text asset. The content
// stays out of "assets.json": "text-content.txt" (UTF-8, nothing else) and "format-list.json" (the
// list's stored form) in the folder named by the identifier inside "assets/text/", written when
// the document is saved and read right after the package's JSON files.
//
// Loading repairs: a missing or damaged file gives the default text or a default list and a
// damaged-asset error. A text file that is not valid UTF-8 is shown decoded leniently, and its bytes
// are written back unchanged until the text is edited, so the user's file is never replaced by a
// guess. Main thread only, like all model mutation.
#pragma once

#include "assets/VTLAsset.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLPersistenceManager.h"
#include "text/VTLContentTextAsset.h"

#include <QJsonObject>
#include <optional>

class VTLTextAsset;
using VTLTextAssetPtr = std::shared_ptr<VTLTextAsset>;

extern const QString kVTLAssetTextContentKey;           // "textContent"
extern const QString kVTLTextAssetTextContentFileName;  // "text-content.txt"
extern const QString kVTLTextAssetFormatListFileName;   // "format-list.json"

class VTLTextAsset : public VTLAsset, public VTLContentTextAsset, public VTLChangeActionTextAsset
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTextAsset(const VTLKeyValueClass& cls = staticClass());

    // One new text asset with the localized default text, copy-on-write and internal-only.
    static QList<VTLAssetPtr> defaultAssets();
    // Eight placeholder text assets for a template pack, else `defaultAssets`.
    static QList<VTLAssetPtr> defaultAssetsForDocumentClass(const QString& documentClassName);
    // The localized "text asset default string".
    static QString defaultString();
    // Equal apart from identifiers (of the asset, the list and the list's runs).
    static bool serializedTextAssetIsEqualToSerializedTextAsset(const QJsonObject& a, const QJsonObject& b);
    static VTLModelObjectPtr modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type);

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Text Asset"); }
    quint64 assetType() const override { return VTLAssetTypeText; }

    // ---- Text ----
    QString textContent() const override { return m_text; }
    qint64 textLength() const override { return m_textLength; }
    VTLContentTextFormatListPtr textFormatList() const override { return m_formatList; }
    // A different string object sets the text and its length.
    void setTextContent(const QString& text);
    void setTextFormatList(const VTLContentTextFormatListPtr& list);
    bool hasTextContent() const { return !m_text.isNull(); }
    void setTextAndFormatsFromTextAsset(const VTLModelObject& other) override;
    // The font faces the formats name, with the traits each is used with (the stored list's when
    // the text has not been read).
    QHash<QString, quint64> usedFontFaces() const;
    QString abbreviation() const { return abbreviationWithLength(15); }
    // The stored format list read from the package (not kept), or nullptr.
    VTLContentTextFormatListPtr storedFormatList() const;
    QString abbreviationWithLength(qint64 length) const;

    // ---- HTML rendering (VTLTextAssetHTML.cpp): what thumbnails, Quick Look items and box
    // previews show. The template file (UTF-8) gets "%%TEXTASSETNAME%%" (the escaped title),
    // "%%TEXTASSETCONTENT%%" (the HTML of the first `maxTextLength` characters, through the
    // format list, with {"paragraphBaseStyleAttribute": baseAttributes} when those are given) and
    // "%%TEXTMAINCSS%%" (the path of the bundled "vantolo.css"). A null string for an empty URL
    // or a template that cannot be read (none larger than 4 MB is read).
    static constexpr qint64 kHTMLRenderingDefaultMaxTextLength = 16384;
    QString HTMLStringByRenderingIntoHTMLTemplateAtURL(const QUrl& templateURL,
                                                       qint64 maxTextLength = kHTMLRenderingDefaultMaxTextLength,
                                                       const QVariantMap& baseAttributes = {}) const;
    // The same for any text (one that is no asset of the library, too): its content, list and title.
    static QString HTMLStringByRenderingTextIntoHTMLTemplateAtURL(const QString& text, const VTLContentTextFormatListPtr& formatList,
                                                                  const QString& title, const QUrl& templateURL,
                                                                  qint64 maxTextLength = kHTMLRenderingDefaultMaxTextLength,
                                                                  const QVariantMap& baseAttributes = {});

    // ---- Asset ----
    bool isDefaultAsset() const override { return VTLAsset::isDefaultAsset(); }
    void addAssignedIdentifierPath(const VTLModelObjectPath& path) override { VTLAsset::addAssignedIdentifierPath(path); }
    void removeAssignedIdentifierPath(const VTLModelObjectPath& path) override { VTLAsset::removeAssignedIdentifierPath(path); }
    void setCopyOnWrite(bool copyOnWrite) override { VTLAsset::setCopyOnWrite(copyOnWrite); }
    void setDeleteWhenUnreferenced(bool flag) override { VTLAsset::setDeleteWhenUnreferenced(flag); }
    bool updatingValueAtKeyPathReturnsDifferentAsset(const QString& keyPath) const override
    {
        return VTLAsset::updatingValueAtKeyPathReturnsDifferentAsset(keyPath);
    }
    VTLModelObjectPtr assetByUpdatingValue(const QVariant& value, const QString& keyPath) override
    {
        return VTLAsset::assetByUpdatingValue(value, keyPath);
    }
    bool valueIsEqualToCurrentValue(const QVariant& value, const QString& keyPath) const override;
    bool isEquivalentToAsset(const VTLAssetPtr& asset) const override;
    bool areResourcesAvailable() const override { return !m_text.isNull() && m_formatList; }
    bool copyOnWriteSetsInternalOnlyFlag() const override { return true; }
    bool copyOnWriteSetsDeleteWhenUnreferencedFlag() const override { return true; }
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    QJsonObject propertyListForPasteboardType(const QString& type) const override;
    VTLDeferredJsonObject deferredPropertyListForPasteboardType(const QString& type) const override;
    QHash<QString, QUrl> associatedFileURLsForKeys() const override;
    void checkConsistencyWithErrorCollection(VTLErrorCollection& errors, VTLAssetCollectionConsistencyCheckContext& context) override;

    // ---- Files ----
    bool loadAssetSpecificDataFromDocumentBaseURL(const QUrl& base, VTLError* error) override;
    bool storeAssetSpecificDataAtDocumentBaseURL(const QUrl& base, VTLError* error) override;
    bool deleteAssetSpecificDataFromDocumentBaseURL(const QUrl& base, VTLError* error) override;
    // The two files' bytes as a save writes them (an empty map for a placeholder text asset).
    virtual QHash<QString, QByteArray> assetSpecificFiles() const;
    // The data folder: the identifier below `base`, else below the working copy's "assets/text/";
    // empty when the identifier is not a safe name or there is no folder.
    QUrl dataFolderURL(const QUrl& base) const;

    // ---- What the files hold (saves serialise and write only changed texts) ----
    // The state of the two files' content: changes of the text, of which list is set, and of that
    // list's runs (the list counts its own edits). Equal states mean equal bytes.
    struct FilesState
    {
        quint64 changes = 0;
        quint64 listChanges = 0;
        bool operator==(const FilesState& other) const { return changes == other.changes && listChanges == other.listChanges; }
    };
    FilesState filesState() const;
    // A save that succeeded (or the read of a package) left this state in the package at
    // `packagePath` and in the working copy's files, which then had these identities.
    struct SavedFiles
    {
        FilesState state;
        QString packagePath;
        VTLPersistenceManager::FileIdentity text;
        VTLPersistenceManager::FileIdentity formatList;
    };
    const std::optional<SavedFiles>& savedFiles() const { return m_savedFiles; }
    void setSavedFiles(const std::optional<SavedFiles>& saved) { m_savedFiles = saved; }
    // YES when the last load read both files as they stand: nothing repaired, migrated or refreshed.
    bool loadedFilesAsStored() const { return m_loadedAsStored; }
    // The loading error of a file of the last load that was over the bounds every package file
    // gets (size, objects, list entries), naming it; null when none was. Such a package is never
    // saved over: its file stays as it is.
    const VTLError& filesOverBoundsError() const { return m_overBoundsError; }

private:
    // A stored file of the text's folder in the package (bounded, no links followed), or a null array.
    QByteArray storedFileBytes(const QString& name) const;
    QString m_text;
    qint64 m_textLength = 0;
    VTLContentTextFormatListPtr m_formatList;
    // The bytes of a text file that was not valid UTF-8, written back while the text is the one
    // decoded from them.
    QByteArray m_undecodableTextBytes;
    QString m_textDecodedFromUndecodableBytes;
    quint64 m_filesChanges = 0;
    std::optional<SavedFiles> m_savedFiles;
    bool m_loadedAsStored = false;
    VTLError m_overBoundsError;
};

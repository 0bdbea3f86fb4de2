/*
 * Holds a text and its list of format runs as an asset whose content lives in two files of its own
 * folder in the package. Loading reads both files within limits, reports damage and fills what is
 * absent with defaults; storing writes back whatever is in memory. Until a text is set or loaded,
 * a null text and a null list mean that nothing has been read, and font queries and pasteboard
 * copies then turn to the stored files. The setters count changes, so that filesState can show
 * whether the files need writing.
 */
#include "assets/VTLTextAsset.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLLoremIpsumTextAsset.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontLookup.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLModelChangeTracking.h"
#include "model/VTLPersistenceManager.h"
#include "model/VTLStoredValue.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextStyle.h"
#include "text/VTLTextFontAsset.h"

#include <QTextCodec>

const QString kVTLAssetTextContentKey = QStringLiteral("textContent");
// Both names are part of the package format: under another name the content of existing packages
// would not be found, and loading would put defaults in its place.
const QString kVTLTextAssetTextContentFileName = QStringLiteral("text-content.txt");
const QString kVTLTextAssetFormatListFileName = QStringLiteral("format-list.json");

namespace {

const QString kTextAssetLengthKey = QStringLiteral("textLength");
const QString kAssetsStringTable = QStringLiteral("AssetsLocalizable");
// A text file larger than a page's file is not read (time and memory stay bounded for any package).
constexpr int64_t kTextAssetMaximumFileSize = kVTLPersistenceMaximumSubtreeFileSize;

// The file's path in the package, as loading errors name it.
QString textAssetShownPath(const QString& identifier, const QString& name)
{
    QString folder = VTLDocumentPathPartialForDirectoryType(VTLDocumentDirectoryTypeTextAssets);
    // Trailing slashes go first, so that the join below puts exactly one between the parts:
    // "a/b//" becomes "a/b".
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + identifier + QLatin1Char('/') + name;
}

VTLError textAssetFileTooLargeError(const QString& identifier, const QString& name)
{
    // The shift by 20 turns bytes into whole megabytes for the message, so a limit of 67108864
    // would be shown as 64.
    return VTLPersistenceDamagedFileError(textAssetShownPath(identifier, name),
                                          QStringLiteral("it is larger than the %1 MB a file of its kind may hold")
                                              .arg(kTextAssetMaximumFileSize >> 20));
}

// The format list of a file's bytes, or nullptr: not a list (`overBounds` untouched), or over the
// bounds of every package file (`overBounds` set; found on the parsed text, before any object).
VTLContentTextFormatListPtr textAssetFormatListFromBytes(const QByteArray& bytes, const QString& identifier, VTLError* overBounds)
{
    const VTLStoredDocument document(bytes);
    const VTLStoredValue root = document.root();
    // Bytes that do not parse are logged; a file that parses to something other than an object,
    // such as an array, gives nullptr without a log line.
    if (!root.isObject()) {
        if (!document.isValid())
            qWarning().noquote() << QStringLiteral("%1: %2").arg(kVTLTextAssetFormatListFileName, document.errorString());
        return nullptr;
    }
    if (const QString over = VTLPersistenceStoredFormOverBounds(document); !over.isEmpty()) {
        *overBounds = VTLPersistenceDamagedFileError(textAssetShownPath(identifier, kVTLTextAssetFormatListFileName), over);
        return nullptr;
    }
    return VTLStorageObjectFromDictionary<VTLContentTextFormatList>(root);
}

// The casts are unchecked. They hold because the accessors using them are declared for this class,
// so the object passed in is a text asset or derived from one.
VTLTextAsset& textAssetOf(VTLKeyValueObject& o) { return static_cast<VTLTextAsset&>(o); }
const VTLTextAsset& textAssetOf(const VTLKeyValueObject& o) { return static_cast<const VTLTextAsset&>(o); }

// The text of UTF-8 bytes; `valid` NO when a byte sequence is not UTF-8 (then decoded leniently).
QString textAssetDecodedText(const QByteArray& bytes, bool* valid)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    // The state makes the codec report what it met. A file that ends in the middle of a character,
    // say after a lone byte 0xC3, has no invalid character but one remaining, so both counts must
    // be 0 for the text to be valid.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    *valid = state.invalidChars == 0 && state.remainingChars == 0;
    return text;
}

// The format list is taken out as well because its identifiers sit deeper, in the list and its
// runs; it is compared apart through formatListWithoutIdentifiers. The argument is a copy, so the
// caller's dictionary stays as it is.
QJsonObject textAssetWithoutIdentifiers(QJsonObject dictionary)
{
    dictionary.remove(kVTLModelObjectIdentifierKey);
    dictionary.remove(kVTLAssetTextFormatListKey);
    return dictionary;
}

QJsonValue formatListWithoutIdentifiers(const QJsonValue& value)
{
    if (!value.isObject())
        return value;
    QJsonObject list = value.toObject();
    list.remove(kVTLModelObjectIdentifierKey);
    QJsonArray children;
    for (const QJsonValue& child : list.value(QStringLiteral("children")).toArray()) {
        QJsonObject run = child.toObject();
        run.remove(kVTLModelObjectIdentifierKey);
        // A child that is not an object is kept as it is. Converted, it would become an empty
        // object, and two different children of that kind would compare equal.
        children.append(child.isObject() ? QJsonValue(run) : child);
    }
    // Inserted only where the key was present, so that a list without children does not turn equal
    // to one with an empty array.
    if (list.contains(QStringLiteral("children")))
        list.insert(QStringLiteral("children"), children);
    return list;
}

} // namespace

const VTLKeyValueClass& VTLTextAsset::staticClass()
{
    // Declaration and registration run once, at the first call, and later calls return the same
    // object. The length key has a getter only, as the length follows from setTextContent.
    static const VTLKeyValueClass& cls = [] () -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            kVTLTextAssetClassName,
            &VTLAsset::staticClass(),
            [] { return std::make_shared<VTLTextAsset>(); },
            {
                // Not stored, and without a default: unset until the files are loaded.
                VTLKey(kVTLAssetTextContentKey, VTLValueType::String)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return textAssetOf(o).textContent(); },
                               [](VTLKeyValueObject& o, const QVariant& v) { textAssetOf(o).setTextContent(v.toString()); }),
                VTLKey(kVTLAssetTextFormatListKey, VTLValueType::Object)
                    .ofClass(QStringLiteral("VTLContentTextFormatList"))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(textAssetOf(o).textFormatList()); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   textAssetOf(o).setTextFormatList(VTLObjectFromVariant<VTLContentTextFormatList>(v));
                               }),
                VTLKey(kTextAssetLengthKey, VTLValueType::UInt)
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return quint64(textAssetOf(o).textLength()); }, {}),
            },
            {},
        });
        if (VTLClass* registered = VTLClassRegistry::shared().registerClass(c.name(), c.vtlClass()->superclass())) {
            using PasteboardReader = std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>;
            // Hands pasted dictionaries of this class to modelForPasteboardDictionary, which
            // separates the text and the formats from the stored keys.
            registered->setOperation(VTLModelObject::kPasteboardReaderOperation, PasteboardReader(&VTLTextAsset::modelForPasteboardDictionary));
        }
        return c;
    }();
    return cls;
}

VTLTextAsset::VTLTextAsset(const VTLKeyValueClass& cls) : VTLAsset(cls) {}

VTLKeyValueObjectPtr VTLTextAsset::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    return VTLAsset::initWithStorageDictionary(dictionary);
}

QString VTLTextAsset::defaultString()
{
    // One shared string: a large library repairs many assets with it.
    static const QString text = VTLLocalizedString(QStringLiteral("text asset default string"), kAssetsStringTable);
    return text;
}

QList<VTLAssetPtr> VTLTextAsset::defaultAssets()
{
    auto asset = VTLModelObject::create<VTLTextAsset>();
    QString text = defaultString();
    // The list maker gets the string by pointer and may change it, so the content is set from the
    // same variable afterwards; in the other order text and list could disagree.
    asset->setTextFormatList(VTLContentTextFormatList::defaultListForString(&text));
    asset->setTextContent(text);
    asset->setCopyOnWrite(true);
    asset->setInternalOnly(true);
    return {asset};
}

QList<VTLAssetPtr> VTLTextAsset::defaultAssetsForDocumentClass(const QString& documentClassName)
{
    // The name is compared exactly. A template pack gets eight separate placeholder assets, any
    // other class the single default one.
    if (documentClassName != QLatin1String("VTLTemplatePackDocument"))
        return defaultAssets();
    QList<VTLAssetPtr> assets;
    for (int i = 0; i < 8; ++i) {
        auto asset = VTLModelObject::create<VTLLoremIpsumTextAsset>();
        asset->setCopyOnWrite(true);
        asset->setInternalOnly(true);
        assets.append(asset);
    }
    return assets;
}

// Two assets that differ only in identifiers, be it their own, the list's or those of its runs,
// are equal here. When neither has a format list, both values are undefined and match.
bool VTLTextAsset::serializedTextAssetIsEqualToSerializedTextAsset(const QJsonObject& a, const QJsonObject& b)
{
    if (textAssetWithoutIdentifiers(a) != textAssetWithoutIdentifiers(b))
        return false;
    return formatListWithoutIdentifiers(a.value(kVTLAssetTextFormatListKey))
        == formatListWithoutIdentifiers(b.value(kVTLAssetTextFormatListKey));
}

VTLModelObjectPtr VTLTextAsset::modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type)
{
    (void)type;
    // The text travels beside the stored keys: taken out first, so that it never becomes an
    // undeclared stored key of the asset.
    QJsonObject stored = dictionary;
    stored.remove(kVTLAssetTextContentKey);
    stored.remove(kVTLAssetTextFormatListKey);
    const auto object = VTLStorageObjectFromDictionary<VTLModelObject>(stored);
    // The class is decided by the stored keys. An object that is not a text asset, or no object at
    // all, is returned as it came, and the text and formats are then not applied.
    auto* asset = dynamic_cast<VTLTextAsset*>(object.get());
    if (!asset)
        return object;
    // A missing text, or one that is not a string, leaves the asset's text unset instead of making
    // it empty.
    if (const QJsonValue text = dictionary.value(kVTLAssetTextContentKey); text.isString())
        asset->setTextContent(text.toString());
    if (const QJsonValue list = dictionary.value(kVTLAssetTextFormatListKey); list.isObject())
        asset->setTextFormatList(VTLStorageObjectFromDictionary<VTLContentTextFormatList>(list.toObject()));
    return object;
}

// ---------------------------------------------------------------------------------------------
// Text

void VTLTextAsset::setTextContent(const QString& text)
{
    // A cheap test for the same buffer, without comparing characters: an equal text held in
    // another buffer still goes on and counts as a change.
    if (text.isSharedWith(m_text) && text.isNull() == m_text.isNull())
        return;
    m_text = text;
    m_textLength = text.size();
    ++m_filesChanges;
    // Edited: the bytes that could not be decoded are no longer the user's text.
    if (!m_undecodableTextBytes.isNull() && text != m_textDecodedFromUndecodableBytes) {
        // Setting a text equal to the decoded one keeps the original bytes, and assetSpecificFiles
        // then writes them back unchanged. Any other text drops them, and the new text is encoded
        // instead.
        m_undecodableTextBytes = QByteArray();
        m_textDecodedFromUndecodableBytes = QString();
    }
}

void VTLTextAsset::setTextFormatList(const VTLContentTextFormatListPtr& list)
{
    // Compares pointers, so editing the current list in place is not counted here; filesState
    // picks that up from the list's own counter.
    if (list != m_formatList)
        ++m_filesChanges;
    m_formatList = list;
}

VTLTextAsset::FilesState VTLTextAsset::filesState() const
{
    // Both numbers are needed. If a list with a count of 3 is replaced by another with a count of
    // 3, only the first number moves; if a run is edited in place, only the second can.
    return {m_filesChanges, m_formatList ? m_formatList->storedFormChangeCount() : 0};
}

void VTLTextAsset::setTextAndFormatsFromTextAsset(const VTLModelObject& other)
{
    const auto* text = dynamic_cast<const VTLTextAsset*>(&other);
    if (!text)
        return;
    // Both values go through the key-value setter, not straight to the members. An object that is
    // not a text asset changes nothing.
    setValue(kVTLAssetTextFormatListKey, VTLVariantFromObject(text->textFormatList()));
    setValue(kVTLAssetTextContentKey, text->textContent());
}

QString VTLTextAsset::abbreviationWithLength(qint64 length) const
{
    // Null means that no text has been read or set. An empty text is not null and does not get the
    // placeholder name.
    if (m_text.isNull())
        return VTLLocalizedString(QStringLiteral("Untitled Asset"), kAssetsStringTable);
    const QString trimmed = m_text.trimmed();
    if (m_text.size() > length)
        return trimmed.left(int(qMax<qint64>(0, length - 1))) + QChar(0x2026);
    return trimmed;
}

// ---------------------------------------------------------------------------------------------
// Asset

bool VTLTextAsset::valueIsEqualToCurrentValue(const QVariant& value, const QString& keyPath) const
{
    if (keyPath == kVTLAssetTextFormatListKey) {
        const auto list = VTLObjectFromVariant<VTLContentTextFormatList>(value);
        // The same pointer, two nulls included, is equal at once; otherwise both lists must exist
        // and match by content. Without this case two equal lists held in different objects would
        // be left to the base class.
        return list == m_formatList || (list && m_formatList && list->isEqual(*m_formatList));
    }
    return VTLAsset::valueIsEqualToCurrentValue(value, keyPath);
}

bool VTLTextAsset::isEquivalentToAsset(const VTLAssetPtr& asset) const
{
    const auto* other = dynamic_cast<const VTLTextAsset*>(asset.get());
    if (!other)
        return false;
    // Text and formats decide, while the identifiers of the two assets are not looked at here.
    const bool listsEqual = other->m_formatList == m_formatList
                         || (other->m_formatList && m_formatList && other->m_formatList->isEqual(*m_formatList));
    return other->m_text == m_text && listsEqual;
}

void VTLTextAsset::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                  const VTLModelDocumentContextPtr& document)
{
    VTLAsset::prepareForPastingIntoContainer(container, topLevel, document);
    // Set after the base class has done its part, so these values hold whatever it left in the
    // three keys.
    setValueWithoutReports(kVTLAssetInternalOnlyKey, true);
    setValueWithoutReports(kVTLAssetCopyOnWriteKey, false);
    setValueWithoutReports(kVTLAssetDeleteWhenUnreferencedKey, true);
}

QJsonObject VTLTextAsset::propertyListForPasteboardType(const QString& type) const
{
    QJsonObject list = VTLAsset::propertyListForPasteboardType(type);
    if (!m_text.isNull())
        list.insert(kVTLAssetTextContentKey, m_text);
    if (m_formatList) {
        // The list in memory is locked while its dictionary is built. The one read from the file
        // further down needs no lock, as it is a new object that nothing else holds.
        m_formatList->lockList();
        list.insert(kVTLAssetTextFormatListKey, m_formatList->propertiesJSONDictionary());
        m_formatList->unlockList();
    }
    // Only when both are absent: a text from memory joined with a list from the file could give
    // runs that belong to another text.
    if (m_text.isNull() && !m_formatList) {
        // Not read yet: the stored text and formats, so that the copy is whole (and names its fonts).
        if (const QByteArray bytes = storedFileBytes(kVTLTextAssetTextContentFileName); !bytes.isNull()) {
            // The flag is not used, so a copy of a text with invalid bytes carries the lenient
            // decoding. A file that could not be read leaves its key out.
            bool valid = true;
            list.insert(kVTLAssetTextContentKey, textAssetDecodedText(bytes, &valid));
        }
        if (const VTLContentTextFormatListPtr stored = storedFormatList())
            list.insert(kVTLAssetTextFormatListKey, stored->propertiesJSONDictionary());
    }
    return list;
}

VTLDeferredJsonObject VTLTextAsset::deferredPropertyListForPasteboardType(const QString& type) const
{
    const auto whole = [this, &type] { return propertyListForPasteboardType(type); };
    // A text not read yet is written whole (from its stored files).
    if (m_text.isNull())
        return VTLDeferredJsonObject(whole());
    // The first function gives everything but the formats, which travel as the list itself beside
    // the text; the last one builds the complete dictionary.
    return VTLContentTextAssetDeferredSnapshot(
        [this, &type] {
            QJsonObject list = VTLAsset::propertyListForPasteboardType(type);
            list.insert(kVTLAssetTextContentKey, m_text);
            return list;
        },
        m_text, m_formatList, whole);
}

QUrl VTLTextAsset::dataFolderURL(const QUrl& base) const
{
    // The identifier becomes a folder name, so one such as "../x" must not get into a path.
    // Callers take the empty URL to mean that there is no folder.
    if (!VTLPersistenceIsSafePathComponent(identifier()))
        return {};
    // A given base must already be the folder that holds the text assets, since only the
    // identifier is appended. An empty base means that folder in the active document, and the root
    // stays empty when there is no document or it has no URL.
    QUrl root = base;
    if (root.isEmpty()) {
        VTLDocument* document = owningDocument();
        root = document && !document->activeDocumentURL().isEmpty()
                   ? document->activeDocumentURLForDirectoryType(VTLDocumentDirectoryTypeTextAssets)
                   : QUrl();
    }
    return VTLAssetURLInsideBase(root, identifier());
}

QHash<QString, QUrl> VTLTextAsset::associatedFileURLsForKeys() const
{
    const QUrl folder = dataFolderURL(QUrl());
    if (folder.isEmpty())
        return {};
    return {{kVTLAssetTextContentKey, VTLAssetURLInsideBase(folder, kVTLTextAssetTextContentFileName)},
            {kVTLAssetTextFormatListKey, VTLAssetURLInsideBase(folder, kVTLTextAssetFormatListFileName)}};
}

QByteArray VTLTextAsset::storedFileBytes(const QString& name) const
{
    const QUrl folder = dataFolderURL(QUrl());
    if (folder.isEmpty())
        return {};
    // Goes up to the parent of the asset's folder: for /p/texts/A1 the root is /p/texts, and the
    // file is then named A1/text-content.txt below it.
    const QString root = folder.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toLocalFile();
    int err = 0;
    // Null stands for any failure, be the file missing, unreadable or too large; the error number
    // is not passed on.
    return VTLFileSysReadFileBelowRoot(root, identifier() + QLatin1Char('/') + name, &err, kTextAssetMaximumFileSize);
}

VTLContentTextFormatListPtr VTLTextAsset::storedFormatList() const
{
    const QByteArray bytes = storedFileBytes(kVTLTextAssetFormatListFileName);
    // An over-bounds list simply counts as none here. The error is dropped, and it is loading that
    // keeps it.
    VTLError overBounds;
    return bytes.isNull() ? nullptr : textAssetFormatListFromBytes(bytes, identifier(), &overBounds);
}

QHash<QString, quint64> VTLTextAsset::usedFontFaces() const
{
    QHash<QString, quint64> faces;
    // Not read yet (a text of a package nobody has shown): the stored list.
    const VTLContentTextFormatListPtr formats = m_formatList ? m_formatList : storedFormatList();
    if (!formats)
        return faces;
    // Only the keys that decide the face and its traits are asked for, so that other formatting
    // plays no part.
    const QStringList keys{kVTLContentTextFormatFontFace, kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontStyle,
                           kVTLContentTextFormatTempMissingFontFace};
    for (const auto& style : VTLContentTextStyleDeriveStylesFromFormatListWithFilter(formats, keys)) {
        const QVariantMap& attributes = style->formatAttributes();
        // A face missing when the text was read is shown with a stand-in; the text still uses it.
        const QString face = attributes.value(attributes.contains(kVTLContentTextFormatTempMissingFontFace) ? kVTLContentTextFormatTempMissingFontFace
                                                                                                          : kVTLContentTextFormatFontFace)
                                 .toString();
        // Traits of one face are joined over all styles: if one style gives mask 1 and another
        // mask 2, the face ends up with 3. A style without a face adds nothing.
        if (!face.isEmpty())
            faces[face] |= VTLFontTraitMaskFromContentTextAttributes(attributes);
    }
    return faces;
}

void VTLTextAsset::checkConsistencyWithErrorCollection(VTLErrorCollection& errors, VTLAssetCollectionConsistencyCheckContext& context)
{
    // Only a text that has been read: the check reads no files.
    const QHash<QString, quint64> faces = m_formatList ? usedFontFaces() : QHash<QString, quint64>();
    for (auto it = faces.cbegin(); it != faces.cend(); ++it)
        context.registerRequiredFontName(it.key(), it.value());
    // A text that was never read counts as damaged too. Loading fills both members even when it
    // fails, so an asset repaired there is not reported again here.
    if (!m_formatList || m_text.isNull())
        errors.addError(errorForDamagedAsset());
}

// ---------------------------------------------------------------------------------------------
// Files

QHash<QString, QByteArray> VTLTextAsset::assetSpecificFiles() const
{
    // Only what is in memory gets an entry. An asset that was never read yields no files, so
    // storing it leaves the existing ones untouched.
    QHash<QString, QByteArray> files;
    if (!m_text.isNull())
        files.insert(kVTLTextAssetTextContentFileName, m_undecodableTextBytes.isNull() ? m_text.toUtf8() : m_undecodableTextBytes);
    if (m_formatList) {
        m_formatList->lockList();
        files.insert(kVTLTextAssetFormatListFileName, m_formatList->propertiesJSONData());
        m_formatList->unlockList();
    }
    return files;
}

bool VTLTextAsset::storeAssetSpecificDataAtDocumentBaseURL(const QUrl& base, VTLError* error)
{
    // Without a base there is nowhere to write, and that counts as success.
    if (base.isEmpty())
        return true;
    const QUrl folder = dataFolderURL(base);
    if (folder.isEmpty()) {
        VTLError::set(error, errorForDamagedAsset());
        return false;
    }
    const QHash<QString, QByteArray> files = assetSpecificFiles();
    // The text is written before the list, each file atomically. The first failure ends the loop,
    // and a text already written stays.
    for (const QString& name : {kVTLTextAssetTextContentFileName, kVTLTextAssetFormatListFileName}) {
        if (!files.contains(name))
            continue;
        int err = 0;
        if (!VTLFileSysDirectoryExistsAtPath(folder.toLocalFile(), true)
            || !VTLFileSysWriteFileAtomically(VTLAssetURLInsideBase(folder, name).toLocalFile(), files.value(name), &err, false)) {
            // The folder check does not fill err, so EIO is reported when that check is what
            // failed and err is still 0.
            VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err ? err : EIO, folder));
            return false;
        }
    }
    return true;
}

bool VTLTextAsset::loadAssetSpecificDataFromDocumentBaseURL(const QUrl& base, VTLError* error)
{
    const QUrl folder = dataFolderURL(base);
    const QString root = folder.isEmpty() ? QString() : folder.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toLocalFile();
    bool damaged = folder.isEmpty();
    // Results of an earlier load are cleared first, so that a second load does not report the
    // first one's outcome.
    m_loadedAsStored = false;
    m_overBoundsError = VTLError();
    bool asStored = false;
    if (!folder.isEmpty()) {
        // Read below the text folder with no link followed on the way: nothing outside the package.
        int err = 0;
        const QByteArray bytes = VTLFileSysReadFileBelowRoot(root, identifier() + QLatin1Char('/') + kVTLTextAssetTextContentFileName,
                                                             &err, kTextAssetMaximumFileSize);
        if (bytes.isNull() && err == EFBIG)
            m_overBoundsError = textAssetFileTooLargeError(identifier(), kVTLTextAssetTextContentFileName);
        if (!bytes.isNull()) {
            bool valid = true;
            const QString text = textAssetDecodedText(bytes, &valid);
            // The text must be set before the raw bytes are kept: setTextContent drops kept bytes
            // whose decoding differs from the new text, and so would throw away the ones just
            // read.
            setTextContent(text);
            if (!valid) {
                m_undecodableTextBytes = bytes;
                m_textDecodedFromUndecodableBytes = text;
                damaged = true;
            }
        }
        // Reset so that an EFBIG from the text file is not taken for one of the list file. When
        // both files are too large, the error of the text is the one kept.
        err = 0;
        const QByteArray list = VTLFileSysReadFileBelowRoot(root, identifier() + QLatin1Char('/') + kVTLTextAssetFormatListFileName,
                                                            &err, kTextAssetMaximumFileSize);
        if (list.isNull() && err == EFBIG && m_overBoundsError.isNull())
            m_overBoundsError = textAssetFileTooLargeError(identifier(), kVTLTextAssetFormatListFileName);
        // The counter is read before parsing and compared afterwards; a difference means that an
        // older form was converted, so the list in memory is no longer what the file holds.
        const quint64 migrations = VTLModelStoredFormReadScope::migrationCount();
        VTLError overBounds;
        const auto parsed = list.isNull() ? nullptr : textAssetFormatListFromBytes(list, identifier(), &overBounds);
        if (!overBounds.isNull() && m_overBoundsError.isNull())
            m_overBoundsError = overBounds;
        if (parsed) {
            VTLTextFontAssetList fonts;  // the collection's font assets: their faces count as present
            // An asset that is not in a collection yet falls back to its document's. With neither,
            // the refresh runs with an empty list of font assets.
            auto collection = assetCollection();
            if (!collection)
                collection = VTLAssetCollectionOfDocument(document());
            if (collection)
                for (const VTLAssetPtr& asset : collection->allAssets())
                    if (auto font = std::dynamic_pointer_cast<VTLFontAsset>(asset))
                        fonts.append(font);
            // Null or the same pointer means that no face was changed, and the parsed list is
            // used. A different list replaces it and makes the asset count as not loaded as
            // stored.
            const VTLContentTextFormatListPtr refreshed = parsed->refreshFontFacesWithFontAssets(&fonts);
            setTextFormatList(refreshed ? refreshed : parsed);
            // The list as the file holds it: no migration on the way, no face renamed.
            asStored = (!refreshed || refreshed == parsed) && migrations == VTLModelStoredFormReadScope::migrationCount();
        }
    }
    // Worked out before the repair below, which fills both members and would hide what was
    // missing.
    const bool complete = !damaged && m_overBoundsError.isNull() && !m_text.isNull() && m_formatList;
    m_loadedAsStored = complete && asStored;
    if (!complete)
        VTLError::set(error, errorForDamagedAsset());
    // Repair: a text asset always has a text and a list after loading.
    QString text = m_text.isNull() ? defaultString() : m_text;
    // The list is built for the text in use, the default one if none was read, and may change that
    // string; the check after it then brings the asset's text in line.
    if (!m_formatList)
        setTextFormatList(VTLContentTextFormatList::defaultListForString(&text));
    // QString treats null and empty as equal, so the comparison alone could leave the text null. A
    // null text would mean "not read" to the other methods.
    if (text != m_text || m_text.isNull())
        setTextContent(text);
    // False tells of damage or a limit exceeded, yet the asset is usable by then, with defaults
    // where a part could not be read.
    return complete;
}

bool VTLTextAsset::deleteAssetSpecificDataFromDocumentBaseURL(const QUrl& base, VTLError* error)
{
    (void)error;
    const QUrl folder = dataFolderURL(base);
    // The folder is deleted in the background and its outcome is not waited for, so the result is
    // true in every case, also when there was no folder.
    if (!folder.isEmpty() && VTLFileSysFileExistsAtPath(folder.toLocalFile()))
        VTLFileSysAsynchronousDeleteFileAtPath(folder.toLocalFile());
    return true;
}

/*
 * Keeps a text and its format list in memory, edits them in place, and carries both through
 * pasteboard dictionaries. Writing works at once or deferred, with the same keys either way;
 * reading back is reached through an operation set on the registered class. The places that set
 * the text either add the leading line feed or refuse a text without it, so only an asset that has
 * not been given a text yet lacks one. Edits replace the members of the same object, so holders of
 * the asset see them.
 */
#include "text/VTLContentTextAsset.h"

#include "model/VTLModelObjectPath.h"

const QString kVTLAssetTextFormatListKey = QStringLiteral("textFormatList");
const QString kVTLTextAssetClassName = QStringLiteral("VTLTextAsset");
const QString kVTLInMemoryTextAssetClassName = QStringLiteral("VTLInMemoryTextAsset");

VTLContentTextAsset* VTLContentTextAssetFromObject(const VTLModelObjectPtr& object)
{
    // A cast across to the interface, which also gives nullptr for a null object. The pointer is
    // borrowed: the caller must keep the object alive while using it.
    return dynamic_cast<VTLContentTextAsset*>(object.get());
}

const VTLKeyValueClass& VTLInMemoryTextAsset::staticClass()
{
    // The lambda runs once, on the first call, so registration happens once too. The inner object
    // must be static because the returned reference outlives the lambda.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            kVTLInMemoryTextAssetClassName,
            &VTLModelObject::staticClass(),
            [] { return std::make_shared<VTLInMemoryTextAsset>(); },
            {},
            {},
        });
        if (VTLClass* registered = VTLClassRegistry::shared().registerClass(c.name(), c.vtlClass()->superclass())) {
            using PasteboardReader = std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>;
            registered->setOperation(VTLModelObject::kPasteboardReaderOperation,
                                     PasteboardReader(&VTLInMemoryTextAsset::modelForPasteboardDictionary));
        }
        return c;
    }();
    return cls;
}

VTLInMemoryTextAsset::VTLInMemoryTextAsset(const VTLKeyValueClass& cls) : VTLModelObject(cls) {}

std::shared_ptr<VTLInMemoryTextAsset> VTLInMemoryTextAsset::assetWithText(const QString& text)
{
    auto asset = VTLModelObject::create<VTLInMemoryTextAsset>();
    asset->m_text = text.startsWith(QLatin1Char('\n')) ? text : QLatin1Char('\n') + text;
    // The list is built from the stored text, so the text must be set first: "abc" has become
    // "\nabc" by now, and an empty string "\n".
    asset->m_formatList = VTLContentTextFormatList::defaultListForString(&asset->m_text);
    return asset;
}

bool VTLInMemoryTextAsset::updatingValueAtKeyPathReturnsDifferentAsset(const QString& keyPath) const
{
    (void)keyPath;
    return false;
}

// An unknown key path or a value of the wrong type changes nothing, yet this asset is still
// returned, so the result does not tell whether the write took place. Writing the text leaves the
// format list as it was.
VTLModelObjectPtr VTLInMemoryTextAsset::assetByUpdatingValue(const QVariant& value, const QString& keyPath)
{
    if (keyPath == kVTLAssetTextFormatListKey) {
        if (auto list = VTLObjectFromVariant<VTLContentTextFormatList>(value))
            m_formatList = list;
    } else if (keyPath == QLatin1String("textContent") && value.userType() == QMetaType::QString) {
        // In-place editing writes the text; a text without its leading line feed is refused.
        const QString text = value.toString();
        if (text.startsWith(QLatin1Char('\n')))
            m_text = text;
    }
    return sharedModelObject();
}

void VTLInMemoryTextAsset::addAssignedIdentifierPath(const VTLModelObjectPath& path)
{
    m_paths.append(path.identifierPath());
}

void VTLInMemoryTextAsset::removeAssignedIdentifierPath(const VTLModelObjectPath& path)
{
    // Adding does not check for duplicates, while this removes every equal path: a path added
    // twice is gone after one removal.
    m_paths.removeAll(path.identifierPath());
}

QJsonObject VTLInMemoryTextAsset::propertyListForPasteboardType(const QString& type) const
{
    QJsonObject list = VTLModelObject::propertyListForPasteboardType(type);
    list.insert(QStringLiteral("textContent"), m_text);
    // Without a list the key is left out, and an asset read back from the snapshot gets no list
    // from it.
    if (m_formatList) {
        m_formatList->lockList();
        list.insert(kVTLAssetTextFormatListKey, m_formatList->propertiesJSONDictionary());
        m_formatList->unlockList();
    }
    return list;
}

VTLDeferredJsonObject VTLContentTextAssetDeferredSnapshot(const std::function<QJsonObject()>& head, const QString& text,
                                                          const VTLContentTextFormatListPtr& list,
                                                          const std::function<QJsonObject()>& whole)
{
    std::function<QJsonObject()> writeList = list ? list->storedFormWriter() : nullptr;
    if (!writeList)
        return VTLDeferredJsonObject(whole(), text);
    // The capture calls head() now, on the calling thread; the worker only runs the list's writer
    // and inserts its result. The lambda is mutable because it changes its captured snapshot.
    return VTLDeferredJsonObject::makeOnWorker(
        [snapshot = head(), writeList = std::move(writeList)]() mutable {
            snapshot.insert(kVTLAssetTextFormatListKey, writeList());
            return snapshot;
        },
        text);
}

VTLDeferredJsonObject VTLInMemoryTextAsset::deferredPropertyListForPasteboardType(const QString& type) const
{
    // Both lambdas refer to this asset and to the caller's type, which works because the helper
    // calls them before it returns. The first must write the same keys as
    // propertyListForPasteboardType except the format list, so a key added there belongs here as
    // well.
    return VTLContentTextAssetDeferredSnapshot(
        [this, &type] {
            QJsonObject list = VTLModelObject::propertyListForPasteboardType(type);
            list.insert(QStringLiteral("textContent"), m_text);
            return list;
        },
        m_text, m_formatList, [this, &type] { return propertyListForPasteboardType(type); });
}

VTLModelObjectPtr VTLInMemoryTextAsset::modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type)
{
    (void)type;
    // The text and the list travel beside the stored keys (see propertyListForPasteboardType).
    QJsonObject stored = dictionary;
    stored.remove(QStringLiteral("textContent"));
    stored.remove(kVTLAssetTextFormatListKey);
    const auto object = VTLStorageObjectFromDictionary<VTLModelObject>(stored);
    auto* asset = dynamic_cast<VTLInMemoryTextAsset*>(object.get());
    // Null or an object of another class is handed back as it was read, without the text and the
    // list.
    if (!asset)
        return object;
    if (const QJsonValue text = dictionary.value(QStringLiteral("textContent")); text.isString() && text.toString().startsWith(QLatin1Char('\n')))
        asset->m_text = text.toString();
    if (const QJsonValue list = dictionary.value(kVTLAssetTextFormatListKey); list.isObject())
        asset->m_formatList = VTLStorageObjectFromDictionary<VTLContentTextFormatList>(list.toObject());
    return object;
}

// Text and list are taken together or not at all, so a source lacking either leaves this asset
// unchanged. The list is shared, not copied: a later change made inside it shows in both assets.
void VTLInMemoryTextAsset::setTextAndFormatsFromTextAsset(const VTLModelObject& other)
{
    const auto* text = dynamic_cast<const VTLInMemoryTextAsset*>(&other);
    if (!text || !text->m_text.startsWith(QLatin1Char('\n')) || !text->m_formatList)
        return;
    m_text = text->m_text;
    m_formatList = text->m_formatList;
}

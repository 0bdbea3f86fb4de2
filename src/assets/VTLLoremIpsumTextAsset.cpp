/*
 * Rebuilds a placeholder's text from a stored word index when the asset is initialised from
 * storage. The base class is set up first; then the shared filler generator makes the text, and
 * the index it used is set on the asset along with the formats and the text.
 */
#include "assets/VTLLoremIpsumTextAsset.h"

#include "assets/VTLLoremIpsum.h"

const QString kVTLLoremIpsumTextAssetIndexKey = QStringLiteral("loremIdx");

const VTLKeyValueClass& VTLLoremIpsumTextAsset::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLLoremIpsumTextAsset"),
        &VTLTextAsset::staticClass(),
        [] { return std::make_shared<VTLLoremIpsumTextAsset>(); },
        {
            VTLKey(kVTLLoremIpsumTextAssetIndexKey, VTLValueType::Int).stored().defaultValue(qint64(-1)),
        },
        {},
    });
    return cls;
}

VTLLoremIpsumTextAsset::VTLLoremIpsumTextAsset(const VTLKeyValueClass& cls) : VTLTextAsset(cls) {}

VTLKeyValueObjectPtr VTLLoremIpsumTextAsset::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr made = VTLTextAsset::initWithStorageDictionary(dictionary);
    if (made.get() != this)
        return made;
    // Is -1 when no index was stored, which makes the generator pick a start and return it.
    qint64 index = loremIndex();
    QString text = VTLLoremIpsum::sharedIpsum().randomTextWithLength(kTextLength, &index);
    setValueWithoutReports(kVTLLoremIpsumTextAssetIndexKey, index);
    // Takes the text by pointer, so the content is set afterwards from whatever string this call
    // leaves.
    setTextFormatList(VTLContentTextFormatList::defaultListForString(&text));
    setTextContent(text);
    return made;
}

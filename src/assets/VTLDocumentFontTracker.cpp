/*
 * Loads and saves the list of fonts a document uses. Reading parses the stored dictionary into a
 * temporary VTLFontTracker and takes over its fonts; writing emits the tracker's whole dictionary
 * as one JSON value.
 */
#include "assets/VTLDocumentFontTracker.h"

#include "model/VTLStoredValue.h"

const VTLKeyValueClass& VTLDocumentFontTracker::staticClass()
{
    // Registered under the tracker's stored class name, so "fonts.json" reads back as this part.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLFontTracker"), nullptr, [] { return std::make_shared<VTLDocumentFontTracker>(); }, {}, {}});
    return cls;
}

VTLKeyValueObjectPtr VTLDocumentFontTracker::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // A null or non-object value, or one that fails to parse, skips the assignment and still
    // returns the object.
    if (dictionary && dictionary->isObject())
        if (const VTLFontTrackerPtr stored = VTLFontTracker::fromStorageDictionary(dictionary->toJsonObject()))
            setTrackedFonts(stored->allTrackedFonts());
    return shared_from_this();
}

void VTLDocumentFontTracker::writeStorage(VTLStorageSink& sink, const VTLStorageSerializationCallback&) const
{
    sink.value(QJsonValue(VTLFontTracker::propertiesJSONDictionary()));
}

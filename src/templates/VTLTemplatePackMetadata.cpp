/*
 * Declares the two stored properties of a pack's metadata, with a localized title and a fresh
 * identifier as their defaults, and makes and checks such identifiers.
 */
#include "templates/VTLTemplatePackMetadata.h"

#include "foundation/VTLResources.h"

#include <QRegularExpression>
#include <QUuid>

const QString kVTLTemplatePackMetadataTitleKey = QStringLiteral("title");
const QString kVTLTemplatePackMetadataIdentifierKey = QStringLiteral("templatePackIdentifier");

const VTLKeyValueClass& VTLTemplatePackMetadata::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLTemplatePackMetadata"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLTemplatePackMetadata>(); },
        {
            VTLKey(kVTLTemplatePackMetadataTitleKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant {
                    return VTLLocalizedString(QStringLiteral("Untitled template pack"), QStringLiteral("TemplatesLocalizable"));
                }),
            VTLKey(kVTLTemplatePackMetadataIdentifierKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant { return randomTemplatePackIdentifier(); }),
        },
        {},
    });
    return cls;
}

QString VTLTemplatePackMetadata::randomTemplatePackIdentifier()
{
    // Qt writes the hexadecimal digits in lower case, hence toUpper(). The result has 32 digits
    // and 4 dashes, 36 characters in all.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool VTLTemplatePackMetadata::isValidTemplatePackIdentifier(const QString& identifier)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The length test is not redundant: `$` also matches before a final line break, so a valid
    // identifier followed by one, 37 characters, would pass the pattern alone. Lower-case digits
    // are accepted, though new identifiers are made in upper case.
    return identifier.size() == 36 && form.match(identifier).hasMatch();
}

/*
 * Builds the class object for titled tree nodes on first use and supplies the defaults for title
 * and author. The title falls back to a localised word, the author to the system account's name.
 * The type key is the one declared without being stored. Starting an object from a dictionary goes
 * through the base class first and then turns on undo tracking of children.
 */
#include "model/VTLDocumentStructureModelObject.h"

#include "foundation/VTLResources.h"

#include <pwd.h>
#include <unistd.h>

const QString kVTLDocumentStructureModelTitleKey = QStringLiteral("title");
const QString kVTLDocumentStructureModelAuthorKey = QStringLiteral("author");
const QString kVTLDocumentStructureModelTypeKey = QStringLiteral("documentStructureType");
const QString kVTLDocumentStructureModelDescriptionKey = QStringLiteral("documentStructureDescription");

namespace {

// The logged-in user's full name (the account's comment field up to its first comma), else the login.
QString fullUserName()
{
    const passwd* pw = getpwuid(getuid());
    // No account entry gives a null QString, which then becomes the default author.
    if (!pw)
        return {};
    // A null comment field is read as empty. "Full Name,Room 4" gives "Full Name", while ",Room 4"
    // gives an empty text and so the login name.
    const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(QLatin1Char(','), 0, 0);
    return gecos.isEmpty() ? QString::fromLocal8Bit(pw->pw_name) : gecos;
}

} // namespace

const VTLKeyValueClass& VTLDocumentStructureModelObject::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLDocumentStructureModelObject"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLDocumentStructureModelObject>(); },
        {
            // Announced so that lists showing titles hear of every change, undo and redo included.
            VTLKey(kVTLDocumentStructureModelTitleKey, VTLValueType::String)
                .stored()
                .announced()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant {
                    return VTLLocalizedString(QStringLiteral("Untitled"), QStringLiteral("ModelLocalizable"));
                }),
            VTLKey(kVTLDocumentStructureModelAuthorKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant { return fullUserName(); }),
            VTLKey(kVTLDocumentStructureModelTypeKey, VTLValueType::String).defaultValue(QString()),
            VTLKey(kVTLDocumentStructureModelDescriptionKey, VTLValueType::String).stored().defaultValue(QString()),
        },
        {},
    });
    return cls;
}

VTLKeyValueObjectPtr VTLDocumentStructureModelObject::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLTreeModelObject::initWithStorageDictionary(dictionary);
    // Comes after the base call, so whatever that does to children happens before this switches
    // tracking on.
    setAutomaticallyTracksChildrenForUndo(true);
    return result;
}

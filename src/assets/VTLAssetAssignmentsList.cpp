/*
 * Maps asset identifiers to the paths of the objects that use them, and converts that map between
 * three forms: the hash in memory, the QVariant that the key's accessors exchange, and the stored
 * JSON. The free path functions convert the paths of one identifier, and the helpers above them
 * apply these to the whole map. Both readers drop damaged and repeated paths, and identifiers left
 * without paths drop out with them. Methods that change the hash report it through
 * noteStoredFormChange().
 */
#include "assets/VTLAssetAssignmentsList.h"

#include "model/VTLStoredValue.h"

#include <QJsonArray>
#include <QJsonObject>

const QString kVTLAssetAssignmentsListAssignmentsKey = QStringLiteral("assetAssignments");

namespace {

const QString kAssignmentPathClassName = QStringLiteral("VTLAssetAssignmentPath");
const QString kAssignmentIdentifierPathKey = QStringLiteral("identifierPath");

// The cast is unchecked; it holds because only the accessors of the class declared below call it,
// with objects of that class.
VTLAssetAssignmentsList& assignmentsListOf(VTLKeyValueObject& o) { return static_cast<VTLAssetAssignmentsList&>(o); }
const VTLAssetAssignmentsList& assignmentsListOf(const VTLKeyValueObject& o)
{
    return static_cast<const VTLAssetAssignmentsList&>(o);
}

// An identifier with an empty path list gets an invalid QVariant here, which
// assignmentsFromVariant() leaves out on the way back.
QVariant assignmentsAsVariant(const QHash<QString, VTLAssetAssignmentsList::Paths>& assignments)
{
    QVariantMap map;
    for (auto it = assignments.cbegin(); it != assignments.cend(); ++it)
        map.insert(it.key(), VTLAssetAssignmentPathsToVariant(it.value()));
    return map;
}

QHash<QString, VTLAssetAssignmentsList::Paths> assignmentsFromVariant(const QVariant& value)
{
    QHash<QString, VTLAssetAssignmentsList::Paths> assignments;
    // A value that is no map converts to an empty one, so setting such a value through the key
    // clears the list.
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (const VTLAssetAssignmentsList::Paths paths = VTLAssetAssignmentPathsFromVariant(it.value()); !paths.isEmpty())
            assignments.insert(it.key(), paths);
    return assignments;
}

// Paths pass through the checking reader before they are written, so a damaged one never reaches
// the file. An identifier whose paths all fail is still written, with an empty array, and
// decodeAssignments() drops it when loading.
QJsonValue encodeAssignments(const QVariant& value)
{
    QJsonObject stored;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        stored.insert(it.key(), VTLAssetAssignmentPathsToJSON(VTLAssetAssignmentPathsFromVariant(it.value())));
    return stored;
}

// Paths address model objects, never files; an entry of another shape is dropped.
QVariant decodeAssignments(const QJsonValue& stored)
{
    QVariantMap map;
    const QJsonObject object = stored.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (const VTLAssetAssignmentsList::Paths paths = VTLAssetAssignmentPathsFromJSON(it.value()); !paths.isEmpty())
            map.insert(it.key(), VTLAssetAssignmentPathsToVariant(paths));
    return map;
}

} // namespace

QJsonArray VTLAssetAssignmentPathsToJSON(const QList<QStringList>& paths)
{
    QJsonArray stored;
    for (const QStringList& path : paths)
        stored.append(QJsonObject{{kVTLStorageClassNameKey, kAssignmentPathClassName},
                                  {kAssignmentIdentifierPathKey, QJsonArray::fromStringList(path)}});
    return stored;
}

QList<QStringList> VTLAssetAssignmentPathsFromJSON(const QJsonValue& stored)
{
    QList<QStringList> paths;
    for (const QJsonValue& entry : stored.toArray()) {
        // A missing key or a value of the wrong type yields an empty array, so such entries fail
        // the emptiness check below and need no test of their own.
        const QJsonArray identifiers = entry.toObject().value(kAssignmentIdentifierPathKey).toArray();
        QStringList path;
        for (const QJsonValue& identifier : identifiers)
            if (identifier.isString())
                path.append(identifier.toString());
        // Comparing the sizes rejects a path as a whole: ["a", 5, "b"] yields two strings for
        // three entries and is dropped, since the shortened ["a", "b"] would address something
        // else.
        if (!path.isEmpty() && path.size() == identifiers.size() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

QVariant VTLAssetAssignmentPathsToVariant(const QList<QStringList>& paths)
{
    // No paths become an invalid QVariant rather than an empty list;
    // VTLAssetAssignmentPathsFromVariant() reads that back as no paths.
    if (paths.isEmpty())
        return QVariant();
    QVariantList list;
    for (const QStringList& path : paths)
        list.append(path);
    return list;
}

QList<QStringList> VTLAssetAssignmentPathsFromVariant(const QVariant& value)
{
    QList<QStringList> paths;
    for (const QVariant& path : value.toList()) {
        // Identifiers are strings: a number in their place would be rounded through a double into
        // an identifier nobody has, so such a path is left out like any other damaged one.
        QStringList identifiers;
        // toList() also splits a QStringList into QString variants, so the paths made by
        // VTLAssetAssignmentPathsToVariant() pass the type check below.
        const QVariantList entries = path.toList();
        for (const QVariant& identifier : entries)
            if (identifier.userType() == QMetaType::QString)
                identifiers.append(identifier.toString());
        if (!identifiers.isEmpty() && identifiers.size() == entries.size() && !paths.contains(identifiers))
            paths.append(identifiers);
    }
    return paths;
}

const VTLKeyValueClass& VTLAssetAssignmentPath::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        kAssignmentPathClassName,
        &VTLModelObjectPath::staticClass(),
        [] { return std::make_shared<VTLAssetAssignmentPath>(); },
        {},
        {},
    });
    return cls;
}

const VTLKeyValueClass& VTLAssetAssignmentsList::staticClass()
{
    // Built on the first call and shared from then on; the base class's staticClass() runs inside
    // the initialiser, so the base description exists first.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAssetAssignmentsList"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLAssetAssignmentsList>(); },
        {
            VTLKey(kVTLAssetAssignmentsListAssignmentsKey, VTLValueType::Map)
                .stored()
                .defaultValue(QVariantMap())
                .accessors([](const VTLKeyValueObject& o) { return assignmentsAsVariant(assignmentsListOf(o).assetAssignments()); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // Values set through the key are filtered first, while direct
                               // callers of setAssetAssignments() have theirs stored as given.
                               assignmentsListOf(o).setAssetAssignments(assignmentsFromVariant(v));
                           })
                .encodeWith([](const VTLKeyValueObject&, const QVariant& value) { return encodeAssignments(value); })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) {
                    // The result has the same variant form that the setter above accepts, not the
                    // hash itself.
                    return decodeAssignments(stored);
                }),
        },
        {},
    });
    return cls;
}

VTLAssetAssignmentsList::VTLAssetAssignmentsList(const VTLKeyValueClass& cls) : VTLModelObject(cls) {}

VTLAssetAssignmentsList::Paths VTLAssetAssignmentsList::assignmentPathsForAssetIdentifier(const QString& identifier) const
{
    // QHash treats a null and an empty QString as the same key, so without this test a null
    // identifier would find an entry stored under an empty one. value() does not insert, so asking
    // for an unknown identifier leaves the hash unchanged.
    return identifier.isNull() ? Paths() : m_assignments.value(identifier);
}

void VTLAssetAssignmentsList::addAssignmentPath(const QStringList& path, const QString& identifier)
{
    if (identifier.isNull() || path.isEmpty())
        return;
    // operator[] creates a missing entry. The path is known to be non-empty by now, so a new entry
    // receives it below and no empty entry stays behind.
    Paths& paths = m_assignments[identifier];
    if (paths.contains(path))
        return;
    paths.append(path);
    noteStoredFormChange();
}

void VTLAssetAssignmentsList::removeAssignmentPath(const QStringList& path, const QString& identifier)
{
    // Using end() for a null identifier lets one test cover both the null and the unknown case.
    auto it = identifier.isNull() ? m_assignments.end() : m_assignments.find(identifier);
    if (it == m_assignments.end() || !it->contains(path))
        return;
    it->removeAll(path);
    // Erasing invalidates the iterator, so nothing may use it after this point.
    if (it->isEmpty())
        m_assignments.erase(it);
    noteStoredFormChange();
}

void VTLAssetAssignmentsList::removeAllAssignmentPaths(const QString& identifier)
{
    if (m_assignments.remove(identifier) > 0)
        noteStoredFormChange();
}

void VTLAssetAssignmentsList::setAssetAssignments(const QHash<QString, Paths>& assignments)
{
    // Replaces the whole hash without comparing, so a change is noted even when the new
    // assignments equal the old ones.
    m_assignments = assignments;
    noteStoredFormChange();
}

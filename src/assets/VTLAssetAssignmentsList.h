// Which page elements use which asset: asset identifier -> the model-object paths of the elements
// ("asset-assignments.json"). A path is stored as a VTLAssetAssignmentPath object; in memory the
// list keeps the identifier lists only. Main thread only, like all model mutation.
#pragma once

#include "model/VTLModelObject.h"
#include "model/VTLModelObjectPath.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QStringList>

extern const QString kVTLAssetAssignmentsListAssignmentsKey;  // "assetAssignments"

// Lists of assignment paths in their stored form (an array of VTLAssetAssignmentPath objects) and in
// a QVariant (a list of string lists). Reading keeps only entries of the stored shape.
QJsonArray VTLAssetAssignmentPathsToJSON(const QList<QStringList>& paths);
QList<QStringList> VTLAssetAssignmentPathsFromJSON(const QJsonValue& stored);
QVariant VTLAssetAssignmentPathsToVariant(const QList<QStringList>& paths);
QList<QStringList> VTLAssetAssignmentPathsFromVariant(const QVariant& value);

// The stored class of one assignment path.
class VTLAssetAssignmentPath : public VTLModelObjectPath
{
public:
    static const VTLKeyValueClass& staticClass();
    VTLAssetAssignmentPath() : VTLModelObjectPath(staticClass()) {}
};

class VTLAssetAssignmentsList : public VTLModelObject
{
public:
    using Paths = QList<QStringList>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLAssetAssignmentsList(const VTLKeyValueClass& cls = staticClass());

    // Never null: an empty list for a null or unknown identifier.
    Paths assignmentPathsForAssetIdentifier(const QString& identifier) const;
    // Appends the path unless an equal one is listed; nothing for a null identifier or empty path.
    void addAssignmentPath(const QStringList& path, const QString& identifier);
    // Removes every equal path; the entry goes with its last path.
    void removeAssignmentPath(const QStringList& path, const QString& identifier);
    // Forgets every path of the identifier (damaged entries read from a file).
    void removeAllAssignmentPaths(const QString& identifier);
    const QHash<QString, Paths>& assetAssignments() const { return m_assignments; }
    void setAssetAssignments(const QHash<QString, Paths>& assignments);

private:
    QHash<QString, Paths> m_assignments;
};

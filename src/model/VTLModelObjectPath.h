// Addresses of model objects that survive the objects themselves: undo records, asset assignments
// and text-box links keep paths, not objects.
//
// A path is a list of identifiers: the first is an object that is always in memory and registered
// in the document's model manager; each further one lies inside a lazily loaded sub-tree of the
// object before it; the last is the addressed object. Ordinary tree ancestors in between are not
// listed: a content element of a page has the path [page, element]. Stored as
// {"___objc_cls_name": "VTLModelObjectPath", "identifierPath": [...]}.
#pragma once

#include "model/VTLModelObject.h"

#include <QStringList>
#include <atomic>

class VTLModelObjectPath : public VTLStorableObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLModelObjectPath(const VTLKeyValueClass& cls = staticClass());

    static VTLModelObjectPathPtr create(const QStringList& identifiers = {});
    // nullptr when there is no first identifier.
    static VTLModelObjectPathPtr pathWithIdentifiers(const QStringList& identifiers);
    static VTLModelObjectPathPtr pathForModelObject(const VTLModelObjectPtr& object);
    static VTLModelObjectPathPtr pathForModelObject(const VTLModelObjectPtr& object, const VTLModelObjectPtr& container);
    // The owner at which the path of an object continues (the owner of the lazily loaded sub-tree
    // holding it), or nullptr.
    static VTLModelObjectPtr parentOfObject(const VTLModelObjectPtr& object);

    // While one lives on the main thread, parentOfObject() loads each owner's sub-tree once to
    // learn its root, not once a path: an edit recording the paths of many boxes of one page asks
    // the page for its elements once. Live only while no sub-tree is replaced (one edit, one step);
    // scopes nest.
    class OwnerRootsScope
    {
    public:
        OwnerRootsScope();
        ~OwnerRootsScope();
        OwnerRootsScope(const OwnerRootsScope&) = delete;
        OwnerRootsScope& operator=(const OwnerRootsScope&) = delete;

    private:
        bool m_outermost = false;
    };

    QStringList identifierPath() const { return m_identifiers; }
    void setIdentifierPath(const QStringList& identifiers) { m_identifiers = identifiers; }
    QString modelIdentifier() const;
    QString immediateModelContainerIdentifier() const;
    bool isValidPath() const { return !m_identifiers.isEmpty(); }
    bool pathPointsToSameContainerAsPath(const VTLModelObjectPath& other) const;
    VTLModelObjectPathPtr pathByReplacingModelIdentifierWithIdentifier(const QString& identifier) const;
    VTLModelObjectPathPtr pathByAddingIdentifier(const QString& identifier) const;
    // Always a plain VTLModelObjectPath, also for subclasses.
    VTLModelObjectPathPtr copy() const;
    // Paths of any path class are equal when their identifiers are.
    bool isEqual(const VTLModelObjectPath& other) const { return m_identifiers == other.m_identifiers; }
    friend bool operator==(const VTLModelObjectPath& a, const VTLModelObjectPath& b) { return a.isEqual(b); }
    uint hash() const { return qHash(m_identifiers.join(QChar(0x1f))); }

    // Finds the addressed object in a document: through the document's paste context first, else
    // from the first identifier down through the lazily loaded sub-trees, which stay loaded (one
    // reference each) until unloadReferencedModel() with the answered object.
    VTLModelObjectPtr loadReferencedModelInDocument(const VTLModelDocumentContextPtr& document);
    void unloadReferencedModel(const VTLModelObjectPtr& object);

private:
    QStringList m_identifiers;
    std::atomic<int> m_nonLoadCount{0};  // resolutions through a paste context not yet released
};

// The path kind kept by text-box link operations.
class VTLConnectedTextBoxPath : public VTLModelObjectPath
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLConnectedTextBoxPath(const VTLKeyValueClass& cls = staticClass()) : VTLModelObjectPath(cls) {}
    static std::shared_ptr<VTLConnectedTextBoxPath> pathWithModelObjectPath(const VTLModelObjectPath& path);
};

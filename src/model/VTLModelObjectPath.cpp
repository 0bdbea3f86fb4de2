/*
 * Names a model object by a list of identifiers, outermost container first and the object last,
 * and finds the object again from such a list. Building a path climbs from the object through
 * parents and sub-tree owners, and adds only the owners whose loaded sub-tree it climbed out of.
 * Resolving goes the other way, from the first identifier through the model manager and then down
 * one lazily loaded sub-tree per further identifier. References taken on the way down stay held,
 * so a successful load needs a later unload on the same path object, which also counts the loads
 * that took none.
 */
#include "model/VTLModelObjectPath.h"

#include "model/VTLModelManager.h"
#include "model/VTLModelThreading.h"
#include "model/VTLTreeModelObject.h"

namespace {

const QString kIdentifierPathKey = QStringLiteral("identifierPath");

// The cast is unchecked, so these helpers may only be given a VTLModelObjectPath or a class
// derived from it.
VTLModelObjectPath& asPath(VTLKeyValueObject& o) { return static_cast<VTLModelObjectPath&>(o); }
const VTLModelObjectPath& asPath(const VTLKeyValueObject& o) { return static_cast<const VTLModelObjectPath&>(o); }

// The next object up: the parent, else the owner of the lazily loaded sub-tree this object roots.
VTLModelObjectPtr upwards(const VTLTreeModelObject& tree)
{
    if (VTLTreeModelObjectPtr parent = tree.parentObject())
        return parent;
    return tree.managedSubtreeOwner();
}

// The roots parentOfObject() learnt inside an OwnerRootsScope: owner and sub-tree key -> the
// root's identifier (null when the load answered nothing). The owners are held so that their
// addresses stay theirs while the scope lives.
struct OwnerRoots
{
    QHash<QPair<const VTLModelObject*, QString>, QString> roots;
    QList<VTLModelObjectPtr> owners;
};

// Set only while an outermost OwnerRootsScope lives on the main thread; otherwise null, and each
// lookup loads afresh.
OwnerRoots* g_ownerRoots = nullptr;

// The identifier of the root of `owner`'s sub-tree `key` (in memory), or a null string.
QString loadedRootIdentifier(const VTLModelObjectPtr& owner, const QString& key, const VTLModelObject::SubtreeAccess& access)
{
    const QPair<const VTLModelObject*, QString> entry{owner.get(), key};
    OwnerRoots* const learnt = g_ownerRoots && VTLModelIsMainThread() ? g_ownerRoots : nullptr;
    if (learnt) {
        // A known entry is not renewed while the scope lives: a root that is replaced or given
        // another identifier meanwhile is still answered with the old one.
        const auto known = learnt->roots.constFind(entry);
        if (known != learnt->roots.cend())
            return *known;
    }
    // The load only takes a reference, given back at once.
    const VTLModelObjectPtr root = access.load(*owner);
    QString identifier;
    if (root) {
        identifier = root->identifier();
        // A root without an identifier answers an empty string, because null is kept for "no
        // root"; the caller tells the two apart with isNull().
        if (identifier.isNull())
            identifier = QLatin1String("");
        if (access.unload)
            access.unload(*owner);
    }
    if (learnt) {
        learnt->roots.insert(entry, identifier);
        learnt->owners.append(owner);
    }
    return identifier;
}

} // namespace

const VTLKeyValueClass& VTLModelObjectPath::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLModelObjectPath"),
        nullptr,
        [] { return std::make_shared<VTLModelObjectPath>(); },
        {
            VTLKey(kIdentifierPathKey, VTLValueType::List)
                .stored()
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariantList(QVariant(asPath(o).identifierPath()).toList()); },
                           [](VTLKeyValueObject& o, const QVariant& v) { asPath(o).setIdentifierPath(v.toStringList()); })
                .defaultValue(QVariantList()),
        },
        {},
    });
    return cls;
}

const VTLKeyValueClass& VTLConnectedTextBoxPath::staticClass()
{
    // Declares no keys of its own; identifierPath comes from the superclass.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLConnectedTextBoxPath"),
        &VTLModelObjectPath::staticClass(),
        [] { return std::make_shared<VTLConnectedTextBoxPath>(); },
        {},
        {},
    });
    return cls;
}

VTLModelObjectPath::VTLModelObjectPath(const VTLKeyValueClass& cls) : VTLStorableObject(cls) {}

VTLModelObjectPathPtr VTLModelObjectPath::create(const QStringList& identifiers)
{
    auto path = std::make_shared<VTLModelObjectPath>();
    path->m_identifiers = identifiers;
    return path;
}

// Unlike create(), refuses an empty list or a null first identifier, since resolving starts from
// that one. Later identifiers are not checked.
VTLModelObjectPathPtr VTLModelObjectPath::pathWithIdentifiers(const QStringList& identifiers)
{
    if (identifiers.isEmpty() || identifiers.first().isNull())
        return nullptr;
    return create(identifiers);
}

// Answers the nearest owner whose loaded sub-tree has the object, or one of its ancestors, as its
// root; plain parents are passed over. Say A owns a sub-tree with root P, and E is a child of P.
// From E the first step reaches P, which owns no sub-tree rooted at E; the next reaches A, whose
// root is P, the object just left, so A is the answer.
VTLModelObjectPtr VTLModelObjectPath::parentOfObject(const VTLModelObjectPtr& object)
{
    auto current = std::dynamic_pointer_cast<VTLTreeModelObject>(object);
    while (current) {
        const QString remembered = current->identifier();
        const VTLModelObjectPtr next = upwards(*current);
        if (!next)
            return nullptr;
        for (const auto& [key, access] : next->modelDynamicallyLoadedSubtreeKeys()) {
            // Only sub-trees already in memory are asked, so that looking for a container never
            // brings one in.
            if (!next->modelIsDynamicallyLoadedSubtreeInMemory(key) || !access.load)
                continue;
            const QString root = loadedRootIdentifier(next, key, access);
            if (!root.isNull() && root == remembered)
                return next;
        }
        current = std::dynamic_pointer_cast<VTLTreeModelObject>(next);
    }
    return nullptr;
}

VTLModelObjectPath::OwnerRootsScope::OwnerRootsScope()
{
    // Scopes may nest: an inner one finds the roots already there and leaves them for the
    // outermost to delete.
    if (!g_ownerRoots && VTLModelIsMainThread()) {
        g_ownerRoots = new OwnerRoots;
        m_outermost = true;
    }
}

VTLModelObjectPath::OwnerRootsScope::~OwnerRootsScope()
{
    if (m_outermost)
        delete std::exchange(g_ownerRoots, nullptr);
}

VTLModelObjectPathPtr VTLModelObjectPath::pathForModelObject(const VTLModelObjectPtr& object)
{
    if (!object)
        return nullptr;
    return pathForModelObject(object, parentOfObject(object));
}

// With container A inside a sub-tree of B, object E gets {B, A, E}. Without a container the path
// holds the object's identifier alone, and a container that has no identifier gives an empty path.
VTLModelObjectPathPtr VTLModelObjectPath::pathForModelObject(const VTLModelObjectPtr& object,
                                                             const VTLModelObjectPtr& container)
{
    if (!object)
        return nullptr;
    if (!container)
        return create({object->identifier()});
    if (container->identifier().isNull())
        return create();
    QStringList identifiers{container->identifier(), object->identifier()};
    for (VTLModelObjectPtr outer = parentOfObject(container); outer; outer = parentOfObject(outer))
        identifiers.prepend(outer->identifier());
    return create(identifiers);
}

QString VTLModelObjectPath::modelIdentifier() const
{
    return m_identifiers.isEmpty() ? QString() : m_identifiers.last();
}

QString VTLModelObjectPath::immediateModelContainerIdentifier() const
{
    return m_identifiers.size() < 2 ? QString() : m_identifiers.at(m_identifiers.size() - 2);
}

// Compares everything but the last identifier. A path of fewer than two names no container, so it
// matches nothing, not even an equal path.
bool VTLModelObjectPath::pathPointsToSameContainerAsPath(const VTLModelObjectPath& other) const
{
    if (m_identifiers.size() < 2 || other.m_identifiers.size() < 2)
        return false;
    return m_identifiers.mid(0, m_identifiers.size() - 1) == other.m_identifiers.mid(0, other.m_identifiers.size() - 1);
}

VTLModelObjectPathPtr VTLModelObjectPath::pathByReplacingModelIdentifierWithIdentifier(const QString& identifier) const
{
    VTLModelObjectPathPtr path = copy();
    if (!m_identifiers.isEmpty() && !identifier.isNull())
        path->m_identifiers.last() = identifier;
    return path;
}

VTLModelObjectPathPtr VTLModelObjectPath::pathByAddingIdentifier(const QString& identifier) const
{
    VTLModelObjectPathPtr path = copy();
    if (!identifier.isNull())
        path->m_identifiers.append(identifier);
    return path;
}

// Carries over the identifiers but not m_nonLoadCount, so a load has to be given back on the path
// that made it, not on a copy.
VTLModelObjectPathPtr VTLModelObjectPath::copy() const
{
    return create(m_identifiers);
}

// For {A, E}, A comes from the model manager, then each sub-tree of A is loaded until its root is
// E or has E below it. A path of one identifier loads no sub-tree. Answers nullptr when any step
// finds nothing.
VTLModelObjectPtr VTLModelObjectPath::loadReferencedModelInDocument(const VTLModelDocumentContextPtr& document)
{
    if (!document || m_identifiers.isEmpty())
        return nullptr;
    if (VTLModelPasteContext* context = document->currentPasteContext()) {
        if (VTLModelObjectPtr pasted = context->objectForIdentifier(m_identifiers.last())) {
            // An object that is being pasted is answered without loading a sub-tree; the count
            // makes one later unload do nothing.
            ++m_nonLoadCount;
            return pasted;
        }
    }
    VTLModelManager* manager = document->modelManager();
    VTLModelObjectPtr current = manager ? manager->objectWithIdentifier<VTLModelObject>(m_identifiers.first()) : nullptr;
    for (int i = 1; current && i < m_identifiers.size(); ++i) {
        const QString& wanted = m_identifiers.at(i);
        const auto subtrees = current->modelDynamicallyLoadedSubtreeKeys();
        VTLModelObjectPtr found;
        if (subtrees.isEmpty()) {
            // A container that owns no lazily loaded sub-tree (a path made while pasting): the
            // object is searched among its descendants rather than answering the container.
            if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(current))
                found = tree->childForIdentifier(wanted);
        }
        for (const auto& [key, access] : subtrees) {
            if (!access.load)
                continue;
            const VTLModelObjectPtr root = access.load(*current);
            if (root && root->identifier() == wanted)
                found = root;
            else if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(root))
                found = tree->childForIdentifier(wanted);
            // Leaving here keeps the reference on the sub-tree that holds the match, while one
            // searched in vain is given back below.
            if (found)
                break;
            if (root && access.unload)
                access.unload(*current);
        }
        if (!found) {
            // Give back what the steps before took.
            if (i > 1)
                unloadReferencedModel(current);
            return nullptr;
        }
        current = found;
    }
    return current;
}

void VTLModelObjectPath::unloadReferencedModel(const VTLModelObjectPtr& object)
{
    int count = m_nonLoadCount.load();
    while (count > 0) {
        // On failure the exchange puts the current value into count, so the loop tries again or
        // stops at zero, and the count never drops below it.
        if (m_nonLoadCount.compare_exchange_weak(count, count - 1))
            return;
    }
    // Only what the load took: the sub-trees between the path's first object and the target.
    // Those above it (a page's elements holding a sub-article's page) belong to other holders.
    const QString start = m_identifiers.isEmpty() ? QString() : m_identifiers.first();
    auto current = std::dynamic_pointer_cast<VTLTreeModelObject>(object);
    // For {A, E} with E under root P, the climb goes from E to P to A, unloads A's sub-tree on
    // reaching A, and stops there because A is the path's start.
    while (current && current->identifier() != start) {
        const VTLModelObjectPtr next = upwards(*current);
        if (!next)
            return;
        for (const auto& [key, access] : next->modelDynamicallyLoadedSubtreeKeys()) {
            if (next->modelIsDynamicallyLoadedSubtreeInMemory(key) && access.unload)
                access.unload(*next);
        }
        current = std::dynamic_pointer_cast<VTLTreeModelObject>(next);
    }
}

std::shared_ptr<VTLConnectedTextBoxPath> VTLConnectedTextBoxPath::pathWithModelObjectPath(const VTLModelObjectPath& path)
{
    // Takes over the identifiers only; the new path starts with its own count of loads.
    auto result = std::make_shared<VTLConnectedTextBoxPath>();
    result->setIdentifierPath(path.identifierPath());
    return result;
}

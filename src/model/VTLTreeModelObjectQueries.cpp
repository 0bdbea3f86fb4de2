// Read-only walks over a tree: filters, ancestors, descendants, ancestry tests, unique names.
// All are linear walks without caches; repeated lookups by identifier go to the model manager.
#include "model/VTLTreeModelObject.h"

namespace {

// Gives null for an object that is not a tree model, so each caller treats it as a leaf.
VTLTreeModelObjectPtr asTree(const VTLModelObjectPtr& object)
{
    return std::dynamic_pointer_cast<VTLTreeModelObject>(object);
}

} // namespace

// Collects matches depth first, a child before the matches below it: for A(A1), B the order is A,
// A1, B. Without a child list or filter the result is nullopt; a list in which nothing matches
// gives an empty list.
std::optional<VTLTreeModelObject::ChildList> VTLTreeModelObject::childrenMatchingFilter(const Filter& filter,
                                                                                       bool recurse) const
{
    if (!m_children || !filter)
        return std::nullopt;
    ChildList result;
    // The loop runs over its own local list, so a filter that changes the children does not
    // disturb the iteration.
    for (const ChildList all = allListedChildren(); const VTLModelObjectPtr& child : all) {
        // The flag is local to one level. If the filter stops at A1, the siblings of A1 are
        // skipped, but the caller's loop goes on with the sibling after A. A stop on a child also
        // skips everything below it.
        bool stop = false;
        if (filter(child, stop))
            result.append(child);
        if (stop)
            break;
        if (recurse) {
            if (auto tree = asTree(child)) {
                if (auto below = tree->childrenMatchingFilter(filter, true))
                    result += *below;
            }
        }
    }
    return result;
}

// Collects matches nearest parent first. The recursion ends at the root, whose call gives nullopt
// and adds nothing. Since there is one chain and no siblings, a stop ends the whole walk here.
std::optional<VTLTreeModelObject::ChildList> VTLTreeModelObject::parentsMatchingFilter(const Filter& filter,
                                                                                      bool recurse) const
{
    const VTLTreeModelObjectPtr parent = parentObject();
    if (!parent || !filter)
        return std::nullopt;
    ChildList result;
    bool stop = false;
    if (filter(parent, stop))
        result.append(parent);
    if (!stop && recurse) {
        if (auto above = parent->parentsMatchingFilter(filter, true))
            result += *above;
    }
    return result;
}

// The filter may hold the class by reference because the walk finishes before this method returns.
// A missing child list becomes an empty result.
VTLTreeModelObject::ChildList VTLTreeModelObject::childrenOfClass(const VTLKeyValueClass& cls) const
{
    return childrenMatchingFilter([&cls](const VTLModelObjectPtr& o, bool&) { return o->isKindOf(cls); }, true)
        .value_or(ChildList());
}

// Compares the address of the class object, so a subclass does not match. This relies on one class
// object per class, and objects of other classes are still searched below.
VTLTreeModelObject::ChildList VTLTreeModelObject::childrenOfClassAndNoSubclass(const VTLKeyValueClass& cls) const
{
    return childrenMatchingFilter([&cls](const VTLModelObjectPtr& o, bool&) { return &o->keyValueClass() == &cls; }, true)
        .value_or(ChildList());
}

VTLTreeModelObject::ChildList VTLTreeModelObject::parentsOfClass(const VTLKeyValueClass& cls) const
{
    return parentsMatchingFilter([&cls](const VTLModelObjectPtr& o, bool&) { return o->isKindOf(cls); }, true)
        .value_or(ChildList());
}

// Depth first, returning at the first match. The filter's result is tested before its stop flag,
// so an object that matches and stops is still returned. A stop without a match gives null, which
// a calling level cannot tell from an unsuccessful search, so that level continues with its next
// child.
VTLModelObjectPtr VTLTreeModelObject::firstChildMatchingFilter(const Filter& filter, bool recurse) const
{
    if (!filter)
        return nullptr;
    bool stop = false;
    for (const VTLModelObjectPtr& child : children()) {
        if (filter(child, stop))
            return child;
        if (stop)
            return nullptr;
        if (recurse) {
            if (auto tree = asTree(child)) {
                if (VTLModelObjectPtr found = tree->firstChildMatchingFilter(filter, true))
                    return found;
            }
        }
    }
    return nullptr;
}

// Tests what is below this object, not the object itself. If an identifier occurs twice, the first
// in depth-first order is returned.
VTLModelObjectPtr VTLTreeModelObject::childForIdentifier(const QString& identifier) const
{
    return firstChildMatchingFilter([&identifier](const VTLModelObjectPtr& o, bool&) { return o->identifier() == identifier; },
                                    true);
}

VTLModelObjectPtr VTLTreeModelObject::firstChildOfClass(const VTLKeyValueClass& cls) const
{
    return firstChildMatchingFilter([&cls](const VTLModelObjectPtr& o, bool&) { return o->isKindOf(cls); }, true);
}

// Starts at the parent, so an object that is itself of the class does not find itself.
VTLTreeModelObjectPtr VTLTreeModelObject::firstParentOfClass(const VTLKeyValueClass& cls) const
{
    const VTLTreeModelObjectPtr parent = parentObject();
    if (!parent)
        return nullptr;
    return parent->isKindOf(cls) ? parent : parent->firstParentOfClass(cls);
}

// With typed children the index counts within the list that holds the child, not over all lists:
// for lists (a, b) and (c), c has index 0.
qint64 VTLTreeModelObject::indexOfChild(const VTLModelObjectPtr& child) const
{
    if (childrenAreTyped() && m_typedChildren) {
        for (const auto& list : *m_typedChildren) {
            const int index = list ? list->indexOf(child) : -1;
            if (index >= 0)
                return index;
        }
        return VTLNotFound;
    }
    const int index = children().indexOf(child);
    // Qt reports a miss as -1; callers get VTLNotFound instead.
    return index >= 0 ? index : VTLNotFound;
}

// The object's own parent link answers first, without a search.
VTLTreeModelObjectPtr VTLTreeModelObject::parentOfChild(const VTLModelObjectPtr& object) const
{
    if (auto tree = asTree(object)) {
        if (VTLTreeModelObjectPtr parent = tree->parentObject())
            return parent;
    }
    // Objects that are not tree models, or have no parent set, are looked up by searching the
    // descendants for a tree that lists them.
    VTLModelObjectPtr holder = firstChildMatchingFilter(
        [&object](const VTLModelObjectPtr& o, bool&) {
            auto tree = asTree(o);
            return tree && tree->children().contains(object);
        },
        true);
    return asTree(holder);
}

VTLTreeModelObjectPtr VTLTreeModelObject::parentFromCollection(const QList<VTLTreeModelObjectPtr>& trees) const
{
    // shared_from_this() is const in a const method, while the search takes a non-const pointer,
    // hence the casts. The object must already be owned by a shared pointer.
    const VTLModelObjectPtr self =
        std::const_pointer_cast<VTLModelObject>(std::static_pointer_cast<const VTLModelObject>(shared_from_this()));
    for (const VTLTreeModelObjectPtr& tree : trees) {
        if (VTLTreeModelObjectPtr parent = tree ? tree->parentOfChild(self) : nullptr)
            return parent;
    }
    return nullptr;
}

void VTLTreeModelObject::applyBlockToChildren(const Visitor& visitor, bool recurse) const
{
    if (!visitor)
        return;
    // The visitor may add or remove children: this level follows the list as it was at the start.
    // A child's own list is read after the visit to that child, so additions made there are
    // visited.
    for (const ChildList snapshot = children(); const VTLModelObjectPtr& child : snapshot) {
        bool stop = false;
        visitor(child, stop);
        if (stop)
            return;
        if (recurse) {
            if (auto tree = asTree(child))
                tree->applyBlockToChildren(visitor, true);
        }
    }
}

// A stop on this object skips all children. Without recursion the direct children are still
// visited.
void VTLTreeModelObject::applyBlockToSelfAndChildren(const Visitor& visitor, bool recurse)
{
    if (!visitor)
        return;
    bool stop = false;
    visitor(sharedModelObject(), stop);
    if (!stop)
        applyBlockToChildren(visitor, recurse);
}

void VTLTreeModelObject::applyBlockToAncestors(const Visitor& visitor) const
{
    if (!visitor)
        return;
    // The next parent is read after the visit, so a visitor that detaches the parent ends the walk
    // there.
    for (VTLTreeModelObjectPtr parent = parentObject(); parent; parent = parent->parentObject()) {
        bool stop = false;
        visitor(parent, stop);
        if (stop)
            return;
    }
}

// An object counts as its own ancestor, and in the next tests as its own descendant.
bool VTLTreeModelObject::isAncestorOfTreeModelWithIdentifier(const QString& identifier) const
{
    return this->identifier() == identifier || childForIdentifier(identifier) != nullptr;
}

bool VTLTreeModelObject::isDescendantOfTreeModelWithIdentifier(const QString& identifier) const
{
    if (this->identifier() == identifier)
        return true;
    for (VTLTreeModelObjectPtr parent = parentObject(); parent; parent = parent->parentObject()) {
        if (parent->identifier() == identifier)
            return true;
    }
    return false;
}

// The pointer is only compared, never dereferenced; null gives false.
bool VTLTreeModelObject::isDescendantOf(const VTLModelObject* object) const
{
    if (object == this)
        return true;
    for (VTLTreeModelObjectPtr parent = parentObject(); parent; parent = parent->parentObject()) {
        if (parent.get() == object)
            return true;
    }
    return false;
}

bool VTLTreeModelObject::isAncestorOf(const VTLModelObject* object) const
{
    if (object == this)
        return true;
    return firstChildMatchingFilter([object](const VTLModelObjectPtr& o, bool&) { return o.get() == object; }, true) != nullptr;
}

// An invalid value is unique by definition. This object's own value counts too, so asking an
// object about the name it already has gives false.
bool VTLTreeModelObject::isValueUniqueInTree(const QVariant& value, const QString& key) const
{
    if (!value.isValid())
        return true;
    // The class is asked for the key first, so objects that do not declare it are passed over.
    if (keyValueClass().keyInfo(key) && VTLKeyValueEqual(this->value(key), value))
        return false;
    for (const VTLModelObjectPtr& child : children()) {
        if (auto tree = asTree(child)) {
            if (!tree->isValueUniqueInTree(value, key))
                return false;
        } else if (child->keyValueClass().keyInfo(key) && VTLKeyValueEqual(child->value(key), value)) {
            return false;
        }
    }
    return true;
}

// Lists all direct children before anything deeper: A(A1), B gives A, B, A1, where
// flattenedChildren gives A, A1, B. An empty child list gives an empty result here, but nullopt
// there.
std::optional<VTLTreeModelObject::ChildList> VTLTreeModelObject::descendants() const
{
    if (!m_children)
        return std::nullopt;
    ChildList result = *m_children;
    for (const VTLModelObjectPtr& child : std::as_const(*m_children)) {
        if (auto tree = asTree(child)) {
            if (auto below = tree->descendants())
                result += *below;
        }
    }
    return result;
}

// Adds a number from 2 upwards: with "Page" and "Page 2" taken, the result is "Page 3". Only this
// object and what is below it are checked, so the choice of receiver sets the scope of uniqueness.
QString VTLTreeModelObject::findUniqueNameForName(const QString& name, const QString& key) const
{
    if (name.isNull())
        return {};
    if (isValueUniqueInTree(name, key))
        return name;
    // The loop ends because the tree holds finitely many values that can block a candidate.
    for (quint64 n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" %1").arg(n);
        if (isValueUniqueInTree(candidate, key))
            return candidate;
    }
}

std::optional<VTLTreeModelObject::ChildList> VTLTreeModelObject::flattenedChildren() const
{
    if (!m_children || m_children->isEmpty())
        return std::nullopt;
    ChildList result;
    for (const VTLModelObjectPtr& child : std::as_const(*m_children)) {
        result.append(child);
        if (auto tree = asTree(child)) {
            if (auto below = tree->flattenedChildren())
                result += *below;
        }
    }
    return result;
}

// VTLContentElementsManager: the container of a page's content elements (its boxes). It is the root
// of a separately stored, lazily loaded sub-tree that the page lends out by reference count; its
// owner (managedSubtreeOwner) is the page.
//
// Every insertion and removal of an element goes through insertChild / removeChildAtIndexNonRecursive:
// the element is told its content provider (the page, when the page provides web content; none
// after removal) and one did-add or did-remove notification is posted on the default centre with
// the document, the page and the manager (each only when there is one). A new owner is told to every
// content element of the sub-tree, at every depth. Insertions and removals are undoable.
//
// In HTML emission the manager writes nothing itself; its children are the emitted elements.
// Main thread only.
#pragma once

#include "model/VTLTreeModelObject.h"
#include "web/VTLHTMLEmitter.h"

class VTLWebkitContentProvider;

class VTLContentElementsManager : public VTLTreeModelObject, public VTLWebkitHTMLEmittingNode
{
public:
    using Ptr = std::shared_ptr<VTLContentElementsManager>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentElementsManager(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentElementsManager() override;

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Content Elements Manager"); }

    void insertChild(const VTLModelObjectPtr& child, int index) override;
    void removeChildAtIndexNonRecursive(int index) override;
    void setManagedSubtreeOwner(const VTLModelObjectPtr& owner) override;

    VTLWebkitHTMLEmittedContent vtlEmittedDomNodesAndStylesForDocument(const VTLDOMDocument& document,
                                                                      const QVariantMap& attributes) override;
    QList<VTLWebkitHTMLEmittingNode*> vtlEmittedDomChildren() override;

private:
    // The owner when it is a tree object that provides web content (a page), else nullptr.
    static VTLModelObjectPtr contentProviderFromSubtreeOwner(const VTLModelObjectPtr& owner);
};

// What content elements need of the application-wide tag store (subsystem 10, built later): the
// tags that elements carry copies of. A tag is a model object with an "identifier" and an unsigned
// "order" key; elements read and write the order by key-value coding. The asset library registers
// the store with VTLContentSetServices (content/VTLContentServices.h); until then every element
// keeps the tag it was given and orders itself among the elements that carry the same identifier.
#pragma once

#include "model/VTLModelObject.h"

// The key of a tag's order.
extern const QString kVTLContentTagOrderKey;  // "order"

class VTLContentTagStore
{
public:
    virtual ~VTLContentTagStore() = default;
    // The application-wide tag with the identifier; nullptr when there is none.
    virtual VTLModelObjectPtr tagForIdentifier(const QString& identifier) const = 0;
    virtual bool tagIdentifierExists(const QString& identifier) const = 0;
};

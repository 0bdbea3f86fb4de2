// The two readers of the service's objects from outside: a reply of the service (a JSON object)
// and a cache file. Both make only the service's classes, and only the one expected: class names
// inside the data are removed and set by us.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <memory>

class VTLKeyValueClass;
class VTLQMAPIModelObject;

// The object of class `cls` a reply describes; nullptr when the reply has no "id" or does not
// make one. A user's embedded publishers become publisher objects (at most
// kVTLQMAPIMaximumEmbeddedPublishers; bare identifiers stay, anything else is left out).
std::shared_ptr<VTLQMAPIModelObject> VTLQMAPIModelObjectFromReply(const QJsonObject& reply, const VTLKeyValueClass& cls);
// The object a cache file holds: one of the service's classes named in the file; a user's
// publishers as identifiers. nullptr for anything else.
std::shared_ptr<VTLQMAPIModelObject> VTLQMAPIModelObjectFromCacheData(const QByteArray& data);

// The most publishers a user reply may embed; later ones are left out.
constexpr int kVTLQMAPIMaximumEmbeddedPublishers = 256;

// Replies of the publishing service: a JSON object read as each of the service's classes.
#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIModelReading.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUser.h"

#include <QByteArray>
#include <QJsonDocument>

// Each class's reader has to accept any JSON object, including one shaped for another class, and
// what it makes must also write back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Text that is not JSON gives a null document, and an array is no object either, so both leave
    // before a class is tried.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (!document.isObject())
        return 0;
    for (const VTLKeyValueClass* cls : {&VTLQMAPIUser::staticClass(), &VTLQMAPIPublisher::staticClass(), &VTLQMAPIArticle::staticClass(),
                                        &VTLQMAPIArticleCollection::staticClass(), &VTLQMAPIUpload::staticClass()}) {
        const auto object = VTLQMAPIModelObjectFromReply(document.object(), *cls);
        // The cast succeeds only for a user object. Its publishers are replaced before the write
        // back below, so the properties are written in that state.
        if (auto user = std::dynamic_pointer_cast<VTLQMAPIUser>(object))
            user->ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(kVTLQMAPIUserPublishersKey);
        if (object)
            object->propertiesJSONData();
    }
    return 0;
}

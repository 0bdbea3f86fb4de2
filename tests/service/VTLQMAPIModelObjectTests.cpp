// The service's model objects: key mapping, upload form fields and status names.
#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUser.h"

#include "app/VTLPreferences.h"
#include "platform/VTLUserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Takes the route of a service reply: the JSON is parsed, its keys are prepared under the class
// name of T, and the object is built from the result. The tests assert the pointer before they use
// it.
template <class T>
std::shared_ptr<T> modelFromReply(const char* json)
{
    return VTLQMAPIModelObject::fromStorageDictionary<T>(VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(
        QJsonDocument::fromJson(json).object(), T::staticClass().name()));
}

} // namespace

TEST(VTLQMAPIModelObjectTest, ServiceKeysMapToPropertiesBothWays)
{
    auto article = modelFromReply<VTLQMAPIArticle>(R"({"id": "a-1", "title": "T", "publisher": 4, "status": 3, "image_url": "https://x/y.png"})");
    ASSERT_TRUE(article);
    EXPECT_EQ(article->apiIdentifierString(), QStringLiteral("a-1"));
    // A textual id is kept as the string only, so the numeric identifier stays 0.
    EXPECT_EQ(article->apiIdentifier(), 0u);
    EXPECT_EQ(article->owningPublisherAPIIdentifier(), 4u);
    // Mapped but not stored: replies never set them.
    EXPECT_EQ(article->status(), 0u);
    EXPECT_TRUE(article->imageURLString().isEmpty());
    EXPECT_EQ(article->apiKeyForMappedKey(QStringLiteral("owningPublisherAPIIdentifier")), QStringLiteral("publisher"));
    EXPECT_EQ(article->mappedKeyForAPIKey(QStringLiteral("id")), QStringLiteral("apiIdentifierString"));
    // A null key gives a null name, so a caller can tell it from a mapped one.
    EXPECT_TRUE(article->mappedKeyForAPIKey(QString()).isNull());
    const QJsonObject stored = article->propertiesJSONDictionary();
    EXPECT_EQ(stored.value(QStringLiteral("id")).toString(), QStringLiteral("a-1"));
    EXPECT_EQ(stored.value(QStringLiteral("publisher")).toInt(), 4);
    EXPECT_TRUE(stored.contains(QStringLiteral("creationDate")));
    auto user = modelFromReply<VTLQMAPIUser>(R"({"id": 8, "first_name": "A", "avatar": "https://x/a.png"})");
    ASSERT_TRUE(user);
    // Here the id is a number in the reply, and the string form is derived from it.
    EXPECT_EQ(user->apiIdentifierAsString(), QStringLiteral("8"));
    EXPECT_EQ(user->copy()->propertiesJSONDictionary().value(QStringLiteral("first_name")).toString(), QStringLiteral("A"));
}

TEST(VTLQMAPIModelObjectTest, UploadFormFieldsAndStatusNames)
{
    // Of the five fields two survive. "policy" has no value and the third has no name, so both are
    // dropped; "acl" comes twice and the later value, "b", wins. The ${filename} placeholder must
    // come through as it is.
    auto upload = modelFromReply<VTLQMAPIUpload>(R"({"id": "u", "article": "a", "status": "paused", "aws_form_fields":
        {"action": "https://s/", "fields": [{"name": "key", "value": "p/${filename}"}, {"name": "policy"}, {"value": "x"},
                                           {"name": "acl", "value": "a"}, {"name": "acl", "value": "b"}]}})");
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->representsActualUploadObject());
    EXPECT_EQ(upload->status(), 2u);
    const QVariantMap fields = upload->awsFields().value(QStringLiteral("fields")).toMap();
    EXPECT_EQ(fields, (QVariantMap{{QStringLiteral("key"), QStringLiteral("p/${filename}")}, {QStringLiteral("acl"), QStringLiteral("b")}}));
    EXPECT_EQ(upload->awsFields().value(QStringLiteral("action")).toString(), QStringLiteral("https://s/"));
    EXPECT_EQ(upload->propertiesJSONDictionary().value(QStringLiteral("status")).toString(), QStringLiteral("paused"));
    // A status name that is not known does not fail the object: it reads as 4.
    EXPECT_EQ(modelFromReply<VTLQMAPIUpload>(R"({"status": "flying"})")->status(), 4u);
    EXPECT_TRUE(VTLQMAPIUploadStatusToString(6).isNull());
    EXPECT_EQ(VTLQMAPIUploadStatusFromString(QStringLiteral("finished")), 5u);
    // An upload built from bare form fields has no id or article, and must not pass for one the
    // service made.
    EXPECT_FALSE(VTLQMAPIUpload::initWithRawAWSFieldsDictionary(QJsonObject{{QStringLiteral("action"), QStringLiteral("https://s/")}})
                     ->representsActualUploadObject());
}

TEST(VTLQMAPIModelObjectTest, UserPublishersBecomeIdentifiers)
{
    QJsonObject reply = QJsonDocument::fromJson(R"({"id": 1, "publishers": [{"id": 4, "name": "P"}, 9, "junk"]})").object();
    QJsonObject prepared = VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(reply, QStringLiteral("VTLQMAPIUser"));
    QJsonArray publishers;
    // The nested publisher goes through the key preparation under its own class name. The list is
    // then put together by hand from that dictionary and the bare identifier 9, leaving "junk"
    // out, and replaces the one in the prepared user.
    publishers << VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(
        reply.value(QStringLiteral("publishers")).toArray().at(0).toObject(), QStringLiteral("VTLQMAPIPublisher"));
    publishers << 9;
    prepared.insert(QStringLiteral("publishers"), publishers);
    VTLQMAPIPublisher::staticClass();
    auto user = VTLQMAPIModelObject::fromStorageDictionary<VTLQMAPIUser>(prepared);
    ASSERT_TRUE(user);
    // The call returns the publisher objects it takes out and leaves their identifiers in place.
    // From [publisher 4, 9] it returns one object, as 9 was a number already, and the user then
    // holds [4, 9] in the same order.
    const auto ripped = user->ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(kVTLQMAPIUserPublishersKey);
    ASSERT_EQ(ripped.size(), 1);
    EXPECT_EQ(ripped.first()->apiIdentifier(), 4u);
    EXPECT_EQ(user->publishers(), (QVariantList{quint64(4), quint64(9)}));
    // A property that holds no array of models yields an empty list.
    EXPECT_TRUE(user->ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(kVTLQMAPIUserFirstNameKey).isEmpty());
}

TEST(VTLQMAPIModelObjectTest, CurrentUserPreferenceReadsMinusOneWhenUnset)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The defaults are pointed at a file in a fresh folder before anything is read, so values
    // stored on the machine cannot reach the test. Registering the defaults next supplies what an
    // unset key reads as.
    VTLUserDefaults::standardUserDefaults().useSettingsFile(folder.filePath(QStringLiteral("preferences.ini")));
    VTLPreferencesRegisterBundleDefaults();
    EXPECT_EQ(VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey), -1);
    EXPECT_TRUE(VTLPreferencesValueForKey(kVTLPreferencesQuillmereAPIEndpointKey).toString().isEmpty());
}

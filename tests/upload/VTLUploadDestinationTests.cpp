// Destinations: the type's string and scheme forms, the port field's conversions, the password
// through memory, keychain (in-memory store) and the asking callback, and the keychain item keys.
#include "upload/VTLUploadDestinationDescriptor.h"

#include "app/VTLAppConstants.h"
#include "model/VTLModelStorage.h"
#include "common/VTLTestSecretService.h"
#include "upload/VTLKeychain.h"
#include "upload/VTLUploadController.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// googletest builds a new fixture object for each TEST_F, so the secret store scope opens before a
// test body runs and closes after it. Tests that read or write keychain items use this fixture;
// the plain TEST cases here touch no item.
class VTLUploadDestinationTest : public ::testing::Test
{
protected:
    VTLTestMemorySecretStoreScope m_secrets;
};

} // namespace

TEST(VTLUploadType, StringsAndSchemes)
{
    EXPECT_EQ(VTLUploadTypeFromString(QStringLiteral("kVTLUploadTypeSFTP")), kVTLUploadTypeSFTP);
    // The lookup is exact: a lower-case spelling is not matched, and null, empty and the unknown
    // type's own string all give the unknown type rather than an error.
    for (const QString& s : {QStringLiteral("kvtluploadtypeftp"), QString(), QStringLiteral(""),
                             QStringLiteral("kVTLUploadTypeUnknown")})
        EXPECT_EQ(VTLUploadTypeFromString(s), kVTLUploadTypeUnknown) << s.toStdString();
    EXPECT_EQ(VTLUploadTypeToString(0), QStringLiteral("kVTLUploadTypeUnknown"));
    EXPECT_EQ(VTLUploadTypeToString(kVTLUploadTypeQuillmere), QStringLiteral("kVTLUploadTypeQuillmere"));
    EXPECT_EQ(VTLUploadTypeURLSchemeForType(kVTLUploadTypeSFTP), QStringLiteral("ssh"));
    // A number that is no known type still yields a scheme word, so a key or name can be built
    // from it. The stored-form test below relies on this for a type it cannot read.
    EXPECT_EQ(VTLUploadTypeURLSchemeForType(7), QStringLiteral("unknown"));
}

TEST(VTLUploadType, PortFieldConversions)
{
    // Zero means that no port was chosen, so the field shows no digits. QString equality treats
    // null and empty as the same, so this does not tell which of the two comes back.
    EXPECT_EQ(VTLNetworkPortValueTransformerTransformedValue(0), QString());
    EXPECT_EQ(VTLNetworkPortValueTransformerTransformedValue(2121), QStringLiteral("2121"));
    // Typed text is clamped to 0 through 65535, never wrapped: 70000 becomes 65535, -5 becomes 0,
    // and text without a number becomes 0. The twenty-digit entry is too large even for 64 bits
    // and must still end at the upper limit.
    const QList<QPair<QString, uint64_t>> cases = {{"70000", 65535}, {"-5", 0}, {"abc", 0}, {"21", 21},
                                                   {"99999999999999999999", 65535}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VTLNetworkPortValueTransformerReverseTransformedValue(c.first), c.second) << c.first.toStdString();
}

TEST_F(VTLUploadDestinationTest, ItemKeysFollowTypeUserHostAndPort)
{
    auto d = VTLUploadDestinationDescriptor::create();
    // A new descriptor is of type FTP with port 0. The key puts in the scheme's usual port, 21,
    // and writes missing names as (null), so a key exists even before the fields are filled.
    EXPECT_EQ(d->keyChainNameForPassword(), QStringLiteral("server-upload-ftp://(null)@(null):21"));
    d->setUsername(QStringLiteral("ann"));
    d->setHostname(QStringLiteral("example.org"));
    EXPECT_EQ(d->keyChainNameForPassword(), QStringLiteral("server-upload-ftp://ann@example.org:21"));
    d->setType(kVTLUploadTypeSFTP);
    // The port is still 0, so changing the type changes both the scheme and the port put in its
    // place, from 21 to 22.
    EXPECT_EQ(d->keyChainNameForPassword(), QStringLiteral("server-upload-ssh://ann@example.org:22"));
    d->setPort(2222);
    EXPECT_EQ(d->keyChainNameForPassword(), QStringLiteral("server-upload-ssh://ann@example.org:2222"));
    d->setType(kVTLUploadTypeFTP);
    // A port set explicitly survives the change of type; only port 0 follows the scheme.
    EXPECT_EQ(d->keyChainNameForPassword(), QStringLiteral("server-upload-ftp://ann@example.org:2222"));
    // Placeholders in names stay as typed.
    d->setUsername(QStringLiteral("%1%2"));
    // A key built by chained QString::arg calls would take the %1 and %2 inside the user name for
    // places to fill. The name has to come through unchanged.
    EXPECT_EQ(d->keyChainNameForPassword(), QStringLiteral("server-upload-ftp://%1%2@example.org:2222"));
}

TEST_F(VTLUploadDestinationTest, PasswordFromMemoryKeychainThenCallback)
{
    auto d = VTLUploadDestinationDescriptor::create();
    d->setUsername(QStringLiteral("ann"));
    d->setHostname(QStringLiteral("example.org"));
    int asked = 0;
    // The callback gives up the first time and answers the second time; the counter shows which
    // reads reached it.
    d->setRetrievePasswordBlock([&asked](VTLUploadDestinationDescriptor&) {
        ++asked;
        return asked == 1 ? QString() : QStringLiteral("typed");
    });
    // Neither memory nor keychain has a password yet, so the callback runs. Its null answer is not
    // remembered and the next read asks again; the typed answer is kept, so the third read leaves
    // the count at 2.
    EXPECT_TRUE(d->password().isNull());
    EXPECT_EQ(d->password(), QStringLiteral("typed"));
    EXPECT_EQ(d->password(), QStringLiteral("typed"));
    EXPECT_EQ(asked, 2);

    d->setAndStorePassword(QStringLiteral("stored"));
    EXPECT_EQ(VTLKeychainStringForKey(d->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName),
              QStringLiteral("stored"));
    EXPECT_EQ(d->password(), QStringLiteral("stored"));
    EXPECT_EQ(asked, 2);

    // Another port reads another item; the old one stays.
    d->setPort(2121);
    // With the password in memory cleared and the callback removed, only the keychain could
    // answer, and the key now ends in :2121, where nothing was stored.
    d->setPassword(QString());
    d->setRetrievePasswordBlock(nullptr);
    EXPECT_TRUE(d->password().isNull());
    // Port 0 leads back to the key ending in :21, whose item was untouched by the change of port.
    d->setPort(0);
    EXPECT_EQ(d->password(), QStringLiteral("stored"));

    // Storing null clears memory and removes the item. Were the item left, the next read would
    // find it, as the read just above did.
    d->setAndStorePassword(QString());
    EXPECT_TRUE(d->password().isNull());
}

TEST_F(VTLUploadDestinationTest, ValidityNamesAndBackEnds)
{
    auto d = VTLUploadDestinationDescriptor::create();
    d->setUsername(QStringLiteral("ann"));
    // A host of nothing but white space counts as missing.
    d->setHostname(QStringLiteral("  \n"));
    EXPECT_FALSE(d->checkValidity());
    d->setHostname(QStringLiteral("example.org"));
    EXPECT_TRUE(d->checkValidity());
    EXPECT_TRUE(d->valid());
    EXPECT_EQ(d->humanReadableName(), QStringLiteral("ftp://ann@example.org"));
    d->setType(kVTLUploadTypeSFTP);
    EXPECT_EQ(d->humanReadableName(), QStringLiteral("ssh://ann@example.org"));
    // An empty nickname is still a nickname and is shown as such; only a null one falls back to
    // the URL form.
    d->setNickname(QStringLiteral(""));
    EXPECT_EQ(d->humanReadableName(), QStringLiteral(""));
    d->setNickname(QString());
    // This type has no name of its own, no port and no back end, so even with user and host set
    // the descriptor is invalid and callers must expect a null controller.
    d->setType(kVTLUploadTypeQuillmere);
    EXPECT_TRUE(d->humanReadableName().isNull());
    EXPECT_FALSE(d->checkValidity());
    EXPECT_EQ(d->safePort(), 0u);
    EXPECT_EQ(d->createUploadController(), nullptr);
    d->setType(kVTLUploadTypeFTP);
    auto ftp = d->createUploadController();
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->className(), QStringLiteral("VTLFTPUploadController"));
}

TEST(VTLUploadControllerBase, AbstractOperationsRaiseAndPathsJoin)
{
    VTLUploadController base;
    try {
        base.listDirectoryAtAbsolutePath(QStringLiteral("/"), nullptr, nullptr);
        FAIL() << "no exception";
    } catch (const VTLNotImplementedException& e) {
        EXPECT_STREQ(e.what(), "NotImplemented: VTLUploadController [listDirectoryAtAbsolutePath:error:]");
    }
    EXPECT_EQ(VTLUploadControllerJoinPath(QStringLiteral("/home/ann"), QStringLiteral("/site")),
              QStringLiteral("/home/ann/site"));
    // Without a base the relative path comes back as it was, with no slash put in front.
    EXPECT_EQ(VTLUploadControllerJoinPath(QString(), QStringLiteral("site")), QStringLiteral("site"));
    auto d = VTLUploadDestinationDescriptor::create();
    d->setRemotePath(QStringLiteral("site"));
    base.setUploadDestinationDescriptor(d);
    base.registerRemoteWorkingDirectory(QStringLiteral("/home/ann"));
    EXPECT_EQ(base.remoteBasePath(), QStringLiteral("/home/ann/site"));
    for (const char* bad : {"", ".", "..", "a/b", "x\r\nDELE y", "tab\t"})
        EXPECT_FALSE(VTLUploadControllerIsSafeListedName(QString::fromLatin1(bad, int(strlen(bad)))));
    // The length is passed because the form without it stops at the NUL and would test the
    // harmless name "nul".
    EXPECT_FALSE(VTLUploadControllerIsSafeListedName(QString::fromLatin1("nul\0x", 5)));
    EXPECT_TRUE(VTLUploadControllerIsSafeListedName(QStringLiteral("Ünïcode name .txt")));
}

TEST_F(VTLUploadDestinationTest, StoredFormKeepsKeysTypeStringsAndUnknownTypes)
{
    auto collection = VTLUploadDestinationCollection::create();
    auto d = VTLUploadDestinationDescriptor::create();
    d->setType(kVTLUploadTypeSFTP);
    d->setHostname(QStringLiteral("example.org"));
    d->setUsername(QStringLiteral("ann"));
    d->setPassword(QStringLiteral("never-stored"));
    collection->appendChild(d);
    const QJsonObject stored = collection->propertiesJSONDictionary();
    EXPECT_EQ(stored.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLUploadDestinationCollection"));
    EXPECT_EQ(stored.value(QStringLiteral("modelVersion")).toString(), QStringLiteral("1.0"));
    const QJsonObject entry = stored.value(QStringLiteral("children")).toArray().at(0).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLUploadDestinationDescriptor"));
    EXPECT_EQ(entry.value(QStringLiteral("type")).toString(), QStringLiteral("kVTLUploadTypeSFTP"));
    // The default of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(entry.value(QStringLiteral("port")).toInt(-1), 0);
    EXPECT_EQ(entry.value(QStringLiteral("identifier")).toString(), d->identifier());
    for (const char* absent : {"nickname", "remotePath", "valid", "children"})
        EXPECT_FALSE(entry.contains(QLatin1String(absent))) << absent;
    EXPECT_FALSE(collection->propertiesJSONData().contains("never-stored"));

    // A type of a later version reads as unknown and is written back as it came; nil port is 0.
    QJsonObject later = entry;
    later.insert(QStringLiteral("type"), QStringLiteral("kVTLUploadTypeWebDAV"));
    later.insert(QStringLiteral("port"), 2222);
    auto read = VTLStorageObjectFromDictionary<VTLUploadDestinationDescriptor>(later);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type(), uint64_t(kVTLUploadTypeUnknown));
    EXPECT_FALSE(read->checkValidity());
    EXPECT_EQ(read->createUploadController(), nullptr);
    EXPECT_EQ(read->propertiesJSONDictionary().value(QStringLiteral("type")).toString(), QStringLiteral("kVTLUploadTypeWebDAV"));
    EXPECT_EQ(read->keyChainNameForPassword(), QStringLiteral("server-upload-unknown://ann@example.org:2222"));
    read->setValue(kVTLUploadDestinationDescriptorPortKey, QVariant());
    EXPECT_EQ(read->port(), 0u);
    // Setting a type drops the kept string of the later version; otherwise the old string would be
    // written back over the user's choice.
    read->setType(kVTLUploadTypeFTP);
    EXPECT_EQ(read->propertiesJSONDictionary().value(QStringLiteral("type")).toString(), QStringLiteral("kVTLUploadTypeFTP"));
}

// Undo and redo replay a removal as the change stream does: the hook before the removal, and a
// new object decoded from the stored form, inserted, then told it was restored.
TEST_F(VTLUploadDestinationTest, DeletingParksThePasswordAndRestoringPutsItBack)
{
    auto collection = VTLUploadDestinationCollection::create();
    auto make = [&](const QString& nickname, const QString& password) {
        auto d = VTLUploadDestinationDescriptor::create();
        d->setNickname(nickname);
        d->setHostname(QStringLiteral("example.org"));
        d->setUsername(QStringLiteral("ann"));
        // Each descriptor made here has the same user, host, type and port, hence the same item.
        // Storing a null password would remove the item another one had stored.
        if (!password.isNull())
            d->setAndStorePassword(password);
        collection->appendChild(d);
        return d;
    };
    // Reads the keychain directly, since password() could answer from memory or ask the callback
    // and hide a missing item.
    auto item = [](const VTLUploadDestinationDescriptorPtr& d) {
        return VTLKeychainStringForKey(d->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
    };
    auto restore = [&](const QJsonObject& stored) {
        auto back = VTLStorageObjectFromDictionary<VTLUploadDestinationDescriptor>(stored);
        collection->insertChild(back, 0);
        back->modelObjectHasBeenRestored();
        return back;
    };
    auto one = make(QStringLiteral("one"), QStringLiteral("pw-1"));
    // Removal must find the password without asking the user, so any call fails the test.
    one->setRetrievePasswordBlock([](VTLUploadDestinationDescriptor&) -> QString {
        ADD_FAILURE() << "asked while deleting";
        return QString();
    });
    const QString id = one->identifier();
    // Taken before the removal. It holds no password, so a restored object can get one back only
    // through the temporary store.
    const QJsonObject stored = one->propertiesJSONDictionary();
    collection->removeChild(one);
    EXPECT_TRUE(item(one).isNull());
    // The password is parked under the identifier, not the item key, because several favourites
    // can share one key.
    EXPECT_EQ(VTLKeychainTemporaryStoreStringForKey(id), QStringLiteral("pw-1"));

    auto restored = restore(stored);  // undo
    EXPECT_EQ(restored->identifier(), id);
    EXPECT_EQ(item(restored), QStringLiteral("pw-1"));
    // Restoring moves the password rather than copying it, so the temporary entry is gone
    // afterwards.
    EXPECT_TRUE(VTLKeychainTemporaryStoreStringForKey(id).isNull());
    collection->removeChild(restored);  // redo
    EXPECT_TRUE(item(restored).isNull());
    EXPECT_EQ(VTLKeychainTemporaryStoreStringForKey(id), QStringLiteral("pw-1"));
    // A launch empties the temporary store: the parked password is gone, and a restore finds nothing.
    VTLKeychainTemporaryStoreRemoveAllStrings();
    restored = restore(stored);
    EXPECT_TRUE(item(restored).isNull());
    // Leaves the collection without a favourite of this connection; one left behind would keep the
    // shared item alive in the steps below.
    collection->removeChild(restored);

    // Two favourites of one connection share the item: deleting one keeps the other's password.
    auto a = make(QStringLiteral("a"), QStringLiteral("shared"));
    auto b = make(QStringLiteral("b"), QString());
    collection->removeChild(a);
    EXPECT_EQ(b->password(), QStringLiteral("shared"));
    // The password is parked although the item stays for the other favourite.
    EXPECT_EQ(VTLKeychainTemporaryStoreStringForKey(a->identifier()), QStringLiteral("shared"));
    // The last one takes it; one without a password parks nothing.
    collection->removeChild(b);
    EXPECT_TRUE(item(b).isNull());
    auto none = make(QStringLiteral("none"), QString());
    collection->removeChild(none);
    EXPECT_TRUE(VTLKeychainTemporaryStoreStringForKey(none->identifier()).isNull());
}

// Destinations: the type's string and scheme forms, the port field's conversions, the password
// through memory, keychain (in-memory store) and the asking callback, and the keychain item keys.
#include "upload/VTLUploadDestinationDescriptor.h"

#include "app/VTLAppConstants.h"
#include "platform/VTLSecretStore.h"
#include "upload/VTLKeychain.h"
#include "upload/VTLUploadController.h"

#include <gtest/gtest.h>

namespace {

class VTLUploadDestinationTest : public ::testing::Test
{
protected:
    void SetUp() override { VTLSecretStore::setShared(std::make_shared<VTLMemorySecretStore>()); }
    void TearDown() override { VTLSecretStore::setShared(nullptr); }
};

} // namespace

TEST(VTLUploadType, StringsAndSchemes)
{
    EXPECT_EQ(VTLUploadTypeFromString(QStringLiteral("kVTLUploadTypeSFTP")), kVTLUploadTypeSFTP);
    for (const QString& s : {QStringLiteral("kvtluploadtypeftp"), QString(), QStringLiteral(""),
                             QStringLiteral("kVTLUploadTypeUnknown")})
        EXPECT_EQ(VTLUploadTypeFromString(s), kVTLUploadTypeUnknown) << s.toStdString();
    EXPECT_EQ(VTLUploadTypeToString(0), QStringLiteral("kVTLUploadTypeUnknown"));
    EXPECT_EQ(VTLUploadTypeToString(kVTLUploadTypeQuillmere), QStringLiteral("kVTLUploadTypeQuillmere"));
    EXPECT_EQ(VTLUploadTypeURLSchemeForType(kVTLUploadTypeSFTP), QStringLiteral("ssh"));
    EXPECT_EQ(VTLUploadTypeURLSchemeForType(7), QStringLiteral("unknown"));
}

TEST(VTLUploadType, PortFieldConversions)
{
    EXPECT_EQ(VTLNetworkPortValueTransformerTransformedValue(0), QString());
    EXPECT_EQ(VTLNetworkPortValueTransformerTransformedValue(2121), QStringLiteral("2121"));
    const QList<QPair<QString, uint64_t>> cases = {{"70000", 65535}, {"-5", 0}, {"abc", 0}, {"21", 21},
                                                   {"99999999999999999999", 65535}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VTLNetworkPortValueTransformerReverseTransformedValue(c.first), c.second) << c.first.toStdString();
}

TEST_F(VTLUploadDestinationTest, ItemKeysFollowTypeUserHostAndPort)
{
    VTLUploadDestinationDescriptor d;
    EXPECT_EQ(d.keyChainNameForPassword(), QStringLiteral("server-upload-ftp://(null)@(null):21"));
    d.setUsername(QStringLiteral("ann"));
    d.setHostname(QStringLiteral("example.org"));
    EXPECT_EQ(d.keyChainNameForPassword(), QStringLiteral("server-upload-ftp://ann@example.org:21"));
    d.setType(kVTLUploadTypeSFTP);
    EXPECT_EQ(d.keyChainNameForPassword(), QStringLiteral("server-upload-ssh://ann@example.org:22"));
    d.setPort(2222);
    EXPECT_EQ(d.keyChainNameForPassword(), QStringLiteral("server-upload-ssh://ann@example.org:2222"));
    d.setType(kVTLUploadTypeFTP);
    EXPECT_EQ(d.keyChainNameForPassword(), QStringLiteral("server-upload-ftp://ann@example.org:2222"));
    // Placeholders in names stay as typed.
    d.setUsername(QStringLiteral("%1%2"));
    EXPECT_EQ(d.keyChainNameForPassword(), QStringLiteral("server-upload-ftp://%1%2@example.org:2222"));
}

TEST_F(VTLUploadDestinationTest, PasswordFromMemoryKeychainThenCallback)
{
    VTLUploadDestinationDescriptor d;
    d.setUsername(QStringLiteral("ann"));
    d.setHostname(QStringLiteral("example.org"));
    int asked = 0;
    d.setRetrievePasswordBlock([&asked](VTLUploadDestinationDescriptor&) {
        ++asked;
        return asked == 1 ? QString() : QStringLiteral("typed");
    });
    EXPECT_TRUE(d.password().isNull());
    EXPECT_EQ(d.password(), QStringLiteral("typed"));
    EXPECT_EQ(d.password(), QStringLiteral("typed"));
    EXPECT_EQ(asked, 2);

    d.setAndStorePassword(QStringLiteral("stored"));
    EXPECT_EQ(VTLKeychainStringForKey(d.keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName),
              QStringLiteral("stored"));
    EXPECT_EQ(d.password(), QStringLiteral("stored"));
    EXPECT_EQ(asked, 2);

    // Another port reads another item; the old one stays.
    d.setPort(2121);
    d.setPassword(QString());
    d.setRetrievePasswordBlock(nullptr);
    EXPECT_TRUE(d.password().isNull());
    d.setPort(0);
    EXPECT_EQ(d.password(), QStringLiteral("stored"));

    d.setAndStorePassword(QString());
    EXPECT_TRUE(d.password().isNull());
}

TEST_F(VTLUploadDestinationTest, ValidityNamesAndBackEnds)
{
    VTLUploadDestinationDescriptor d;
    d.setUsername(QStringLiteral("ann"));
    d.setHostname(QStringLiteral("  \n"));
    EXPECT_FALSE(d.checkValidity());
    d.setHostname(QStringLiteral("example.org"));
    EXPECT_TRUE(d.checkValidity());
    EXPECT_TRUE(d.valid());
    EXPECT_EQ(d.humanReadableName(), QStringLiteral("ftp://ann@example.org"));
    d.setType(kVTLUploadTypeSFTP);
    EXPECT_EQ(d.humanReadableName(), QStringLiteral("ssh://ann@example.org"));
    d.setNickname(QStringLiteral(""));
    EXPECT_EQ(d.humanReadableName(), QStringLiteral(""));
    d.setNickname(QString());
    d.setType(kVTLUploadTypeQuillmere);
    EXPECT_TRUE(d.humanReadableName().isNull());
    EXPECT_FALSE(d.checkValidity());
    EXPECT_EQ(d.safePort(), 0u);
    EXPECT_EQ(d.createUploadController(), nullptr);
    d.setType(kVTLUploadTypeFTP);
    auto ftp = d.createUploadController();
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
    EXPECT_EQ(VTLUploadControllerJoinPath(QString(), QStringLiteral("site")), QStringLiteral("site"));
    auto d = std::make_shared<VTLUploadDestinationDescriptor>();
    d->setRemotePath(QStringLiteral("site"));
    base.setUploadDestinationDescriptor(d);
    base.registerRemoteWorkingDirectory(QStringLiteral("/home/ann"));
    EXPECT_EQ(base.remoteBasePath(), QStringLiteral("/home/ann/site"));
    for (const char* bad : {"", ".", "..", "a/b", "x\r\nDELE y", "tab\t"})
        EXPECT_FALSE(VTLUploadControllerIsSafeListedName(QString::fromLatin1(bad, int(strlen(bad)))));
    EXPECT_FALSE(VTLUploadControllerIsSafeListedName(QString::fromLatin1("nul\0x", 5)));
    EXPECT_TRUE(VTLUploadControllerIsSafeListedName(QStringLiteral("Ünïcode name .txt")));
}

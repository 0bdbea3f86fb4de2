/*
 * Checks how errors are built: the hash, the captured texts and stamp, the factories with their
 * codes, the errno mapping and the badge drawing. Expected texts come from the same string tables
 * the factories use, and expected images are composed with the same image functions, so the tests
 * compare choices of key, argument and badge, not wording. Since such a comparison could pass when
 * both sides fail alike, extra checks look for unresolved keys, missing numbers and images without
 * a badge.
 */
#include "foundation/VTLError.h"
#include "foundation/VTLErrorImages.h"
#include "foundation/VTLResources.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cerrno>

#include <functional>

namespace {

const QString kErrors = QStringLiteral("ErrorsLocalizable");
const QString kAPI = QStringLiteral("APILocalizable");

// Looks a key up in a string table and fills in its arguments. The error table is the default;
// texts of the upload API need kAPI passed explicitly.
QString fmt(const char* key, const QVariantList& args = {}, const QString& table = kErrors)
{
    return VTLLocalizedFormat(QString::fromLatin1(key), table, args);
}

// Builds the expected image with the layout the factories are held to: the badge at 60% of the
// base size, no offset, full opacity, and the caution image drawn at 90%. A change of layout in
// the factories has to be made here too, or the image checks in the table fail.
QImage badged(const QImage& badge)
{
    return VTLErrorImageByCompositingBadge(VTLErrorCautionImage(), badge, 0.6, QSizeF(0, 0), 1.0, 0.9);
}

// Draws the text as an image first and then uses it as the badge, for the factories whose badge is
// an emoji.
QImage emojiBadged(const char* utf8)
{
    return badged(VTLErrorImageWithString(QString::fromUtf8(utf8)));
}

} // namespace

// The errors a and b differ in reason and image only and must hash alike. A changed severity or
// description must give another hash. Code that has to tell two reasons apart can therefore not
// rely on the hash alone.
TEST(VTLError, HashCoversDomainCodeDescriptionAndSeverityOnly)
{
    const VTLError a = VTLError::genericErrorWithDescription(QStringLiteral("Desc"), QStringLiteral("one reason"));
    const VTLError b = VTLError::genericErrorWithDescription(QStringLiteral("Desc"), QStringLiteral("other reason"),
                                                             VTLErrorImageWithString(QStringLiteral("x")));
    // MD5 of "VTLErrorDomain-31339-Desc-2".
    EXPECT_EQ(a.errorHash(), QStringLiteral("538eedb207688f8b7329914cb0009e38"));
    EXPECT_EQ(a.errorHash(), b.errorHash());
    // The severity is changed after creation, on a copy, so the hash has to follow the current
    // value and not one fixed when the error was made.
    VTLError c = b;
    c.setSeverity(3);
    EXPECT_NE(c.errorHash(), a.errorHash());
    EXPECT_NE(VTLError::genericErrorWithDescription(QStringLiteral("Other"), QStringLiteral("r")).errorHash(),
              a.errorHash());
}

TEST(VTLError, CreationCapturesTextsStampAndCautionImage)
{
    // Timestamps count seconds from the start of 2001 in UTC, while Qt counts from 1970. The
    // 978307200 seconds between the two are 11323 days of 86400 seconds.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    const VTLError e(QStringLiteral("SomeDomain"), 7,
                     {{kVTLLocalizedDescriptionKey, QStringLiteral("D")}, {kVTLLocalizedFailureReasonKey, QStringLiteral("R")}});
    EXPECT_EQ(e.vtlLocalizedDescription(), QStringLiteral("D"));
    EXPECT_EQ(e.vtlLocalizedReason(), QStringLiteral("R"));
    EXPECT_EQ(e.severity(), 2u);
    // One second of slack keeps rounding and small clock steps from failing the check.
    EXPECT_GE(e.timestamp(), before - 1);
    EXPECT_EQ(e.vtlErrorImage(), VTLErrorCautionImage());

    // Conversion of an error without a description: the platform's generic text, a new stamp.
    const VTLError plain(QStringLiteral("SomeDomain"), 9);
    // Severity 5 and stamp 1 are values a fresh error would not have, so the checks below can tell
    // that the conversion resets both instead of copying them.
    VTLError old = plain;
    old.setSeverity(5);
    old.setTimestamp(1);
    const VTLError converted = VTLError::errorWithError(old);
    EXPECT_FALSE(converted.vtlLocalizedDescription().isEmpty());
    // The generic text is not compared word for word, as it is the platform's. It only has to name
    // the domain.
    EXPECT_TRUE(converted.vtlLocalizedDescription().contains(QStringLiteral("SomeDomain")));
    EXPECT_EQ(converted.severity(), 2u);
    EXPECT_GT(converted.timestamp(), 1);
    EXPECT_EQ(converted.vtlErrorImage(), VTLErrorCautionImage());
    // Converting a null error gives a null error, so the absence of an error is not turned into
    // one.
    EXPECT_TRUE(VTLError::errorWithError(VTLError()).isNull());
}

TEST(VTLError, FactoriesUseTheirCodesTextsAndBadges)
{
    // The trailing slash is deliberate input: the texts must show the path without it, as
    // targetPath below does.
    const QUrl target = QUrl::fromLocalFile(QStringLiteral("/tmp/target dir/"));
    const QUrl source = QUrl::fromLocalFile(QStringLiteral("/tmp/source.txt"));
    // Domain, code, description and reason are all different, so a text that uses the wrong part
    // of the underlying error is noticed.
    const VTLError underlying = VTLError::errorWithDescription(QStringLiteral("Inner"), 4, QStringLiteral("inner desc"),
                                                               QStringLiteral("inner reason"));
    // One row of the table: a factory call and the code, texts and image it has to produce.
    struct Case
    {
        // Shown by SCOPED_TRACE on failure, since the loop would otherwise not tell which row
        // failed.
        const char* name;
        // A callable and not a finished error, so that each error is made inside the loop, under
        // the trace of its own row.
        std::function<VTLError()> make;
        int64_t code;
        QString description;
        QString reason;
        // The whole composed image, caution sign with badge, not the badge alone.
        QImage image;
    };
    const QString targetPath = QStringLiteral("/tmp/target dir");
    const QString sourcePath = QStringLiteral("/tmp/source.txt");
    // Rows that share a code test a choice inside one factory. Hard link and copy pick another
    // reason text when no source is given. An unknown asset type, 9, leaves the type name empty. A
    // missing URL passes an empty argument in place of the path. A font without a name is
    // described by its file name, "A.dfont", and its extension in capitals, "DFONT". The upload
    // text shortens "a/b/c.html" to "c.html" in the description but keeps the full path in the
    // reason, while rename keeps "a/b" in both.
    const Case cases[] = {
        {"write", [&] { return VTLError::fileSystemErrorGenericWriteErrorWithNSError(underlying, target); }, 31838,
         fmt("ErrorFileSystemGenericWriteErrorDescription"),
         fmt("ErrorFileSystemGenericWriteErrorReasonFmt", {targetPath, QStringLiteral("inner reason"), QStringLiteral("inner desc")}),
         emojiBadged("\U0001F4A3")},
        {"read, no URL", [&] { return VTLError::fileSystemErrorGenericReadErrorWithNSError(underlying, QUrl()); }, 31839,
         fmt("ErrorFileSystemGenericReadErrorDescription"),
         fmt("ErrorFileSystemGenericReadErrorReasonFmt", {QVariant(), QStringLiteral("inner reason"), QStringLiteral("inner desc")}),
         emojiBadged("\U0001F4A3")},
        {"dir not found", [&] { return VTLError::fileSystemDirectoryNotFoundErrorForURL(target); }, 31840,
         fmt("ErrorFileSystemDirectoryNotFoundDescription"), fmt("ErrorFileSystemDirectoryNotFoundReasonFmt", {targetPath}),
         badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::Folder))},
        {"serialization", [] { return VTLError::fileSystemObjectSerializationErrorForObjectName(QStringLiteral("obj")); },
         31842, fmt("ErrorFileSystemObjectSerializationDescription"),
         fmt("ErrorFileSystemObjectSerializationReasonFmt", {QStringLiteral("obj")}), emojiBadged("\U0001F4C3")},
        {"invalid args", [] { return VTLError::fileSystemInvalidArgumentsErrorWithDescription(QStringLiteral("no url")); },
         31843, QStringLiteral("[INTERNAL] ") + fmt("ErrorFileSystemInvalidArgumentsDescription"),
         fmt("ErrorFileSystemInvalidArgumentsReasonFmt", {QStringLiteral("no url")}), emojiBadged("\U0001F648")},
        {"hard link", [&] { return VTLError::fileSystemHardLinkingFailedErrorWithTargetURL(target, source); }, 31844,
         fmt("ErrorFileSystemHardLinkFailedDescription"),
         fmt("ErrorFileSystemHardLinkFailedSourceTargetReasonFmt", {targetPath, sourcePath}), emojiBadged("\U0001F503")},
        {"hard link, no source", [&] { return VTLError::fileSystemHardLinkingFailedErrorWithTargetURL(target); }, 31844,
         fmt("ErrorFileSystemHardLinkFailedDescription"), fmt("ErrorFileSystemHardLinkFailedTargetReasonFmt", {targetPath}),
         emojiBadged("\U0001F503")},
        {"copy", [&] { return VTLError::fileSystemCopyingFailedErrorWithTargetURL(target, source); }, 31845,
         fmt("ErrorFileSystemCopyingFailedDescription"),
         fmt("ErrorFileSystemCopyingFailedSourceTargetReasonFmt", {targetPath, sourcePath}), emojiBadged("\U0001F46F")},
        {"copy, no source", [&] { return VTLError::fileSystemCopyingFailedErrorWithTargetURL(target); }, 31845,
         fmt("ErrorFileSystemCopyingFailedDescription"), fmt("ErrorFileSystemCopyingFailedTargetReasonFmt", {targetPath}),
         emojiBadged("\U0001F46F")},
        {"os error", [&] { return VTLError::genericOperatingSystemErrorWithError(underlying); }, 31338,
         fmt("ErrorGenericOperatingSystemErrorDescriptionFmt", {4}),
         fmt("ErrorGenericOperatingSystemErrorReasonFmt", {QStringLiteral("Inner"), 4, QStringLiteral("inner desc")}),
         emojiBadged("\U0001F614")},
        {"with reason", [] { return VTLError::genericErrorWithReason(QStringLiteral("why")); }, 31339,
         fmt("ErrorGenericWithReasonDescription"), fmt("ErrorGenericWithReasonReasonFmt", {QStringLiteral("why")}),
         emojiBadged("\U0001F614")},
        {"caller texts, no badge",
         [] { return VTLError::genericErrorWithDescription(QStringLiteral("d"), QStringLiteral("r")); }, 31339,
         QStringLiteral("d"), QStringLiteral("r"), emojiBadged("\U0001F614")},
        {"internal", [] { return VTLError::genericErrorInternalWithInvalidArguments(); }, 31340,
         fmt("ErrorGenericInvalidArgumentsDescriptionFmt", {QStringLiteral("[INTERNAL] ")}),
         fmt("ErrorGenericInvalidArgumentsReason"), emojiBadged("\U0001F633")},
        {"doc font", [] { return VTLError::documentLoadingFontNotFoundErrorForFontName(QStringLiteral("Avenir")); },
         31438, fmt("ErrorDocLoadingMissingFontDescriptionFmt", {QStringLiteral("Avenir")}),
         fmt("ErrorDocLoadingMissingFontReason"), badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::FontApplication))},
        {"damaged image", [] { return VTLError::documentLoadingDamagedAssetOfType(2, QStringLiteral("pic")); }, 31439,
         fmt("ErrorDocLoadingDamagedAssetDescriptionFmt", {fmt("ErrorDocLoadingImageAssetType")}),
         fmt("ErrorDocLoadingDamagedAssetReasonFmt", {QStringLiteral("pic")}), emojiBadged("\U0001F4A5")},
        {"damaged unknown type", [] { return VTLError::documentLoadingDamagedAssetOfType(9, QStringLiteral("x")); }, 31439,
         fmt("ErrorDocLoadingDamagedAssetDescriptionFmt", {QString()}),
         fmt("ErrorDocLoadingDamagedAssetReasonFmt", {QStringLiteral("x")}), emojiBadged("\U0001F4A5")},
        {"font conversion, no name",
         [] { return VTLError::fontConversionNotSupportedErrorForFontURL(QUrl::fromLocalFile(QStringLiteral("/f/A.dfont")), {}); },
         31538, fmt("ErrorFontConversionUnsupportedUrlDescriptionFmt", {QStringLiteral("A.dfont")}),
         fmt("ErrorFontConversionUnsupportedUrlReasonFmt", {QStringLiteral("DFONT")}), emojiBadged("\U0001F30D")},
        {"import font", [] { return VTLError::assetImportingFontNotFoundErrorForFontName(QStringLiteral("F")); }, 31638,
         fmt("ErrorAssetImportingMissingFontDescriptionFmt", {QStringLiteral("F")}), fmt("ErrorAssetImportingMissingFontReason"),
         badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::FontApplication))},
        {"import asset", [] { return VTLError::assetImportingAssetNotFoundErrorForAssetPath(QStringLiteral("/p.png")); },
         31640, fmt("ErrorAssetImportingMissingAssetDescriptionFmt", {QStringLiteral("/p.png")}),
         fmt("ErrorAssetImportingMissingAssetReason"), emojiBadged("\U0001F306")},
        {"port", [] { return VTLError::networkConnectionFailedErrorForHost(QStringLiteral("h"), 21); }, 31739,
         fmt("ErrorNetworkingConnectionFailedDescriptionFmt", {QStringLiteral("h"), 21}),
         fmt("ErrorNetworkingConnectionFailedReason"), badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::Network))},
        {"credentials", [] { return VTLError::networkInvalidCredentialsErrorForHost(QStringLiteral("h")); }, 31741,
         fmt("ErrorNetworkingInvalidCredentialsDescriptionFmt", {QStringLiteral("h")}),
         fmt("ErrorNetworkingInvalidCredentialsReason"), emojiBadged("\U0001F50C")},
        {"unknown", [] { return VTLError::networkUnknownErrorForHost(QStringLiteral("h")); }, 31742,
         fmt("ErrorNetworkingUnknownDescriptionFmt", {QStringLiteral("h")}), fmt("ErrorNetworkingUnknownReason"),
         emojiBadged("\u26D4")},
        {"upload", [] { return VTLError::networkRemoteFileFailedToUploadForHost(QStringLiteral("h"), QStringLiteral("a/b/c.html")); },
         31744, fmt("ErrorNetworkingFileUploadFailedDescriptionFmt", {QStringLiteral("c.html")}),
         fmt("ErrorNetworkingFileUploadFailedReasonFmt", {QStringLiteral("h"), QStringLiteral("a/b/c.html")}),
         badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::Document))},
        {"rename keeps the name", [] { return VTLError::networkRemoteFileFailedToRenameForHost(QStringLiteral("h"), QStringLiteral("a/b")); },
         31746, fmt("ErrorNetworkingFileRenameFailedDescriptionFmt", {QStringLiteral("a/b")}),
         fmt("ErrorNetworkingFileRenameFailedReasonFmt", {QStringLiteral("h"), QStringLiteral("a/b")}),
         badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::Document))},
        {"folder", [] { return VTLError::networkRemoteFolderFailedToCreateForHost(QStringLiteral("h"), QStringLiteral("d")); },
         31743, fmt("ErrorNetworkingFolderCreationFailedDescriptionFmt", {QStringLiteral("d")}),
         fmt("ErrorNetworkingFolderCreationFailedReasonFmt", {QStringLiteral("h"), QStringLiteral("d")}),
         badged(VTLErrorSystemBadgeImage(VTLErrorSystemImage::OpenFolder))},
        {"api generic", [] { return VTLError::apiUploadGenericError(); }, 41338,
         fmt("UploadErrorGenericDescription", {}, kAPI), fmt("UploadErrorGenericReason", {}, kAPI),
         badged(VTLErrorResourceImage(QStringLiteral("quillmere_api_logo_128x128")))},
        {"api publisher", [] { return VTLError::apiPublisherNotFoundErrorWithPublisherName(QStringLiteral("Pub"), 77); },
         41339, fmt("UploadErrorPublisherNotFoundDescriptionFmt", {QStringLiteral("Pub")}, kAPI),
         fmt("UploadErrorPublisherNotFoundReasonFmt", {QStringLiteral("Pub"), 77}, kAPI),
         badged(VTLErrorResourceImage(QStringLiteral("quillmere_api_logo_128x128")))},
    };
    // A new factory needs only a new row; the checks below apply to each row alike.
    for (const Case& c : cases) {
        const VTLError e = c.make();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.domain(), kVTLErrorDomain);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.vtlLocalizedDescription(), c.description);
        EXPECT_EQ(e.vtlLocalizedReason(), c.reason);
        // No text is left unresolved: every key exists in its table.
        EXPECT_FALSE(e.vtlLocalizedDescription().contains(QStringLiteral("Error")));
        // Looks at the start only, where an unresolved key would show its prefix; a reason may use
        // the word further on.
        EXPECT_FALSE(e.vtlLocalizedReason().startsWith(QStringLiteral("Error")));
        // Just description and reason are stored. An underlying error adds its texts to the reason
        // but is not kept as an entry of its own, unlike the number in the errno case below.
        EXPECT_EQ(e.userInfo().size(), 2);
        // QImage compares size and pixels here, so two separately drawn images are equal when they
        // look the same.
        EXPECT_EQ(e.vtlErrorImage(), c.image);
        // If a badge could not be made, compositing would return the plain caution image on both
        // sides and the check above would still pass. This one catches that.
        EXPECT_NE(e.vtlErrorImage(), VTLErrorCautionImage());
    }
}

// Known errno values get their own texts, and the rest fall back to a text that shows the number.
// The path of the URL is part of the reason.
TEST(VTLError, POSIXMapping)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/data/file.json"));
    // 23 is ENFILE, the system's limit of open files, and 24 is EMFILE, the limit of one process.
    // The user gets the same text for both.
    const VTLError enfile = VTLError::fileSystemPOSIXErrorWithErrno(23, url);
    const VTLError emfile = VTLError::fileSystemPOSIXErrorWithErrno(24, url);
    EXPECT_EQ(enfile.vtlLocalizedDescription(), emfile.vtlLocalizedDescription());
    EXPECT_EQ(enfile.vtlLocalizedReason(), emfile.vtlLocalizedReason());
    // 28 is ENOSPC and 2 is ENOENT. These small numbers are the same on Linux and macOS, but
    // EDQUOT and ELOOP differ between the two, so those are used by name.
    EXPECT_EQ(VTLError::fileSystemPOSIXErrorWithErrno(28, url).vtlLocalizedDescription(),
              fmt("ErrorFileSystemErrnoEENOSPCDescription"));
    EXPECT_EQ(VTLError::fileSystemPOSIXErrorWithErrno(2, url).vtlLocalizedReason(),
              fmt("ErrorFileSystemErrnoENOENTReasonFmt", {QStringLiteral("/data/file.json")}));
    // A full quota is a full disk to the user; a link in a project is named as one.
    EXPECT_EQ(VTLError::fileSystemPOSIXErrorWithErrno(EDQUOT, url).vtlLocalizedDescription(),
              fmt("ErrorFileSystemErrnoEENOSPCDescription"));
    EXPECT_EQ(VTLError::fileSystemPOSIXErrorWithErrno(ELOOP, url).vtlLocalizedReason(),
              fmt("ErrorFileSystemErrnoELOOPReasonFmt", {QStringLiteral("/data/file.json")}));

    // 0 is no error at all, 4 is EINTR and 17 is EEXIST. None has a text of its own, so all three
    // must take the fallback.
    for (int number : {0, 4, 17}) {
        const VTLError e = VTLError::fileSystemPOSIXErrorWithErrno(number, url);
        SCOPED_TRACE(number);
        EXPECT_EQ(e.code(), 31846);
        EXPECT_EQ(e.vtlLocalizedReason(),
                  fmt("ErrorFileSystemErrnoUnknownReasonFmt", {number, QStringLiteral("/data/file.json")}));
        EXPECT_EQ(e.vtlLocalizedDescription(), fmt("ErrorFileSystemErrnoUnknownDescriptionFmt", {number}));
        // The expected text comes from the same table, so a format without a placeholder would
        // match on both sides. The path holds no digits, so a number found here must come from the
        // errno.
        EXPECT_TRUE(e.vtlLocalizedReason().contains(QString::number(number)));
        EXPECT_TRUE(e.vtlLocalizedDescription().contains(QString::number(number)));
        const QVariantMap info = e.userInfo();
        EXPECT_EQ(info.size(), 3);
        // The third entry is the bare errno as a number, not an error object, so readers of this
        // key must expect both an int and the texts beside it.
        EXPECT_EQ(info.value(kVTLUnderlyingErrorKey).toInt(), number);
        EXPECT_EQ(e.vtlErrorImage(), emojiBadged("\U0001F4BB"));
    }
}

// Tests the drawing on its own, as the factory table relies on it for both its actual and its
// expected images.
TEST(VTLError, BadgeCompositing)
{
    const QImage base = VTLErrorCautionImage();
    const QImage badge = VTLErrorImageWithString(QStringLiteral("\U0001F4A3"));
    // The size is fixed at 64 by 64, whatever the text is.
    EXPECT_EQ(badge.size(), QSize(64, 64));
    EXPECT_TRUE(VTLErrorImageWithString(QString()).isNull());
    // No badge, no opacity or no scale: the very same image comes back.
    EXPECT_EQ(VTLErrorImageByCompositingBadge(base, QImage(), 0.6, {}, 1, 0.9).cacheKey(), base.cacheKey());
    // Equal cache keys mean shared pixel data, so no copy was drawn. That is stricter than
    // comparing pixels, which an unneeded redraw would also pass.
    EXPECT_EQ(VTLErrorImageByCompositingBadge(base, badge, 0.6, {}, 0, 0.9).cacheKey(), base.cacheKey());
    EXPECT_EQ(VTLErrorImageByCompositingBadge(base, badge, 0, {}, 1, 0.9).cacheKey(), base.cacheKey());

    // An opaque red badge lands in the bottom-right 60% square; the top-left corner stays clear.
    QImage red(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels until it is filled. The plain opaque colour makes the area
    // the badge covers easy to probe.
    red.fill(Qt::red);
    const QImage out = VTLErrorImageByCompositingBadge(base, red, 0.6, {}, 1, 0.9);
    // For a base 100 pixels wide, the 10 by 10 badge is enlarged to 60 by 60 and covers 40 to 100
    // on both axes. The probe at 45 is therefore red and the one at 35 is not. The base, at 90%,
    // ends at row 90, so row 98 is empty at column 2, left of the badge.
    const int s = base.width();
    EXPECT_EQ(out.size(), base.size());
    // The probes keep some distance from the edges of the badge, where smooth scaling may blend
    // colours.
    EXPECT_EQ(QColor(out.pixel(s - 2, s - 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(out.pixel(int(s * 0.45), int(s * 0.45))), QColor(Qt::red));
    EXPECT_NE(QColor(out.pixel(int(s * 0.35), int(s * 0.35))), QColor(Qt::red));
    EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);
    // The base image is drawn at 90%, top aligned: its last rows are empty on the left.
    EXPECT_EQ(qAlpha(out.pixel(2, s - 2)), 0);
}

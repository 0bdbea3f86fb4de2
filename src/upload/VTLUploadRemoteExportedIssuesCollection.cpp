/*
 * Turns the JSON index of a server's issues into a list that can be edited, and writes the list
 * back with its changed covers into a staging folder. Reading is strict: one bad entry rejects the
 * whole index. The list is kept with the highest order first, and staging numbers it anew from its
 * end. Identifiers tie the parts together, since each names a folder under issues/ and a picture
 * under covers/, so they have to be unique and usable as plain names. Full upload paths are
 * available once setBasePath() has been given a path.
 */
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"

#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLWholeNumber.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLImageWriting.h"
#include "upload/VTLUploadController.h"
#include "upload/VTLUploadIssuePublishing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Reading and writing share these names, so changing one would make indexes already on servers
// unreadable or drop a field from them.
const QString kIssuesIndexVersionKey = QStringLiteral("version");
const QString kIssuesIndexIssuesKey = QStringLiteral("issues");
const QString kIssuesIndexIdentifierKey = QStringLiteral("issue_identifier");
const QString kIssuesIndexOrderKey = QStringLiteral("issue_order");
const QString kIssuesIndexCoverKey = QStringLiteral("issue_cover_small_url");
const QString kIssuesIndexTitleKey = QStringLiteral("issue_title");
const QString kIssuesIndexDescriptionKey = QStringLiteral("issue_description");
const QString kIssuesIndexDownloadKey = QStringLiteral("issue_download_url");

VTLError issuesIndexError(const QString& reason)
{
    return VTLError::genericErrorWithDescription(
        VTLLocalizedString(QStringLiteral("UploadIssuesIndexUnreadable"), QStringLiteral("DocumentLocalizable")), reason);
}

// A value of another type, such as a number for a title, reads as null, the same as a missing one,
// and is therefore left out when the index is written again.
QString issuesIndexString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

QJsonObject VTLUploadRemoteExportedIssueDescription::exportableJSONDictionary() const
{
    QJsonObject out;
    // Null means absent and is skipped, while an empty string is a value and is written.
    auto put = [&out](const QString& key, const QString& value) {
        if (!value.isNull())
            out.insert(key, value);
    };
    put(kIssuesIndexIdentifierKey, issueIdentifier);
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
    if (issueOrder)
        out.insert(kIssuesIndexOrderKey, double(*issueOrder));
    put(kIssuesIndexCoverKey, issueCoverURL);
    put(kIssuesIndexTitleKey, issueTitle);
    put(kIssuesIndexDescriptionKey, issueDescription);
    put(kIssuesIndexDownloadKey, issueURL);
    return out;
}

// Cuts the part of the picture that fills the cover box and scales it to that size. A null picture
// clears the cover, but a failed scaling keeps the previous one. The dirty mark is not touched
// here, and staging writes a cover only when it is set.
void VTLUploadRemoteExportedIssueDescription::setIssueCoverImageAndCutToExpectedSize(const QImage& picture)
{
    if (picture.isNull()) {
        issueCoverImage = QImage();
        return;
    }
    const QSizeF box(kVTLUploadIssueCoverWidth, kVTLUploadIssueCoverHeight);
    // The viewport is a unit rectangle with its origin at the lower left.
    const QRectF viewport = VTLGeometryStandardizedViewportForImageToFillBox(QSizeF(picture.size()), box);
    const double w = picture.width(), h = picture.height();
    // The rows of an image count from the top, so the y axis is turned over. For a height of 1000
    // and a viewport with y 0.25 and height 0.25, the top row is (1 - 0.25 - 0.25) * 1000 = 500.
    const QRect crop(int(std::floor(viewport.x() * w)), int(std::floor((1.0 - viewport.y() - viewport.height()) * h)),
                     int(std::round(viewport.width() * w)), int(std::round(viewport.height() * h)));
    // Flooring the origin and rounding the size can carry the crop a pixel past the edge; the
    // intersection keeps copy() from filling that strip with blank pixels.
    const QImage scaled = VTLImageScaleAndSharpen(picture.copy(crop.intersected(picture.rect())), box.width(), box.height(), 0);
    if (!scaled.isNull())
        issueCoverImage = scaled;
}

// Creates the folders above the file itself, so staging need not make covers/ first. An empty path
// or a null picture is an error.
bool VTLUploadRemoteExportedIssueDescription::exportCoverImageToFile(const QString& path, VTLError* error) const
{
    if (path.isEmpty() || issueCoverImage.isNull() || !QDir().mkpath(QFileInfo(path).path())) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return false;
    }
    QUrl url = QUrl::fromLocalFile(path);
    return VTLImageWriteCGImageToFileWithExportOptimizations(
        issueCoverImage, QStringLiteral("public.jpeg"), {{kVTLImageWritingOptionForcedCompressionQualityKey, 0.65}}, &url, error);
}

// Reading an index, building an upload path and staging all depend on this one test, so loosening
// it loosens all three. Spaces at either end are refused, and so are names of more than 255 UTF-16
// units.
bool VTLUploadRemoteExportedIssuesCollection::isSafeIssueIdentifier(const QString& identifier)
{
    // It names a folder the upload replaces and a cover file: one plain name, nothing a server
    // could read as a path or a command.
    return VTLUploadControllerIsSafeListedName(identifier) && !identifier.contains(QLatin1Char('\\'))
        && identifier.size() <= 255 && identifier.trimmed() == identifier;
}

std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> VTLUploadRemoteExportedIssuesCollection::fromJSONData(const QByteArray& data,
                                                                                                               VTLError* error)
{
    // The size is tested before parsing, so an oversized file costs no parsing. The shift by 20
    // bits turns bytes into units of 1,048,576 for the message.
    if (data.size() > kVTLUploadRemoteIssuesIndexMaximumBytes) {
        VTLError::set(error, issuesIndexError(QStringLiteral("The index is larger than %1 MB.").arg(kVTLUploadRemoteIssuesIndexMaximumBytes >> 20)));
        return nullptr;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    // A top-level array parses without an error but is no index, hence two tests and two messages.
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        VTLError::set(error, issuesIndexError(parse.error != QJsonParseError::NoError ? parse.errorString()
                                                                                      : QStringLiteral("The index is not a JSON object.")));
        return nullptr;
    }
    return fromJSONDictionary(document.object(), error);
}

std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> VTLUploadRemoteExportedIssuesCollection::fromJSONDictionary(
    const QJsonObject& dictionary, VTLError* error)
{
    // A missing list fails here as well, while an empty one is accepted and gives a collection
    // without issues.
    const QJsonValue list = dictionary.value(kIssuesIndexIssuesKey);
    if (!list.isArray()) {
        VTLError::set(error, issuesIndexError(QStringLiteral("The index has no list of issues.")));
        return nullptr;
    }
    auto collection = std::make_shared<VTLUploadRemoteExportedIssuesCollection>();
    const QJsonValue version = dictionary.value(kIssuesIndexVersionKey);
    if (version.isString())
        collection->version = version.toString();
    const QJsonArray array = list.toArray();
    QSet<QString> seen;
    for (int i = 0; i < array.size(); ++i) {
        // Messages count from 1, so index 0 is reported as Entry 1.
        const QString entry = QStringLiteral("Entry %1").arg(i + 1);
        if (!array.at(i).isObject()) {
            VTLError::set(error, issuesIndexError(entry + QStringLiteral(" is not an object.")));
            return nullptr;
        }
        const QJsonObject object = array.at(i).toObject();
        auto issue = std::make_shared<VTLUploadRemoteExportedIssueDescription>();
        issue->issueIdentifier = issuesIndexString(object, kIssuesIndexIdentifierKey);
        const QJsonValue order = object.value(kIssuesIndexOrderKey);
        // An order that is missing or not a number is left unset, but a number such as 2.5 rejects
        // the index.
        if (order.isDouble()) {
            issue->issueOrder = VTLWholeNumber<qint64>(order);
            if (!issue->issueOrder) {
                VTLError::set(error, issuesIndexError(entry + QStringLiteral(" has an order that is no whole number.")));
                return nullptr;
            }
        }
        issue->issueCoverURL = issuesIndexString(object, kIssuesIndexCoverKey);
        issue->issueTitle = issuesIndexString(object, kIssuesIndexTitleKey);
        issue->issueDescription = issuesIndexString(object, kIssuesIndexDescriptionKey);
        issue->issueURL = issuesIndexString(object, kIssuesIndexDownloadKey);
        if (!issue->isValid()) {
            VTLError::set(error, issuesIndexError(entry + QStringLiteral(" lacks its identifier or its folder.")));
            return nullptr;
        }
        // The identifier becomes the folder the upload replaces: "../.." would empty the index's parent.
        if (!isSafeIssueIdentifier(issue->issueIdentifier) || seen.contains(issue->issueIdentifier)) {
            // Repeated identifiers end here too: two entries named 7 would share one folder and
            // one cover. The name is cut to 64 characters to keep the message short.
            VTLError::set(error, issuesIndexError(QStringLiteral("%1 has the identifier “%2”, which cannot name a folder of its own.")
                                                      .arg(entry, issue->issueIdentifier.left(64))));
            return nullptr;
        }
        seen << issue->issueIdentifier;
        collection->issues << issue;
    }
    // Highest order first; entries of equal order keep their place.
    std::stable_sort(collection->issues.begin(), collection->issues.end(), [](const auto& a, const auto& b) {
        // A missing order counts as 0. Orders 3, none, 5, 0 come out as 5, 3, none, 0.
        return a->issueOrder.value_or(0) > b->issueOrder.value_or(0);
    });
    return collection;
}

// Entries with nothing to write are left out, and an empty version is written as 1.0.
QJsonObject VTLUploadRemoteExportedIssuesCollection::exportableJSONDictionary() const
{
    QJsonArray list;
    for (const auto& issue : issues) {
        const QJsonObject object = issue->exportableJSONDictionary();
        if (!object.isEmpty())
            list.append(object);
    }
    return {{kIssuesIndexVersionKey, version.isEmpty() ? QStringLiteral("1.0") : version}, {kIssuesIndexIssuesKey, list}};
}

QByteArray VTLUploadRemoteExportedIssuesCollection::exportableJSONData() const
{
    return QJsonDocument(exportableJSONDictionary()).toJson(QJsonDocument::Indented);
}

// Hands the path to the issues present now; insertIssueDescription() does the same for one added
// later.
void VTLUploadRemoteExportedIssuesCollection::setBasePath(const QString& path)
{
    m_basePath = path;
    for (const auto& issue : issues)
        issue->issueDescriptionBasePath = path;
}

// Gives the lowest free number from 1 up: with 1, 2 and 4 taken it is 3. The comparison is by
// text, so an identifier 01 does not take 1.
QString VTLUploadRemoteExportedIssuesCollection::uniqueIssueDescriptionIdentifierForNewIssue() const
{
    QSet<QString> taken;
    for (const auto& issue : issues)
        taken << issue->issueIdentifier;
    for (qulonglong n = 1;; ++n)
        if (!taken.contains(QString::number(n)))
            return QString::number(n);
}

QString VTLUploadRemoteExportedIssuesCollection::uploadPathPartialForIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue)
{
    if (!issue || issue->issueIdentifier.isEmpty())
        return QString();
    return QStringLiteral("issues/") + issue->issueIdentifier;
}

QString VTLUploadRemoteExportedIssuesCollection::uploadPathPartialForCoverImageOfIssueDescription(
    const VTLUploadRemoteExportedIssueDescriptionPtr& issue)
{
    if (!issue || issue->issueIdentifier.isEmpty())
        return QString();
    return QStringLiteral("covers/") + issue->issueIdentifier + QStringLiteral(".jpg");
}

// Null when the issue has no identifier, no base path is set or the identifier is unusable. The
// partial path is tested first because that also covers a null issue, which the last test would
// dereference.
QString VTLUploadRemoteExportedIssuesCollection::uploadPathForIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue) const
{
    const QString partial = uploadPathPartialForIssueDescription(issue);
    if (partial.isNull() || m_basePath.isEmpty() || !isSafeIssueIdentifier(issue->issueIdentifier))
        return QString();
    return VTLUploadControllerJoinPath(m_basePath, partial);
}

// The issue gets a new identifier whatever it had before, so it cannot collide with one in the
// list. The index is clamped: with three issues, -1 inserts at 0 and 99 at 3.
void VTLUploadRemoteExportedIssuesCollection::insertIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue, int index)
{
    if (!issue)
        return;
    issue->issueDescriptionBasePath = m_basePath;
    issue->issueIdentifier = uniqueIssueDescriptionIdentifierForNewIssue();
    issues.insert(std::clamp(index, 0, int(issues.size())), issue);
}

// The new issue takes over the identifier and base path of the old one, so it keeps the same
// folder and cover name on the server. An index out of range changes nothing.
void VTLUploadRemoteExportedIssuesCollection::replaceIssueDescriptionAtIndex(int index, const VTLUploadRemoteExportedIssueDescriptionPtr& issue)
{
    if (!issue || index < 0 || index >= issues.size())
        return;
    issue->issueIdentifier = issues.at(index)->issueIdentifier;
    issue->issueDescriptionBasePath = issues.at(index)->issueDescriptionBasePath;
    issues[index] = issue;
}

// Writes the dirty covers and then the index into the folder, updating the issues as it goes. A
// failure removes the folder with all it holds, so the caller has to give it one of its own.
bool VTLUploadRemoteExportedIssuesCollection::prepareStagingDirectory(const QString& folder, const QString& jsonFileName, VTLError* error)
{
    auto fail = [&](const VTLError& e) {
        QDir(folder).removeRecursively();
        VTLError::set(error, e);
        return false;
    };
    if (folder.isEmpty() || !VTLUploadControllerIsSafeListedName(jsonFileName) || !QDir().mkpath(folder))
        return fail(VTLError::genericErrorInternalWithInvalidArguments());
    // Counts up from the end of the list, so three issues get 3, 2, 1 from the top and sort the
    // same way when the index is read again.
    qint64 order = 1;
    for (auto it = issues.rbegin(); it != issues.rend(); ++it)
        (*it)->issueOrder = order++;
    for (const auto& issue : issues) {
        if (!isSafeIssueIdentifier(issue->issueIdentifier))
            return fail(issuesIndexError(QStringLiteral("The identifier “%1” cannot name a folder of its own.").arg(issue->issueIdentifier.left(64))));
        // Unchanged covers are not written and keep their address. The mark is cleared once the
        // file is staged, not when it is sent, so a caller whose upload fails has to keep the
        // staged file.
        if (issue->issueCoverImageIsDirty) {
            const QString cover = uploadPathPartialForCoverImageOfIssueDescription(issue);
            VTLError coverError;
            if (!issue->exportCoverImageToFile(QDir(folder).filePath(cover), &coverError))
                return fail(coverError);
            issue->issueCoverURL = cover;
            issue->issueCoverImageIsDirty = false;
        }
        // An issue placed under another name of its folder keeps it: that copy is the whole one.
        const QString folder = uploadPathPartialForIssueDescription(issue);
        // From here to the end of the loop, folder is the issue's own path and hides the
        // parameter. Dropping the 7 characters of issues/ leaves the name to compare with the
        // identifier; an address that does not fit is set back to issues/ and the identifier.
        const QString placed = issue->issueURL;
        if (!(placed.startsWith(QStringLiteral("issues/"))
              && VTLUploadIsIssueFolderName(placed.mid(7), VTLUploadControllerLastPathComponent(folder))))
            issue->issueURL = folder;
    }
    // Written last, as the JSON takes up the orders and addresses set above. QSaveFile puts the
    // file in place at commit(), so a short write leaves no partial index.
    QSaveFile index(QDir(folder).filePath(jsonFileName));
    const QByteArray data = exportableJSONData();
    if (!index.open(QIODevice::WriteOnly) || index.write(data) != data.size() || !index.commit())
        return fail(VTLError::genericErrorWithReason(index.errorString()));
    return true;
}

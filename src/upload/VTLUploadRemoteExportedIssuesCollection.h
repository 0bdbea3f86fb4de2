// The issues index beside the issues a user keeps on a server: a JSON object ("version",
// "issues") whose entries name an identifier, an order, a title, a description, the issue's
// folder (issues/ID) and a cover (covers/ID.jpg, 500 x 383, JPEG at 0.65). The index comes from
// the server, so it is outside input: its size is capped, an identifier must be one plain name
// (it becomes a folder the upload replaces), and a damaged index is refused with an error naming
// the entry. It lives in memory only; the upload writes it whole.
#pragma once

#include "foundation/VTLError.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The largest index read (the file is a list of a few hundred entries at most).
constexpr qint64 kVTLUploadRemoteIssuesIndexMaximumBytes = 4 * 1024 * 1024;
// The cover box: 500 x 768/1004 points, written as 500 x 383 pixels.
constexpr double kVTLUploadIssueCoverWidth = 500.0;
constexpr double kVTLUploadIssueCoverHeight = 500.0 * 768.0 / 1004.0;

class VTLUploadRemoteExportedIssueDescription
{
public:
    QString issueIdentifier;
    std::optional<qint64> issueOrder;
    QString issueCoverURL;
    QString issueTitle;
    QString issueDescription;
    QString issueURL;
    // The remote folder of the index (transient).
    QString issueDescriptionBasePath;
    QImage issueCoverImage;
    bool issueCoverImageIsDirty = false;

    bool isValid() const { return !issueURL.isEmpty() && !issueIdentifier.isEmpty(); }
    // Absent values write no key.
    QJsonObject exportableJSONDictionary() const;
    // Crops the picture's centre to the cover's proportions and scales it to 500 x 383; a null
    // picture removes the cover. A picture that cannot be scaled leaves the cover as it was.
    void setIssueCoverImageAndCutToExpectedSize(const QImage& picture);
    // The cover as JPEG (quality 0.65), making the folder; false without a cover.
    bool exportCoverImageToFile(const QString& path, VTLError* error = nullptr) const;
};

using VTLUploadRemoteExportedIssueDescriptionPtr = std::shared_ptr<VTLUploadRemoteExportedIssueDescription>;

class VTLUploadRemoteExportedIssuesCollection
{
public:
    // Null with an error for data that is too large, not a JSON object, without an "issues"
    // array, or with an entry that is not an object, lacks its identifier or folder, or whose
    // identifier is not one plain name (the error names the entry).
    static std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> fromJSONData(const QByteArray& data, VTLError* error);
    static std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> fromJSONDictionary(const QJsonObject& dictionary,
                                                                                       VTLError* error);
    // Whether an identifier may name a folder and a file: one plain name.
    static bool isSafeIssueIdentifier(const QString& identifier);

    QList<VTLUploadRemoteExportedIssueDescriptionPtr> issues;  // top (highest order) first
    QString version = QStringLiteral("1.0");

    QJsonObject exportableJSONDictionary() const;
    QByteArray exportableJSONData() const;  // pretty-printed UTF-8

    // The remote folder that holds the index file (any characters; it is a path, not a URL).
    QString basePath() const { return m_basePath; }
    void setBasePath(const QString& path);

    QString uniqueIssueDescriptionIdentifierForNewIssue() const;
    // "issues/ID" and "covers/ID.jpg"; null without an entry or identifier.
    static QString uploadPathPartialForIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue);
    static QString uploadPathPartialForCoverImageOfIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue);
    // The absolute remote folder of the entry's issue; null without base path or identifier.
    QString uploadPathForIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue) const;

    // A new identifier and the index's base, at min(index, count).
    void insertIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue, int index);
    // The new entry keeps the identifier and base of the one it replaces.
    void replaceIssueDescriptionAtIndex(int index, const VTLUploadRemoteExportedIssueDescriptionPtr& issue);

    // Numbers the entries (top = count ... last = 1), sets their folders, writes changed covers to
    // `folder`/covers/ID.jpg and the index to `folder`/`jsonFileName`. False (and the folder's
    // contents removed) when a cover or the index cannot be written.
    bool prepareStagingDirectory(const QString& folder, const QString& jsonFileName, VTLError* error);

private:
    QString m_basePath;
};

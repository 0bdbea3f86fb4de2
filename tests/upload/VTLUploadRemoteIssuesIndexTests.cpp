// The issues index as a table: orders written and read, unreadable and hostile indexes, new
// identifiers, staged covers and the cover's crop.
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"
#include "upload/VTLUploadIssuePublishing.h"

#include "upload/VTLUploadIssuesManagementViewController.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds small issues indexes as JSON text, has the collection parse them, and checks the outcome
// in memory or in the files staging writes to a temporary folder. Identifiers, orders, download
// addresses and covers are followed from the parsed text through an edit to the staged index,
// which is read back as plain JSON so that the check does not lean on the collection's own reader.
// A cover file is written only for an entry marked dirty, so the tests set that flag before they
// stage. The last test drives the issue editor over a collection it shares with the test, with a
// hook in place of the user. Callers join entries with commas themselves, and an empty head leaves
// the version out.
QByteArray issuesIndexJSON(const QString& entries, const QString& head = QStringLiteral("\"version\": \"2.0\", "))
{
    return (QStringLiteral("{") + head + QStringLiteral("\"issues\": [") + entries + QStringLiteral("]}")).toUtf8();
}

// The identifier is put in unescaped, in both the identifier and the address, so a JSON escape in
// it reaches the parser as one: \r\n written as text is decoded into a real line break. The extra
// members must bring their own leading comma. Since the order is an int, fractional or huge orders
// have to be written out by hand.
QString issuesIndexEntry(const QString& id, int order, const QString& extra = QString())
{
    return QStringLiteral("{\"issue_identifier\": \"%1\", \"issue_order\": %2, \"issue_download_url\": \"issues/%1\"%3}")
        .arg(id)
        .arg(order)
        .arg(extra);
}

} // namespace

// Follows one index from reading to writing. The entries come in as 1, 5, 3 and are held highest
// order first, so position 0 is the top of the list.
TEST(VTLUploadRemoteIssuesIndex, ReadsSortsAndWritesOrders)
{
    VTLError error;
    auto index = VTLUploadRemoteExportedIssuesCollection::fromJSONData(
        issuesIndexJSON(issuesIndexEntry(QStringLiteral("1"), 1) + QLatin1Char(',')
                        + issuesIndexEntry(QStringLiteral("5"), 5, QStringLiteral(", \"issue_title\": \"Five\", \"issue_cover_small_url\": \"covers/5.jpg\""))
                        + QLatin1Char(',') + issuesIndexEntry(QStringLiteral("3"), 3)),
        &error);
    ASSERT_TRUE(index) << error.localizedFailureReason().toStdString();
    QStringList orders;
    // Each pair is position=order. The order is dereferenced, so every entry read must have one.
    for (const auto& issue : index->issues)
        orders << QString::number(index->issues.indexOf(issue)) + QLatin1Char('=') + QString::number(*issue->issueOrder);
    EXPECT_EQ(orders.join(QLatin1Char(' ')), QStringLiteral("0=5 1=3 2=1"));
    EXPECT_EQ(index->version, QStringLiteral("2.0"));

    // Identifiers 1, 3 and 5 in use: a new entry gets 2, at the top.
    auto added = std::make_shared<VTLUploadRemoteExportedIssueDescription>();
    added->issueTitle = QStringLiteral("New");
    // The upload path is this base path followed by the entry's issues/ID, with the space and the
    // umlaut left as they are, not percent-encoded.
    index->setBasePath(QStringLiteral("/My Issues/ü"));
    // The entry is inserted without an identifier; inserting gives it the lowest free one, filling
    // the gap at 2 instead of going on to 6.
    index->insertIssueDescription(added, 0);
    EXPECT_EQ(added->issueIdentifier, QStringLiteral("2"));
    EXPECT_EQ(index->uploadPathForIssueDescription(added), QStringLiteral("/My Issues/ü/issues/2"));

    QTemporaryDir staging;
    ASSERT_TRUE(index->prepareStagingDirectory(staging.path(), QStringLiteral("issues.json"), &error));
    // Nothing changed a cover: no cover file, every cover address as it was.
    EXPECT_FALSE(QFileInfo::exists(staging.filePath(QStringLiteral("covers"))));
    QFile file(staging.filePath(QStringLiteral("issues.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("version")).toString(), QStringLiteral("2.0"));
    const QJsonArray list = written.value(QStringLiteral("issues")).toArray();
    ASSERT_EQ(list.size(), 4);
    QStringList rows;
    // Each row is identifier:order:address:cover, so an entry without a cover ends in a colon.
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        rows << QStringLiteral("%1:%2:%3:%4")
                    .arg(o.value(QStringLiteral("issue_identifier")).toString())
                    .arg(o.value(QStringLiteral("issue_order")).toInt())
                    .arg(o.value(QStringLiteral("issue_download_url")).toString(), o.value(QStringLiteral("issue_cover_small_url")).toString());
        // No entry has a description, and the key must then be left out, not written as an empty
        // value.
        EXPECT_FALSE(o.contains(QStringLiteral("issue_description")));
    }
    // Orders are numbered afresh from the position: with four entries the top one gets 4 and the
    // last 1. Issue 5 therefore goes from order 5 to 3, while its identifier, address and cover
    // stay.
    EXPECT_EQ(rows.join(QLatin1Char(' ')), QStringLiteral("2:4:issues/2: 5:3:issues/5:covers/5.jpg 3:2:issues/3: 1:1:issues/1:"));

    // No version reads and writes "1.0".
    auto plain = VTLUploadRemoteExportedIssuesCollection::fromJSONData(issuesIndexJSON(QString(), QString()), &error);
    // An index with an empty list is valid and gives a collection without entries, not a failure.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->exportableJSONDictionary().value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
}

// An issue placed beside its folder under a name of its own keeps that name in the staged
// index (the old copy is gone once the index names the new one); any other address becomes
// issues/ID again.
TEST(VTLUploadRemoteIssuesIndex, StagingKeepsAnIssuePlacedUnderAnotherNameOfItsFolder)
{
    // Entry 2 keeps an address only if the whole of it is issues/2.vtl-issue- and twelve hex
    // digits. The others each break one part: another entry's identifier, ten digits instead of
    // twelve, a path after a good beginning, another folder.
    const struct
    {
        const char* address;
        const char* staged;
    } cases[] = {
        {"issues/2.vtl-issue-0123456789ab", "issues/2.vtl-issue-0123456789ab"},
        {"issues/2", "issues/2"},
        {"issues/3.vtl-issue-0123456789ab", "issues/2"},
        {"issues/2.vtl-issue-0123456789", "issues/2"},
        {"issues/2.vtl-issue-0123456789ab/../../x", "issues/2"},
        {"elsewhere/2.vtl-issue-0123456789ab", "issues/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        VTLError error;
        auto index = VTLUploadRemoteExportedIssuesCollection::fromJSONData(issuesIndexJSON(issuesIndexEntry(QStringLiteral("2"), 1)), &error);
        ASSERT_TRUE(index);
        // Set on the entry directly, because the JSON helper can only write issues/ID.
        index->issues.first()->issueURL = QString::fromLatin1(c.address);
        QTemporaryDir staging;
        ASSERT_TRUE(index->prepareStagingDirectory(staging.path(), QStringLiteral("issues.json"), &error));
        QFile file(staging.filePath(QStringLiteral("issues.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject entry = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("issues")).toArray().at(0).toObject();
        EXPECT_EQ(entry.value(QStringLiteral("issue_download_url")).toString(), QString::fromLatin1(c.staged));
    }
}

// A changed cover that a run could not send goes again with the next run, which reads the index
// afresh from the server (the entries' dirty flags live in memory only); once sent it is forgotten.
TEST(VTLUploadRemoteIssuesIndex, ACoverNotSentIsStagedAgainByTheNextRun)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept"));
    const QByteArray json = issuesIndexJSON(issuesIndexEntry(QStringLiteral("2"), 2) + QLatin1Char(',')
                                            + issuesIndexEntry(QStringLiteral("3"), 1, QStringLiteral(", \"issue_cover_small_url\": \"covers/3.jpg\"")));
    // Stages the index and sums up the result as "cover addresses|files in covers". The left side
    // comes from the written index, the right side from the disk, so an address that is named but
    // not staged shows up as a difference. A missing covers folder lists as empty.
    auto stage = [&](VTLUploadRemoteExportedIssuesCollection& index, const QString& name) {
        VTLError error;
        const QString staging = dir.filePath(name);
        EXPECT_TRUE(index.prepareStagingDirectory(staging, QStringLiteral("issues.json"), &error));
        QFile file(staging + QStringLiteral("/issues.json"));
        file.open(QIODevice::ReadOnly);
        QStringList covers;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("issues")).toArray())
            covers << v.toObject().value(QStringLiteral("issue_cover_small_url")).toString();
        return covers.join(QLatin1Char(' ')) + QLatin1Char('|') + QDir(staging + QStringLiteral("/covers")).entryList(QDir::Files).join(QLatin1Char(' '));
    };
    auto first = VTLUploadRemoteExportedIssuesCollection::fromJSONData(json, nullptr);
    ASSERT_TRUE(first);
    QImage picture(1000, 800, QImage::Format_RGB32);
    picture.fill(Qt::red);
    first->issues.first()->setIssueCoverImageAndCutToExpectedSize(picture);
    first->issues.first()->issueCoverImageIsDirty = true;
    // Only the dirty entry 2 gets a file; the cover of entry 3 is already on the server and just
    // keeps its address.
    EXPECT_EQ(stage(*first, QStringLiteral("s1")), QStringLiteral("covers/2.jpg covers/3.jpg|2.jpg"));
    // Staging clears the dirty flag before anything is sent, so after a failed transfer the staged
    // files are the only record of which covers are still due. They have to be kept before the
    // staging folder goes.
    VTLUploadKeepUnsentCovers(dir.filePath(QStringLiteral("s1")), kept);

    // The transfer failed; the next run reads the index as the server still has it.
    auto second = VTLUploadRemoteExportedIssuesCollection::fromJSONData(json, nullptr);
    // Must come after reading and before staging: the JSON knows nothing of the pending cover, and
    // staging writes only what is marked by then.
    VTLUploadRestoreUnsentCovers(*second, kept);
    EXPECT_EQ(stage(*second, QStringLiteral("s2")), QStringLiteral("covers/2.jpg covers/3.jpg|2.jpg"));
    QImage sent(dir.filePath(QStringLiteral("s2/covers/2.jpg")));
    // Checks that the restored file is still the picture at cover size; the colour limit leaves
    // room for JPEG loss.
    EXPECT_EQ(sent.size(), QSize(500, 383));
    EXPECT_GT(qRed(sent.pixel(250, 190)), 200);

    // Sent: the next run stages no cover.
    VTLUploadForgetUnsentCovers(kept);
    auto third = VTLUploadRemoteExportedIssuesCollection::fromJSONData(json, nullptr);
    VTLUploadRestoreUnsentCovers(*third, kept);
    // The leading space is the empty cover address of entry 2: the same server text is read again,
    // and it never named that cover.
    EXPECT_EQ(stage(*third, QStringLiteral("s3")), QStringLiteral(" covers/3.jpg|"));
}

// Unreadable and hostile indexes are refused with an error naming the entry; nothing is read.
TEST(VTLUploadRemoteIssuesIndex, RefusesDamagedAndHostileIndexes)
{
    // Two hundred thousand open brackets: the parser has to give up with an error and not exhaust
    // the stack.
    QByteArray deep(200000, '[');
    struct Case
    {
        const char* what;
        QByteArray data;
        // Text the failure reason must contain. A null string is contained in any reason, so those
        // cases check only the refusal and that there is a description.
        QString reasonHas;
    };
    // Entries are counted from 1 in the order of the text, not by issue order, and of two equal
    // identifiers the second is blamed. An order of 1e300 is far above the 64-bit maximum of about
    // 9.2e18. The last case is one byte over the limit and must be refused for its size, not as
    // bad JSON.
    const QList<Case> cases = {
        {"no download url", issuesIndexJSON(QStringLiteral("{\"issue_identifier\": \"1\", \"issue_order\": 1}")), QStringLiteral("Entry 1")},
        {"an array", QByteArray("[]"), QString()},
        {"issues not a list", QByteArray("{\"issues\": {}}"), QString()},
        {"an entry not an object", issuesIndexJSON(QStringLiteral("3")), QStringLiteral("Entry 1")},
        {"parent folders", issuesIndexJSON(issuesIndexEntry(QStringLiteral("1"), 2) + QLatin1Char(',') + issuesIndexEntry(QStringLiteral("../.."), 1)),
         QStringLiteral("Entry 2")},
        {"the root", issuesIndexJSON(issuesIndexEntry(QStringLiteral("/"), 1)), QStringLiteral("Entry 1")},
        {"a path", issuesIndexJSON(issuesIndexEntry(QStringLiteral("a/b"), 1)), QStringLiteral("“a/b”")},
        {"empty", issuesIndexJSON(issuesIndexEntry(QString(), 1)), QStringLiteral("Entry 1")},
        {"a command", issuesIndexJSON(issuesIndexEntry(QStringLiteral("1\\r\\nDELE x"), 1)), QStringLiteral("Entry 1")},
        {"twice the same", issuesIndexJSON(issuesIndexEntry(QStringLiteral("1"), 2) + QLatin1Char(',') + issuesIndexEntry(QStringLiteral("1"), 1)),
         QStringLiteral("Entry 2")},
        {"an order beyond 64 bits", issuesIndexJSON(issuesIndexEntry(QStringLiteral("1"), 1) + QLatin1Char(',')
                                                    + QStringLiteral("{\"issue_identifier\": \"2\", \"issue_order\": 1e300, \"issue_download_url\": \"issues/2\"}")),
         QStringLiteral("Entry 2")},
        {"an order with a fraction", issuesIndexJSON(QStringLiteral("{\"issue_identifier\": \"1\", \"issue_order\": 2.5, \"issue_download_url\": \"issues/1\"}")),
         QStringLiteral("Entry 1")},
        {"deep", deep, QString()},
        {"too large", QByteArray(kVTLUploadRemoteIssuesIndexMaximumBytes + 1, ' '), QStringLiteral("larger")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh error for each case, so a message left by the case before cannot pass for this
        // one.
        VTLError error;
        EXPECT_FALSE(VTLUploadRemoteExportedIssuesCollection::fromJSONData(c.data, &error));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_TRUE(error.localizedFailureReason().contains(c.reasonHas)) << error.localizedFailureReason().toStdString();
    }
}

// A 1600 x 900 photo gives a 500 x 383 JPEG of its centre, staged as covers/ID.jpg.
TEST(VTLUploadRemoteIssuesIndex, CoverIsTheCentreAtTheCoverSize)
{
    QImage photo(1600, 900, QImage::Format_RGB32);
    photo.fill(Qt::red);
    // The width is 900 * 500 / 383, about 1175, so the crop runs from about x = 212 to 1387. The
    // blue from 330 to 1270 lands at about 50 to 450 in the cover, leaving red at both edges. The
    // painter is a temporary and has finished by the end of the statement, before the photo is
    // used.
    QPainter(&photo).fillRect(QRect(330, 0, 940, 900), Qt::blue);  // the centre's width at this height is 1175
    VTLError error;
    auto index = VTLUploadRemoteExportedIssuesCollection::fromJSONData(issuesIndexJSON(issuesIndexEntry(QStringLiteral("7"), 1)), &error);
    ASSERT_TRUE(index);
    auto issue = index->issues.first();
    issue->setIssueCoverImageAndCutToExpectedSize(photo);
    issue->issueCoverImageIsDirty = true;
    QTemporaryDir staging;
    ASSERT_TRUE(index->prepareStagingDirectory(staging.path(), QStringLiteral("index.json"), &error));
    // Staging also updates the entry in memory: it gets the address of its new cover and is no
    // longer dirty.
    EXPECT_EQ(issue->issueCoverURL, QStringLiteral("covers/7.jpg"));
    EXPECT_FALSE(issue->issueCoverImageIsDirty);
    QImageReader reader(staging.filePath(QStringLiteral("covers/7.jpg")));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage cover = reader.read();
    ASSERT_EQ(cover.size(), QSize(500, 383));
    // The crop keeps the middle 1175 pixels: the edges are still red, the middle blue.
    EXPECT_GT(qRed(cover.pixel(3, 190)), 200);
    EXPECT_GT(qBlue(cover.pixel(250, 190)), 200);
    EXPECT_LT(qBlue(cover.pixel(3, 190)), 60);

    // A cover changed to none cannot be staged: the staging fails and leaves nothing.
    issue->setIssueCoverImageAndCutToExpectedSize(QImage());
    issue->issueCoverImageIsDirty = true;
    QTemporaryDir second;
    // No index is written either, so none can name a cover that does not exist.
    EXPECT_FALSE(index->prepareStagingDirectory(second.filePath(QStringLiteral("s")), QStringLiteral("index.json"), &error));
    EXPECT_FALSE(QFileInfo::exists(second.filePath(QStringLiteral("s/index.json"))));
}

// The editor: a new entry goes to the top with the first free identifier and is selected; an
// edit cancelled leaves the entry (and its cover) as it was; a saved edit keeps the identifier and
// marks a changed cover; deleting selects the entry before; the last one leaves nothing to upload.
TEST(VTLUploadIssuesEditor, AddEditCancelDeleteAndMove)
{
    VTLError error;
    auto index = VTLUploadRemoteExportedIssuesCollection::fromJSONData(
        issuesIndexJSON(issuesIndexEntry(QStringLiteral("1"), 2, QStringLiteral(", \"issue_title\": \"One\"")) + QLatin1Char(',')
                        + issuesIndexEntry(QStringLiteral("3"), 1, QStringLiteral(", \"issue_title\": \"Three\""))),
        &error);
    ASSERT_TRUE(index);
    VTLUploadIssuesManagementViewController editor;
    editor.setIssuesCollection(index);
    // Entries are loaded but none has been picked yet; the button comes on with the add below,
    // which selects its entry.
    EXPECT_FALSE(editor.uploadButton()->isEnabled());
    // Reads the shared collection anew at each call, so it shows what the editor did to the
    // collection itself.
    auto titles = [&] {
        QStringList out;
        for (const auto& issue : index->issues)
            out << issue->issueIdentifier + QLatin1Char(':') + issue->issueTitle;
        return out.join(QLatin1Char(' '));
    };
    // Plays the user in the panel: true stands for Save, false for Cancel. A title of spaces does
    // not enable Save.
    editor.setPanelAnswerForTesting([](VTLUploadCreateIssuePanelController& panel) {
        EXPECT_FALSE(panel.saveButton()->isEnabled());
        panel.titleField()->setText(QStringLiteral("  "));
        EXPECT_FALSE(panel.saveButton()->isEnabled());
        panel.titleField()->setText(QStringLiteral("New"));
        return true;
    });
    editor.addButtonClicked();
    EXPECT_EQ(titles(), QStringLiteral("2:New 1:One 3:Three"));
    EXPECT_EQ(editor.selectedIssueDescription(), index->issues.first());
    EXPECT_TRUE(editor.uploadButton()->isEnabled());

    // Cancelled: untouched, its cover too.
    editor.selectDescription(index->issues.at(1));
    editor.setPanelAnswerForTesting([](VTLUploadCreateIssuePanelController& panel) {
        panel.titleField()->setText(QStringLiteral("Changed"));
        QImage photo(600, 400, QImage::Format_RGB32);
        photo.fill(Qt::red);
        panel.coverImageDidChange(photo);
        return false;
    });
    editor.editButtonClicked();
    EXPECT_EQ(titles(), QStringLiteral("2:New 1:One 3:Three"));
    // The panel was given a photo, so this shows that its changes reach the entry only on Save.
    EXPECT_TRUE(index->issues.at(1)->issueCoverImage.isNull());
    EXPECT_FALSE(index->issues.at(1)->issueCoverImageIsDirty);
    // Saved: same identifier and place, the cover marked for the upload.
    editor.setPanelAnswerForTesting([](VTLUploadCreateIssuePanelController& panel) {
        panel.titleField()->setText(QStringLiteral("Changed"));
        QImage photo(600, 400, QImage::Format_RGB32);
        photo.fill(Qt::red);
        panel.coverImageDidChange(photo);
        return true;
    });
    editor.editButtonClicked();
    EXPECT_EQ(titles(), QStringLiteral("2:New 1:Changed 3:Three"));
    EXPECT_TRUE(index->issues.at(1)->issueCoverImageIsDirty);
    // The 600 x 400 photo was cut and scaled on its way into the entry, before any staging.
    EXPECT_EQ(index->issues.at(1)->issueCoverImage.size(), QSize(500, 383));

    // From position 2 to position 0; the two entries above it each move down by one.
    editor.moveIssueDescription(2, 0);
    EXPECT_EQ(titles(), QStringLiteral("3:Three 2:New 1:Changed"));
    editor.deleteIssueDescription(index->issues.at(1));
    EXPECT_EQ(titles(), QStringLiteral("3:Three 1:Changed"));
    EXPECT_EQ(editor.selectedIssueDescription(), index->issues.first());
    editor.deleteIssueDescription(index->issues.first());
    // With no entry before the deleted one, the selection falls to the entry that takes its place.
    EXPECT_EQ(editor.selectedIssueDescription(), index->issues.first());  // the new first
    editor.deleteIssueDescription(index->issues.first());
    EXPECT_FALSE(editor.selectedIssueDescription());
    EXPECT_FALSE(editor.uploadButton()->isEnabled());
}

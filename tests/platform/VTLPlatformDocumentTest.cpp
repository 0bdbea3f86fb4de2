/*
 * Drives saving and reverting through a document subclass whose write blocks on a semaphore, so a
 * test can hold a save open and act in the meantime. A save is prepared, waits for a permit,
 * writes, and then reports through its callback. The tests wait for that callback before they
 * check the file URL and the edited state. Since a test hands out the permit after saveToURL has
 * returned, the write must not block the calling thread.
 */
#include "common/VTLTestSupport.h"
#include "platform/VTLPlatformDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace {

// A document whose writes wait until the test lets them go, and can be told to fail.
class GatedDocument : public VTLPlatformDocument, public std::enable_shared_from_this<GatedDocument>
{
public:
    // Starts empty, so each write needs one release. A release that comes before the write reaches
    // the gate is kept, not lost.
    std::counting_semaphore<16> gate{0};
    // Atomic because the write counts on a background thread while the test reads on its own.
    std::atomic<int> writes{0};
    // A plain flag read inside the write, so set it only while no save is running.
    bool failWrites = false;
    bool failReads = false;
    // File names in the order their saves were prepared, which shows when a queued save starts.
    QStringList order;

protected:
    bool readFromURL(const QUrl&, const QString&) override { return !failReads; }
    bool writeToURL(const QUrl& url, const QString&, VTLSaveOperation, const QUrl&) override
    {
        gate.acquire();
        // Counted after the gate, so a waiting write is not included but a failing one is.
        ++writes;
        return !failWrites && !url.isEmpty();
    }
    bool prepareToWriteToURL(const QUrl& url, const QString&, VTLSaveOperation) override
    {
        order << url.fileName();
        return true;
    }
    // shared_from_this needs an existing shared_ptr owner, so the tests create documents with
    // make_shared; one on the stack would throw here.
    std::shared_ptr<void> retainForBackgroundWork() override { return shared_from_this(); }
};

// Starts one save, grants one permit and waits for the callback. The write uses up that permit, so
// the gate is closed again for the next save.
bool saveAndWait(GatedDocument& document, const QString& path, VTLSaveOperation operation)
{
    bool done = false, success = false;
    document.saveToURL(QUrl::fromLocalFile(path), QStringLiteral("t"), operation, [&](bool ok) {
        done = true;
        success = ok;
    });
    document.gate.release();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 10000));
    return success;
}

} // namespace

TEST(VTLPlatformDocumentTest, OnlySavesAndSaveAsMoveTheFileAndMarkChangesSaved)
{
    auto document = std::make_shared<GatedDocument>();
    EXPECT_EQ(document->displayName(), QStringLiteral("Untitled"));
    document->updateChangeCount(VTLDocumentChangeKind::Done);
    EXPECT_TRUE(document->isDocumentEdited());

    ASSERT_TRUE(saveAndWait(*document, QStringLiteral("/tmp/A.vantoloproject"), VTLSaveOperation::SaveAs));
    EXPECT_EQ(document->fileURL().fileName(), QStringLiteral("A.vantoloproject"));
    // The display name drops the extension: A.vantoloproject becomes A.
    EXPECT_EQ(document->displayName(), QStringLiteral("A"));
    EXPECT_FALSE(document->isDocumentEdited());

    document->updateChangeCount(VTLDocumentChangeKind::Done);
    // SaveTo writes a copy, so the document stays with A and its edit still counts as unsaved.
    ASSERT_TRUE(saveAndWait(*document, QStringLiteral("/tmp/Copy.vantoloproject"), VTLSaveOperation::SaveTo));
    EXPECT_EQ(document->fileURL().fileName(), QStringLiteral("A.vantoloproject"));
    EXPECT_TRUE(document->isDocumentEdited());

    document->failWrites = true;
    EXPECT_FALSE(saveAndWait(*document, QStringLiteral("/tmp/B.vantoloproject"), VTLSaveOperation::SaveAs));
    EXPECT_EQ(document->fileURL().fileName(), QStringLiteral("A.vantoloproject"));
    EXPECT_TRUE(document->isDocumentEdited());

    // The edit made before the SaveTo is still the only one counted, as neither that save nor the
    // failed one cleared it. One undo brings the count from 1 back to 0, with no save needed.
    document->updateChangeCount(VTLDocumentChangeKind::Undone);
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST(VTLPlatformDocumentTest, ChangesMadeWhileAWriteRunsStayUnsavedAndSavesQueue)
{
    auto document = std::make_shared<GatedDocument>();
    int finished = 0;
    document->saveToURL(QUrl::fromLocalFile(QStringLiteral("/tmp/One.x")), QStringLiteral("t"), VTLSaveOperation::Save,
                        [&](bool ok) {
                            EXPECT_TRUE(ok);
                            ++finished;
                        });
    // An edit while the first write waits, and a second save asked for meanwhile.
    document->updateChangeCount(VTLDocumentChangeKind::Done);
    document->saveToURL(QUrl::fromLocalFile(QStringLiteral("/tmp/Two.x")), QStringLiteral("t"), VTLSaveOperation::Save,
                        [&](bool) { ++finished; });
    // The second save has not even been prepared while the first waits at the gate.
    EXPECT_EQ(document->order, QStringList{QStringLiteral("One.x")});
    document->gate.release();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished == 1; }, 10000));
    // The edit came after the first save had begun, so finishing that save must not mark it as
    // saved.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->order, (QStringList{QStringLiteral("One.x"), QStringLiteral("Two.x")}));
    document->gate.release();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finished == 2; }, 10000));
    // The edit was made before Two.x was prepared, so this save covers it.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->fileURL().fileName(), QStringLiteral("Two.x"));
    EXPECT_EQ(document->writes, 2);
}

TEST(VTLPlatformDocumentTest, RevertMarksTheDocumentUnchangedOnlyWhenItsReadSucceeds)
{
    auto document = std::make_shared<GatedDocument>();
    // Gives the document a file URL to revert to.
    ASSERT_TRUE(saveAndWait(*document, QStringLiteral("/tmp/R.vantoloproject"), VTLSaveOperation::SaveAs));
    document->updateChangeCount(VTLDocumentChangeKind::Done);
    // Needs no permit, because readFromURL does not wait at the gate.
    const auto revert = [&] {
        bool done = false, success = false;
        document->revertToContentsOfURL(document->fileURL(), QStringLiteral("t"), [&](bool ok) {
            done = true;
            success = ok;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 10000));
        return success;
    };

    document->failReads = true;
    // A failed read must leave both the edit and the file URL alone.
    EXPECT_FALSE(revert());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->fileURL().fileName(), QStringLiteral("R.vantoloproject"));

    // Refused while a save runs.
    document->failReads = false;
    bool saved = false;
    document->saveToURL(QUrl::fromLocalFile(QStringLiteral("/tmp/S.x")), QStringLiteral("t"), VTLSaveOperation::SaveTo,
                        [&](bool) { saved = true; });
    // Reads would succeed now, so the running save is the only reason for this refusal, which
    // still arrives through the callback.
    EXPECT_FALSE(revert());
    document->gate.release();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return saved; }, 10000));

    // The edit is still pending because SaveTo does not clear it, so the unedited state below
    // comes from the revert.
    EXPECT_TRUE(revert());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->fileURL().fileName(), QStringLiteral("R.vantoloproject"));
}

// Fixtures of the issue-tree tests: projects made, saved and opened through the document
// controller in a temporary folder, and a minimal text box that chains across pages.
#pragma once

#include "VTLContentTestSupport.h"
#include "common/VTLTestSupport.h"

#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentTextThreading.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "model/VTLDocumentController.h"
#include "model/VTLModelManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace VTLIssueTreeTest {

// A text box of its own class that links to its neighbours in a chain by identifier (stored with
// the page's elements), as far as pages need: flags, paths, connect, disconnect, re-flow count.
class ChainedTextBox : public VTLContentBox, public VTLContentThreadedTextBox
{
public:
    // The class description is a function-local static: the first call builds it and later calls
    // return the same object. Its parent is the class of VTLContentBox, and its name is the text
    // the page tests look for in a stored elements file.
    static const VTLKeyValueClass& staticClass()
    {
        // The two flags and four link entries are declared as stored, so a chain survives
        // unloading a page and reading it again. The defaults (false and empty) make a new box an
        // unlinked one.
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTestChainedTextBox"),
            &VTLContentBox::staticClass(),
            [] { return std::make_shared<ChainedTextBox>(); },
            {VTLKey(kVTLContentTextBoxTextThreadingToPreviousPageKey, VTLValueType::Bool).stored().defaultValue(false),
             VTLKey(kVTLContentTextBoxTextThreadingToNextPageKey, VTLValueType::Bool).stored().defaultValue(false),
             VTLKey(QStringLiteral("predecessor"), VTLValueType::String).stored().defaultValue(QString()),
             VTLKey(QStringLiteral("predecessorPage"), VTLValueType::String).stored().defaultValue(QString()),
             VTLKey(QStringLiteral("successor"), VTLValueType::String).stored().defaultValue(QString()),
             VTLKey(QStringLiteral("successorPage"), VTLValueType::String).stored().defaultValue(QString())},
            {},
        });
        return cls;
    }
    explicit ChainedTextBox(const VTLKeyValueClass& cls = staticClass()) : VTLContentBox(cls) {}

    QString text(const char* key) const { return value(QString::fromLatin1(key)).toString(); }
    QString pageIdentifier() const
    {
        // A box on no page answers an empty identifier, so a box has to be on its page before it
        // is linked.
        const VTLModelObjectPtr page = containerPage();
        return page ? page->identifier() : QString();
    }
    // An empty identifier means "no neighbour" and gives a null path rather than a path with an
    // empty entry.
    static VTLModelObjectPathPtr path(const QString& identifier)
    {
        return identifier.isEmpty() ? nullptr : VTLModelObjectPath::pathWithIdentifiers({identifier});
    }
    VTLModelObjectPathPtr predecessorPath() const override { return path(text("predecessor")); }
    VTLModelObjectPathPtr successorPath() const override { return path(text("successor")); }
    // Compares the page noted when the link was made with the page the box is on now. A box on
    // page B with predecessorPage A answers true, a link within B answers false, and without a
    // predecessor the noted page does not matter.
    bool hasPredecessorInOtherPage() const override
    {
        return !text("predecessor").isEmpty() && text("predecessorPage") != pageIdentifier();
    }
    bool hasSuccessorInOtherPage() const override { return !text("successor").isEmpty() && text("successorPage") != pageIdentifier(); }
    // Writes both ends of the link in one call, so callers connect from the earlier box only. A
    // null box, or one of another class, fails the cast and empties this box's successor entries,
    // which is how a chain is ended here.
    void connectToSucceedingTextBox(const VTLModelObjectPtr& box) override
    {
        auto* next = dynamic_cast<ChainedTextBox*>(box.get());
        setValue(QStringLiteral("successor"), next ? next->identifier() : QString());
        setValue(QStringLiteral("successorPage"), next ? next->pageIdentifier() : QString());
        if (next) {
            next->setValue(QStringLiteral("predecessor"), identifier());
            next->setValue(QStringLiteral("predecessorPage"), pageIdentifier());
        }
    }
    // Clears this box's end only. The preceding box keeps its successor entries until it is
    // connected to something else.
    void disconnectFromPrecedingTextBoxKeepingAsset() override
    {
        setValue(QStringLiteral("predecessor"), QString());
        setValue(QStringLiteral("predecessorPage"), QString());
    }
    // Lays out no text; it only counts calls, so a test can tell how often a chain was re-flowed.
    void updateBoxTextRangesForEntireChain() override { ++reflows; }

    // A plain member and not a declared key: it is not stored, and a box read again from its file
    // starts at 0.
    int reflows = 0;
};

// A temporary place for working copies and packages, and the controller that makes projects.
class ProjectFixture : public ::testing::Test
{
protected:
    // The classes are set up before any project is made or opened, and the storage base is moved
    // into the temporary folder before the first working copy. A failed assertion here leaves this
    // method only; a derived SetUp goes on after its call.
    void SetUp() override
    {
        VTLContentRegisterClasses();
        ChainedTextBox::staticClass();
        ASSERT_TRUE(dir.isValid());
        VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    }
    void TearDown() override
    {
        // Closes whatever a test left open, so its working copies can be removed before the folder
        // is.
        for (const VTLPlatformDocumentPtr& document : controller.documents())
            document->close();
        // Closed working copies are removed in the background: the folder goes once they are gone.
        const QDir active(dir.filePath(QStringLiteral("active")));
        // Entries are matched by "TEMP_DELETE" in their name. If the folder was never created the
        // listing is empty and the wait ends at once.
        EXPECT_TRUE(VTLTest::waitUntil([&] {
            return active.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("TEMP_DELETE")).isEmpty();
        }));
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    }

    VTLMagazineDocumentPtr newProject()
    {
        // The cast gives null if no magazine document was made, so callers assert on the result.
        return std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    }
    // Saving answers through a callback, so this waits for it for up to 30 seconds. The result
    // starts as false: a save that never answers reads as a failed one.
    bool save(const VTLDocumentPtr& document, const QString& path)
    {
        bool done = false, success = false;
        document->saveDocumentToURL(QUrl::fromLocalFile(path), VTLSaveOperation::Save, [&](bool ok) {
            done = true;
            success = ok;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return success;
    }
    // An open that outlasts `timeoutMs` fails the test; its late answer goes to a state of its own,
    // not into this frame.
    VTLDocumentPtr open(const QString& path, int timeoutMs = 30000)
    {
        struct Answer
        {
            bool done = false;
            VTLDocumentPtr opened;
        };
        // The callback holds its own share of the answer. After a timeout the document returned is
        // null, which callers have to check.
        const auto answer = std::make_shared<Answer>();
        controller.openDocument(QUrl::fromLocalFile(path), [answer](const VTLDocumentPtr& document) {
            answer->done = true;
            answer->opened = document;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return answer->done; }, timeoutMs));
        return answer->opened;
    }
    // Leads into the working copy, not the saved package. Elements released by their last holder
    // appear here without any save.
    static QString workingCopyFile(const VTLDocumentPtr& document, const QString& relative)
    {
        return document->activeDocumentURL().toLocalFile() + QLatin1Char('/') + relative;
    }
    // The path depends on the page's current identifier. The same relative path is used inside a
    // saved package.
    static QString elementsFile(const VTLDocumentPtr& document, const VTLPage& page)
    {
        return workingCopyFile(document, QStringLiteral("page-elements/%1/elements.json").arg(page.identifier()));
    }
    // The tree of a new project: issue > first ressort > article > pages.
    static VTLArticle::Ptr firstArticle(const VTLDocumentPtr& document)
    {
        // Each level is cast and checked for children before first() is called, since first() must
        // not be called on an empty list. A missing level gives null.
        const auto issue = std::dynamic_pointer_cast<VTLIssue>(document->selectedStructureRoot());
        if (!issue || issue->children().isEmpty())
            return nullptr;
        const auto ressort = std::dynamic_pointer_cast<VTLRessort>(issue->children().first());
        return ressort && !ressort->children().isEmpty() ? std::dynamic_pointer_cast<VTLArticle>(ressort->children().first())
                                                         : nullptr;
    }
    // The index counts all children of the article and must not be negative. Past the end the
    // answer is null, which lets a loop over the pages use it as its stop condition.
    static VTLPage::Ptr pageAt(const VTLDocumentPtr& document, int index)
    {
        const auto article = firstArticle(document);
        return article && index < article->children().size() ? std::dynamic_pointer_cast<VTLPage>(article->children().at(index))
                                                              : nullptr;
    }

    // Declared before the controller and therefore destroyed after it: the folder is deleted only
    // once the controller is gone.
    QTemporaryDir dir;
    VTLDocumentController controller;
};

} // namespace VTLIssueTreeTest

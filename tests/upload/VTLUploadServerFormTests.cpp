// The server form as a table of what the user types and what the form shows and writes.
#include "upload/VTLUploadServerFormSheet.h"

#include "upload/VTLPasswordPromptPanelController.h"

#include "app/VTLAppConstants.h"
#include "common/VTLTestSecretService.h"
#include "upload/VTLKeychain.h"
#include "upload/VTLUploadIssueTargetWindowController.h"
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"
#include "upload/VTLUploadDestinationDescriptor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

void typeIntoServerForm(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->textEdited(text);
}

} // namespace

TEST(VTLUploadServerForm, FieldsPlaceholdersAndPasswordCompletion)
{
    VTLTestMemorySecretStoreScope secrets;
    auto stored = VTLUploadDestinationDescriptor::create();
    stored->setHostname(QStringLiteral("example.org"));
    stored->setUsername(QStringLiteral("ann"));
    stored->setAndStorePassword(QStringLiteral("from-keychain"));

    VTLUploadServerFormSheet sheet(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sheet.portField()->placeholderText(), QStringLiteral("21"));
    EXPECT_EQ(sheet.passwordField()->placeholderText(), QStringLiteral("Optional"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.typeField()->setCurrentIndex(1);  // SFTP
    EXPECT_EQ(sheet.portField()->placeholderText(), QStringLiteral("22"));
    EXPECT_EQ(sheet.passwordField()->placeholderText(), QStringLiteral("Empty: your SSH key"));
    EXPECT_EQ(sheet.destination()->type(), uint64_t(kVTLUploadTypeSFTP));
    sheet.typeField()->setCurrentIndex(0);

    typeIntoServerForm(sheet.portField(), QStringLiteral("0"));
    EXPECT_TRUE(sheet.portField()->text().isEmpty());
    typeIntoServerForm(sheet.portField(), QStringLiteral("70000"));
    EXPECT_EQ(sheet.destination()->port(), 65535u);
    typeIntoServerForm(sheet.portField(), QString());

    // The stored password fills the field once host and user name a server that has one.
    typeIntoServerForm(sheet.hostField(), QStringLiteral("example.org"));
    EXPECT_TRUE(sheet.passwordField()->text().isEmpty());
    typeIntoServerForm(sheet.userField(), QStringLiteral("ann"));
    EXPECT_EQ(sheet.passwordField()->text(), QStringLiteral("from-keychain"));
    // Once the user typed into it, it is never filled again.
    typeIntoServerForm(sheet.passwordField(), QStringLiteral("   "));
    EXPECT_TRUE(sheet.passwordFieldContent().isNull());  // spaces count as empty
    typeIntoServerForm(sheet.userField(), QStringLiteral("ann"));
    EXPECT_EQ(sheet.passwordField()->text(), QStringLiteral("   "));

    // Save needs a name of more than spaces and a valid server.
    typeIntoServerForm(sheet.nameField(), QStringLiteral("  "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    typeIntoServerForm(sheet.nameField(), QStringLiteral("Site"));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    typeIntoServerForm(sheet.hostField(), QStringLiteral(" "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
}

// The prompt's answers: "" for OK on an empty field, null for cancel or when there is no window
// (nothing is shown then); the save box counts only when it was offered.
TEST(VTLPasswordPrompt, AnswersAndTheSaveBox)
{
    struct Case
    {
        const char* what;
        bool window;
        bool offered;
        QString typed;
        bool ok;
        QString answer;  // null: nil
        bool saves;
    };
    const QList<Case> cases = {
        {"OK, empty field", true, false, QString(), true, QStringLiteral(""), false},
        {"OK, typed, box ticked", true, true, QStringLiteral("pw"), true, QStringLiteral("pw"), true},
        {"box ticked but not offered", true, false, QStringLiteral("pw"), true, QStringLiteral("pw"), false},
        {"cancel", true, true, QStringLiteral("pw"), false, QString(), true},
        {"no window", false, true, QStringLiteral("pw"), true, QString(), true},
    };
    QWidget window;
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VTLPasswordPromptPanelController prompt;
        prompt.setPromptText(QStringLiteral("Password for Site"));
        prompt.setShowsSaveInKeychainCheckbox(c.offered);
        bool shown = false;
        QTimer::singleShot(0, &prompt, [&] {
            shown = prompt.isVisible();
            prompt.passwordField()->setText(c.typed);
            prompt.saveInKeychainCheckbox()->setChecked(true);
            c.ok ? prompt.okPressed() : prompt.cancelPressed();
        });
        const QString answer = prompt.runModalForWindow(c.window ? &window : nullptr);
        EXPECT_EQ(shown, c.window);
        EXPECT_EQ(answer.isNull(), c.answer.isNull());
        EXPECT_EQ(answer, c.answer);
        if (c.window)
            EXPECT_EQ(prompt.saveInKeychainChecked(), c.saves);
        QCoreApplication::processEvents();  // the unanswered timer of the no-window case
    }
}

// On an empty server nothing can be chosen: the chooser offers New Folder as a button (not only
// in a context menu), and the folder appears in the starting folder, named in place.
TEST(VTLUploadTargetChooser, OnAnEmptyServerANewFolderIsOffered)
{
    VTLUploadIssueTargetWindowController chooser(nullptr);
    chooser.setRootDirectoryListing({}, QStringLiteral("/home/ann"));
    EXPECT_FALSE(chooser.findChild<QPushButton*>(QStringLiteral("chooseUploadTarget"))->isEnabled());
    auto* newFolder = chooser.findChild<QPushButton*>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->isEnabled());
    newFolder->click();
    EXPECT_EQ(chooser.fileBrowser()->childNames(QStringLiteral("/home/ann")), QStringList{QStringLiteral("untitled folder")});
}

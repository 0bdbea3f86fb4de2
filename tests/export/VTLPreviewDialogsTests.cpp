// The dialogs around an export and a local preview: the template choice of the preview's sheet and
// of the export save panel, the panel's Save gating, the preview dialog's link, QR code and endings,
// and the copy and removal of the temporary export.
#include "export/VTLExportDocumentBundleCommands.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLExporterSavePanel.h"
#include "export/VTLPreviewExportDialog.h"
#include "export/VTLPreviewTemplateSelector.h"

#include "common/VTLTestSupport.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "ui/VTLTextFields.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Both arguments go into the XML as they are, so callers keep markup characters such as the
// ampersand out of them. The other two values are the same for each template.
QByteArray previewTemplateDescription(const QString& identifier, const QString& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>VTLTemplateIdentifier</key><string>" + identifier.toUtf8() +
           "</string><key>VTLTemplateVersion</key><string>1.0</string>"
           "<key>VTLTemplateDisplayName</key><string>" + name.toUtf8() + "</string></dict></plist>";
}

// Gives each test its own folder and a project with metadata. The support path and the host
// lookups are set through functions outside the fixture and would outlast a test, so TearDown()
// puts both back.
class VTLPreviewDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The support folder does not exist until install() writes into it, so a test that
        // installs no template starts with an empty list.
        VTLExportTemplateSetApplicationSupportPath(dir.filePath(QStringLiteral("support")));
        project = std::make_shared<VTLMagazineDocument>();
        // chosenTemplate() reads through the metadata without a null check, so the project needs
        // it before a test runs.
        project->setMetadata(VTLModelObject::create<VTLMagazineDocumentMetadata>());
    }
    // The lookups a test sets may capture its local variables by reference. Replacing them here
    // keeps a later dialog from calling into a test that has ended.
    void TearDown() override
    {
        VTLExportTemplateSetApplicationSupportPath(QString());
        VTLPreviewExportDialogWindowController::setHostLookups({}, {});
    }
    // The identifier is both the folder's name and a value in the description, so the two agree. A
    // failed assertion here marks the test as failed but returns from this helper only; the test
    // itself goes on.
    void install(const QString& identifier, const QString& name)
    {
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("support/ExportTemplates/%1/VTLTemplate.plist").arg(identifier)),
                                       previewTemplateDescription(identifier, name)));
    }
    // Reads the choice from the project and not from a widget, so a test sees what was really
    // stored.
    QString chosenTemplate() const { return project->metadata()->selectedExportTemplateIdentifier(); }
    static QStringList titles(const QComboBox* menu)
    {
        QStringList list;
        for (int i = 0; i < menu->count(); ++i)
            list.append(menu->itemText(i));
        return list;
    }
    // The widget takes its preferred size whether or not a picture is wanted, so a run with
    // VTL_TEST_SCREENSHOTS set tests the same layout as one without. The folder it names must
    // exist; the result of saving is not checked.
    void renderTo(QWidget* widget, const QString& name)
    {
        widget->adjustSize();
        const QString folder = qEnvironmentVariable("VTL_TEST_SCREENSHOTS");
        if (!folder.isEmpty())
            widget->grab().save(QDir(folder).filePath(name));
    }

    // Declared before the project, so it is destroyed after it: the fixture lets go of the project
    // while the folder is still there.
    QTemporaryDir dir;
    std::shared_ptr<VTLMagazineDocument> project;
};

} // namespace

TEST_F(VTLPreviewDialogsTest, TheTemplateSheetListsTemplatesByNameAndStoresTheChoiceAtOnce)
{
    // Identifiers, names and order of installation all disagree. By identifier the menu would read
    // Alpha, beta, alpha, Zeta, so the order expected below can come only from sorting the names.
    install(QStringLiteral("z"), QStringLiteral("Zeta"));
    install(QStringLiteral("b"), QStringLiteral("beta"));
    install(QStringLiteral("a"), QStringLiteral("Alpha"));
    install(QStringLiteral("l"), QStringLiteral("alpha"));

    // A stored template that is still installed is preselected and stays.
    project->metadata()->setSelectedExportTemplateIdentifier(QStringLiteral("z"));
    VTLPreviewTemplateSelectorWindowController sheet;
    sheet.setOwningDocument(project);
    // Plain comparison: upper case before lower case.
    EXPECT_EQ(titles(sheet.templatesPopUpButton()), QStringList({"Alpha", "Zeta", "alpha", "beta"}));
    // The tag is the entry's place in the sorted menu and leads back to the identifier. Alpha and
    // alpha differ only in case, yet keep their own tags 0 and 2.
    EXPECT_EQ(sheet.templateIdentifiersByTag(), (QMap<int, QString>{{0, "a"}, {1, "z"}, {2, "l"}, {3, "b"}}));
    EXPECT_EQ(sheet.templatesPopUpButton()->currentText(), QStringLiteral("Zeta"));
    EXPECT_EQ(chosenTemplate(), QStringLiteral("z"));
    renderTo(&sheet, QStringLiteral("preview-template-sheet.png"));

    // A choice is stored at once and stays after Cancel.
    QSignalSpy finished(&sheet, &QDialog::finished);
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user, so the test sends it as well. Index 3 is beta, stored as b.
    sheet.templatesPopUpButton()->setCurrentIndex(3);
    emit sheet.templatesPopUpButton()->activated(3);
    EXPECT_EQ(chosenTemplate(), QStringLiteral("b"));
    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    // The first argument of finished() is the dialog's result code: 0 for Cancel here, 1 for
    // Select further down.
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    EXPECT_EQ(chosenTemplate(), QStringLiteral("b"));

    // A template no longer installed gives way to the first one listed; Select ends with 1.
    project->metadata()->setSelectedExportTemplateIdentifier(QStringLiteral("gone"));
    VTLPreviewTemplateSelectorWindowController again;
    again.setOwningDocument(project);
    // The replacement is written as soon as the document is set, before a button is pressed. Alpha
    // is listed first, so a is stored.
    EXPECT_EQ(chosenTemplate(), QStringLiteral("a"));
    QSignalSpy selected(&again, &QDialog::finished);
    QTest::mouseClick(again.findChild<QPushButton*>(QStringLiteral("selectButton")), Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
}

TEST_F(VTLPreviewDialogsTest, WithoutInstalledTemplatesTheListIsEmptyAndNothingIsStored)
{
    // This identifier is not installed either, but with an empty list there is no first entry to
    // take its place, so the stored value has to survive.
    project->metadata()->setSelectedExportTemplateIdentifier(QStringLiteral("kept"));
    VTLPreviewTemplateSelectorWindowController sheet;
    sheet.setOwningDocument(project);
    EXPECT_EQ(sheet.templatesPopUpButton()->count(), 0);
    EXPECT_EQ(chosenTemplate(), QStringLiteral("kept"));
    // The save panel's accessory gets the project in its constructor and follows the same rule as
    // the sheet.
    VTLExporterSavePanelAccessoryViewController accessory(project);
    EXPECT_EQ(accessory.popupButton()->count(), 0);
    EXPECT_EQ(chosenTemplate(), QStringLiteral("kept"));
}

TEST_F(VTLPreviewDialogsTest, TheSavePanelSavesOnlyWithTheRightsConfirmed)
{
    install(QStringLiteral("z"), QStringLiteral("Zeta"));
    install(QStringLiteral("a"), QStringLiteral("Alpha"));
    // A stale choice, so that creating the panel has to replace it with the first template listed,
    // as the sheet does.
    project->metadata()->setSelectedExportTemplateIdentifier(QStringLiteral("gone"));
    VTLExporterSavePanel panel(project);
    panel.setDirectory(dir.path());
    panel.selectFile(QStringLiteral("Magazine"));
    VTLExporterSavePanelAccessoryViewController* accessory = panel.accessoryViewController();
    EXPECT_EQ(titles(accessory->popupButton()), QStringList({"Alpha", "Zeta"}));
    EXPECT_EQ(chosenTemplate(), QStringLiteral("a"));
    QPushButton* save = panel.saveButton();
    ASSERT_TRUE(save);
    // The panel is shown first, so the disabled button below is the state a user would meet and
    // not one from before the dialog was laid out.
    panel.show();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(accessory->distributionRightsChecked());

    // The label toggles the box: twice leaves it off; the file dialog's own updates keep Save off.
    emit accessory->rightsTextField()->clicked();
    emit accessory->rightsTextField()->clicked();
    EXPECT_FALSE(accessory->distributionRightsCheckbox()->isChecked());
    EXPECT_FALSE(accessory->distributionRightsChecked());
    // A new name makes the file dialog work out its button's state again, and a valid name alone
    // would enable it. This name is also the one the destination ends in.
    panel.selectFile(QStringLiteral("Magazine 2"));
    EXPECT_FALSE(save->isEnabled());
    QSignalSpy finished(&panel, &QDialog::finished);
    // This way of ending the dialog does not go through the button, so a disabled button is not
    // enough: accept() itself has to check the rights.
    panel.accept();  // Return in the name field
    EXPECT_EQ(finished.count(), 0);

    // The third click in all: on, off, on. The box, the accessory's answer and the button have to
    // change together.
    emit accessory->rightsTextField()->clicked();
    EXPECT_TRUE(accessory->distributionRightsCheckbox()->isChecked());
    EXPECT_TRUE(accessory->distributionRightsChecked());
    EXPECT_TRUE(save->isEnabled());
    renderTo(&panel, QStringLiteral("export-save-panel.png"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    // The destination is the folder joined with the name selected last, with no extension added.
    EXPECT_EQ(panel.destinationURL(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("Magazine 2"))));
}

TEST_F(VTLPreviewDialogsTest, ThePreviewLinkGrowsFromNoneToTheLocalNameAndIsEscaped)
{
    // The address is found first, the name later: the name wins when it comes.
    QSemaphore nameMayAnswer;
    // The semaphore holds the name back until the test releases it, which makes the state with
    // only an address known last long enough to be checked. The lookup has to run off the test's
    // thread, or acquire() would hang it before release() is reached.
    VTLPreviewExportDialogWindowController::setHostLookups(
        [&nameMayAnswer] {
            nameMayAnswer.acquire();
            return QStringLiteral("studio.local");
        },
        [] { return QStringLiteral("192.168.4.20"); });
    VTLPreviewExportDialogWindowController dialog;
    dialog.setPreviewLocalPath(QStringLiteral("ab12c/temp-export"));
    // A path without a port makes no link, so the label stays disabled.
    EXPECT_TRUE(dialog.previewURL().isEmpty());
    EXPECT_FALSE(dialog.linkLabel()->isEnabled());
    dialog.setPort(8123);
    // The address alone is enough for a complete link; the dialog does not wait for the name to
    // answer.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return dialog.addressName() == QLatin1String("192.168.4.20"); }));
    EXPECT_EQ(dialog.previewURL(), QUrl(QStringLiteral("http://192.168.4.20:8123/ab12c/temp-export")));
    nameMayAnswer.release();
    // The link is already valid at this point, so the wait has to be for the changed host and not
    // for a link that is not empty.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return dialog.previewURL().host() == QLatin1String("studio.local"); }));
    EXPECT_EQ(dialog.previewURL().toString(), QStringLiteral("http://studio.local:8123/ab12c/temp-export"));
    EXPECT_TRUE(dialog.linkLabel()->isEnabled());
    // The closing quote is part of the text looked for, so a link with something added after the
    // path would fail.
    EXPECT_TRUE(dialog.linkLabel()->text().contains(QStringLiteral("href=\"http://studio.local:8123/ab12c/temp-export\"")));

    dialog.copyToClipboard();
    // The clipboard gets the bare address and not the label's markup.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://studio.local:8123/ab12c/temp-export"));

    // Nothing found: "localhost". A hostile name never becomes markup.
    VTLPreviewExportDialogWindowController::setHostLookups([] { return QString(); }, [] { return QString(); });
    VTLPreviewExportDialogWindowController plain;
    // Port and path come in the opposite order to the dialog above; the link has to appear either
    // way.
    plain.setPort(80);
    plain.setPreviewLocalPath(QStringLiteral("x/temp-export"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !plain.previewURL().isEmpty(); }));
    EXPECT_EQ(plain.previewURL().host(), QStringLiteral("localhost"));
    // The quote would close the href attribute and the bracket after it the tag, so the rest would
    // become elements of the label if it were put in unescaped.
    plain.setPreviewURL(QUrl(QStringLiteral("http://localhost/\"><img src=x onerror=alert(1)><b>")));
    EXPECT_FALSE(plain.linkLabel()->text().contains(QStringLiteral("<img")));
    EXPECT_FALSE(plain.linkLabel()->text().contains(QStringLiteral("<b>")));
}

TEST_F(VTLPreviewDialogsTest, ThePreviewDialogShowsADecodableQRCodeTheAnnouncementAndItsEndings)
{
    // An empty name counts as not found, so the link keeps the address.
    VTLPreviewExportDialogWindowController::setHostLookups([] { return QString(); },
                                                           [] { return QStringLiteral("10.0.0.7"); });
    VTLPreviewExportDialogWindowController dialog;
    dialog.setPreviewLocalPath(QStringLiteral("ab12c/temp-export"));
    dialog.setPort(50123);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return dialog.previewURL().host() == QLatin1String("10.0.0.7"); }));
    // isVisible() is true for a child only while its window is shown, and the checks on the two
    // message labels below depend on that.
    dialog.show();
    EXPECT_TRUE(dialog.bonjourLabel()->text().contains(QStringLiteral("Announcing")));

    // showQRCode() is a toggle: this call opens the code, the next one closes it. showsQRCode()
    // changes at once while the height is still moving, so the height is read after the animation
    // has ended.
    dialog.showQRCode();
    EXPECT_TRUE(dialog.showsQRCode());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !dialog.isQRAnimationRunning(); }));
    EXPECT_EQ(dialog.qrView()->height(), 200);
    // The result is handed in directly, so the failed announcement does not depend on the network
    // of the machine.
    dialog.bonjourRegistrationFinishedWithSuccess(false);
    EXPECT_TRUE(dialog.bonjourLabel()->text().contains(QStringLiteral("could not be announced")));
    // The export's problems are listed, the first three of them.
    auto* problems = dialog.findChild<QLabel*>(QStringLiteral("previewExportProblemsLabel"));
    EXPECT_FALSE(problems->isVisible());
    // Four problems go in: the text has to give the full count of 4 but stop listing after the
    // third.
    dialog.setExportProblems({"Page 1 failed.", "Page 2 failed.", "Page 3 failed.", "Page 4 failed."});
    EXPECT_TRUE(problems->isVisible());
    EXPECT_TRUE(problems->text().contains(QStringLiteral("4 problems")));
    EXPECT_TRUE(problems->text().contains(QStringLiteral("Page 3 failed.")));
    EXPECT_FALSE(problems->text().contains(QStringLiteral("Page 4 failed.")));
    renderTo(&dialog, QStringLiteral("preview-dialog.png"));
    const QString png = dir.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(dialog.qrView()->pixmap(Qt::ReturnByValue).save(png));
    // zbarimg is a separate program that must be installed and found on the path;
    // waitForFinished() also fails when it cannot start. With --raw it prints the bare content,
    // and trimmed() drops the line break after it.
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), QStringLiteral("http://10.0.0.7:50123/ab12c/temp-export"));

    dialog.showQRCode();
    EXPECT_FALSE(dialog.showsQRCode());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !dialog.isQRAnimationRunning(); }));
    EXPECT_EQ(dialog.qrView()->height(), 1);
    // Closing animates down to a height of 1 and then hides the view, so both are checked once the
    // animation has stopped.
    EXPECT_TRUE(dialog.qrView()->isHidden());

    // A server that did not start: said, and no link.
    dialog.previewServerDidFailToStart();
    // The dialog still had a working link before the failure, so the failure has to take it away
    // and not just keep one from appearing.
    EXPECT_TRUE(dialog.previewURL().isEmpty());
    EXPECT_FALSE(dialog.linkLabel()->isEnabled());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("previewServerErrorLabel"))->isVisible());

    // Save and upload both end with code 1, so shouldUpload() is what tells them apart.
    struct Ending
    {
        const char* button;
        int code;
        bool upload;
    };
    for (const Ending& ending : {Ending{"saveButton", 1, false}, Ending{"uploadButton", 1, true}, Ending{"cancelButton", 0, false}}) {
        // A new dialog for each button, so that neither the result nor the upload flag of the one
        // before can carry over.
        VTLPreviewExportDialogWindowController ended;
        QSignalSpy finished(&ended, &QDialog::finished);
        ended.show();
        QTest::mouseClick(ended.findChild<QPushButton*>(QLatin1String(ending.button)), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1) << ending.button;
        EXPECT_EQ(finished.at(0).at(0).toInt(), ending.code) << ending.button;
        EXPECT_EQ(ended.shouldUpload(), ending.upload) << ending.button;
    }
}

TEST_F(VTLPreviewDialogsTest, TheTemporaryExportIsPrivateCopiedWholeAndRemoved)
{
    QUrl directory;
    QString fileName;
    // The location comes in two parts: a folder made for this export and a path inside it ending
    // in temp-export.
    VTLMagazineDocumentNewTemporaryExportLocation(&directory, &fileName);
    ASSERT_TRUE(directory.isLocalFile());
    const QString unique = directory.toLocalFile();
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(unique).constData(), &status), 0);
    // The mask drops the file type from the mode. 0700 leaves the folder to its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(fileName.endsWith(QLatin1String("/temp-export")));

    // No temporary export yet: nothing to copy.
    const QString destination = dir.filePath(QStringLiteral("out/Magazine"));
    // The location exists by now, but the project has not been told of it, so the copy has to
    // return false.
    EXPECT_FALSE(VTLExportCopyBundleToURL(*project, QUrl::fromLocalFile(destination)));

    project->setTempExportLocation(directory, fileName);
    const QString exported = QDir(unique).filePath(fileName);
    ASSERT_TRUE(VTLTest::writeFile(exported + QStringLiteral("/index.html"), "new"));
    ASSERT_TRUE(VTLTest::writeFile(exported + QStringLiteral("/pages/1.html"), "page"));
    // A file from an earlier export at the destination: the copy has to replace the folder and not
    // merge into it.
    ASSERT_TRUE(VTLTest::writeFile(destination + QStringLiteral("/old.html"), "old"));
    ASSERT_TRUE(VTLExportCopyBundleToURL(*project, QUrl::fromLocalFile(destination)));
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/old.html")));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/pages/1.html")));
    // Hidden entries are listed too, so anything the copy left beside the destination would show
    // up here.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Magazine")});

    // A file in the way is refused and kept.
    const QString file = dir.filePath(QStringLiteral("out/file"));
    ASSERT_TRUE(VTLTest::writeFile(file, "keep"));
    EXPECT_FALSE(VTLExportCopyBundleToURL(*project, QUrl::fromLocalFile(file)));
    EXPECT_TRUE(QFileInfo(file).isFile());

    // The whole unique folder goes, not just temp-export inside it, while the copy stays usable.
    VTLExportCleanTemporaryExport(*project);
    EXPECT_FALSE(QFileInfo::exists(unique));
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/index.html")).isFile());
}

TEST_F(VTLPreviewDialogsTest, ACopyOfThePreviewThatFailsIsShownOverTheWindow)
{
    // The alert is looked up as a child of this window, and it can be visible only while the
    // window is shown.
    QWidget window;
    window.resize(600, 400);
    window.show();
    const QString destination = dir.filePath(QStringLiteral("out/Magazine"));
    // No temporary export, then a file in the way of the copy.
    EXPECT_FALSE(VTLExportCopyBundleToURLShowingFailure(*project, QUrl::fromLocalFile(destination), &window));
    // The failing call has already returned while its alert is open, so it does not wait for an
    // answer and the caller must use the returned value.
    auto* alert = window.findChild<QMessageBox*>(QStringLiteral("exportCopyFailedAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->text(), QStringLiteral("The preview could not be saved to “%1”.").arg(destination));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("there is no temporary export"));
    alert->close();

    QUrl directory;
    QString fileName;
    VTLMagazineDocumentNewTemporaryExportLocation(&directory, &fileName);
    project->setTempExportLocation(directory, fileName);
    ASSERT_TRUE(VTLTest::writeFile(QDir(directory.toLocalFile()).filePath(fileName) + QStringLiteral("/index.html"), "new"));
    const QString file = dir.filePath(QStringLiteral("out/file"));
    ASSERT_TRUE(VTLTest::writeFile(file, "keep"));
    EXPECT_FALSE(VTLExportCopyBundleToURLShowingFailure(*project, QUrl::fromLocalFile(file), &window));
    // The alert closed above may still be a child under the same name, so the search picks the one
    // that is visible.
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        for (QMessageBox* shown : window.findChildren<QMessageBox*>(QStringLiteral("exportCopyFailedAlert")))
            alert = shown->isVisible() ? shown : alert;
        return alert->isVisible();
    }));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The content is compared and not just the file's existence, since a file replaced or cut
    // short would still exist.
    EXPECT_EQ(kept.readAll(), "keep");
    alert->close();
    // This location did not come from the fixture's folder, which is removed by itself, so the
    // test removes it.
    VTLExportCleanTemporaryExport(*project);
}

TEST_F(VTLPreviewDialogsTest, ChoosingAFolderThatIsNotEmptyAsksBeforeItIsReplaced)
{
    install(QStringLiteral("a"), QStringLiteral("Alpha"));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("Existing/kept.html")), "kept"));
    VTLExporterSavePanel panel(project);
    panel.setDirectory(dir.path());
    panel.selectFile(QStringLiteral("Existing"));
    // Ticks the rights box; without it accept() would stop before it gets to the question.
    panel.accessoryViewController()->distributionRightsLabelPressed();
    QSignalSpy finished(&panel, &QDialog::finished);
    // The refusal comes first because a confirmed replacement ends the dialog. The spy spans both
    // rounds, so its count goes from 0 to 1.
    for (const bool replace : {false, true}) {
        QString asked;
        // The question blocks accept() until it is answered, so the answer is queued beforehand
        // and runs in the question's own event loop. If no question appears, the text stays empty
        // and the check after accept() fails.
        QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question)
                return;
            asked = question->text();
            // With replace set, this clicks the destructive button; otherwise it clicks the first
            // button with another role.
            for (QAbstractButton* button : question->buttons())
                if ((question->buttonRole(button) == QMessageBox::DestructiveRole) == replace)
                    return button->click();
        });
        panel.accept();
        EXPECT_TRUE(asked.contains(QStringLiteral("“Existing” already exists"))) << qPrintable(asked);
        EXPECT_EQ(finished.count(), replace ? 1 : 0);
    }
    EXPECT_EQ(panel.destinationURL(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("Existing"))));
    // Nothing is replaced by the panel itself: the export does that once it is complete.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Existing/kept.html"))).isFile());
}

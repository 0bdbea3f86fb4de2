// The sheet that puts the open project on the user's own server: a favourite or a server typed
// in, the export accessory (template and distribution-rights box), and Upload. The run: check the login (asking a missing
// password, and about an SFTP server's new key), choose the target (a folder or an entry of an
// issues index), ask before replacing a folder that holds anything (the server's root and the
// login folder are refused), export the project into a temporary folder, publish it beside the
// target and swap it in when complete, then the changed covers and the index, last. One progress
// sheet shows the run and turns into its result; only a complete run tells the project window of
// success, a cancelled one says so and leaves the server as it was. Upload is offered while the
// network is up (loopback counts). Main thread.
#pragma once

#include "foundation/VTLError.h"
#include "ui/VTLProgressWindowController.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class VTLDocument;
class VTLExporterSavePanelAccessoryViewController;
class VTLMainWindowController;
class VTLServerFavsManager;
class VTLServerFavsPreferencesViewController;
class VTLUploadController;
class VTLUploadDestinationDescriptor;
class VTLUploadIssueTargetWindowController;
class VTLUploadRemoteExportedIssuesCollection;
class VTLUploadServerFormSheet;

class VTLUploadPanelController : public QDialog
{
    Q_OBJECT
public:
    // `type`: 1 FTP, 2 SFTP. `manager` null: the shared favourites.
    VTLUploadPanelController(const std::shared_ptr<VTLDocument>& document, int type, VTLMainWindowController* window,
                             const std::shared_ptr<VTLServerFavsManager>& manager = nullptr, QWidget* parent = nullptr);
    ~VTLUploadPanelController() override;

    uint64_t uploadType() const;
    std::shared_ptr<VTLUploadDestinationDescriptor> uploadDestinationDescriptor() const;
    bool canUpload() const;
    bool networkAvailable() const { return m_networkAvailable; }
    // Whether the machine's network is up (any interface, loopback included).
    static bool networkIsUp();

    void upload();

    // Stand-ins for the user and the document in tests: the export (a folder made by the caller
    // and the export's errors), the target chooser, the replace question (what the folder holds),
    // the password prompt, the host key and the login in clear.
    struct TestHooks
    {
        std::function<bool(QString* folder, QList<VTLError>* errors)> exportProject;
        std::function<bool(VTLUploadIssueTargetWindowController&)> chooseTarget;
        std::function<bool(const QStringList& contents)> confirmReplace;
        std::function<QString(bool* save)> password;
        std::function<bool(const QString& fingerprint)> hostKey;
        std::function<bool()> clearLogin;
        // Called while the transfer runs (the test may cancel there).
        std::function<void(VTLProgressWindowController&)> duringTransfer;
        // After the document's own export: its folder and errors; the answer to the errors'
        // question (go on) when there were any.
        std::function<bool(const QString& folder, const QList<VTLError>& errors)> exported;
    };
    void setTestHooks(TestHooks hooks) { m_hooks = std::move(hooks); }
    // The run's last progress sheet (its results panel after the run), or null.
    VTLProgressWindowController* progressSheet() const { return m_progress; }
    // Set when the success panel's button told the window.
    bool toldSuccess() const { return m_toldSuccess; }

    QTabWidget* tabs() const { return m_tabs; }
    VTLServerFavsPreferencesViewController* favorites() const { return m_favorites; }
    VTLUploadServerFormSheet* manualForm() const { return m_form; }
    QCheckBox* rightsCheckbox() const;
    QPushButton* uploadButton() const { return m_upload; }

signals:
    void uploadRunEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCanUpload();
    void initializeSelectedTabAndDestination();
    void presentError(const VTLError& error);
    void presentSuccess();
    void presentCancelled();
    bool exportProject(QString* folder, QList<VTLError>* errors);
    void cleanTemporaryExport();
    QString askPassword(bool* save);
    void endRun();

    std::weak_ptr<VTLDocument> m_document;
    int m_type;
    QPointer<VTLMainWindowController> m_window;
    std::shared_ptr<VTLServerFavsManager> m_manager;
    QTabWidget* m_tabs = nullptr;
    VTLServerFavsPreferencesViewController* m_favorites = nullptr;
    VTLUploadServerFormSheet* m_form = nullptr;
    VTLExporterSavePanelAccessoryViewController* m_accessory = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_upload = nullptr;
    bool m_networkAvailable = false;
    bool m_running = false;
    bool m_toldSuccess = false;
    std::shared_ptr<VTLUploadController> m_engine;
    QPointer<VTLProgressWindowController> m_progress;
    bool m_madeTemporaryExport = false;
    TestHooks m_hooks;
};

// Registers the upload sheet with the project window's menus (File > Upload via FTP… / SFTP…).
void VTLUploadRegisterUploadSheet();

// The dialog a project window shows while its local preview is served: the preview's address as a
// link (copied with one button, shown as a QR code with the other), whether devices can find the
// preview by its announcement, and the three ways out: Save (the export save panel), Upload, and
// Cancel. The link names the computer's ".local" name once known, else its IPv4 address, else
// "localhost"; both are looked up once per dialog in the background. Ends with 1 for Save and
// Upload (`shouldUpload` tells which), 0 for Cancel. Main thread.
#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVariantAnimation;
class VTLPointingHandCursorTextField;

class VTLPreviewExportDialogWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLPreviewExportDialogWindowController(QWidget* parent = nullptr);
    ~VTLPreviewExportDialogWindowController() override;

    int port() const { return m_port; }
    void setPort(int port);
    QString previewLocalPath() const { return m_previewLocalPath; }
    void setPreviewLocalPath(const QString& path);
    QUrl previewURL() const { return m_previewURL; }
    void setPreviewURL(const QUrl& url);
    QString bonjourName() const { return m_bonjourName; }
    QString addressName() const { return m_addressName; }
    bool shouldUpload() const { return m_shouldUpload; }
    bool showsQRCode() const { return m_showsQRCode; }

    void bonjourRegistrationFinishedWithSuccess(bool success);
    // The server did not start: said in the dialog; there is no link.
    void previewServerDidFailToStart();
    // What went wrong in the preview's export (shown under the link; empty: nothing shown).
    void setExportProblems(const QStringList& problems);
    // The server refused a device: its address and why (the latest refusal is shown).
    void peerWasRefused(const QString& peer, const QString& reason);

    void save();
    void upload();
    void cancel();
    void copyToClipboard();
    void showQRCode();

    VTLPointingHandCursorTextField* linkLabel() const { return m_linkLabel; }
    QLabel* bonjourLabel() const { return m_bonjourLabel; }
    QLabel* refusalLabel() const { return m_refusalLabel; }
    QLabel* qrView() const { return m_qrView; }
    // The QR view's height as its animation ends (1 while hidden, 200 while shown).
    int qrViewHeightTarget() const { return m_showsQRCode ? 200 : 1; }
    bool isQRAnimationRunning() const;

    // The background lookups of every dialog (tests): the ".local" name and the IPv4 address,
    // each empty when there is none. Empty functions restore the computer's own.
    static void setHostLookups(std::function<QString()> localName, std::function<QString()> ipv4Address);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLabel();
    void updateBonjourLabel();
    int m_port = -1;
    QString m_previewLocalPath;
    QUrl m_previewURL;
    QString m_bonjourName;
    QString m_addressName;
    bool m_shouldUpload = false;
    bool m_bonjourRegistrationDone = false;
    bool m_bonjourAvailable = false;
    bool m_isResolvingBonjour = false;
    bool m_isResolvingAddress = false;
    bool m_showsQRCode = false;
    bool m_serverFailed = false;
    VTLPointingHandCursorTextField* m_linkLabel = nullptr;
    QLabel* m_addressLabel = nullptr;
    QLabel* m_bonjourLabel = nullptr;
    QLabel* m_bonjourAvailabilityView = nullptr;
    QLabel* m_serverErrorLabel = nullptr;
    QLabel* m_problemsLabel = nullptr;
    QLabel* m_refusalLabel = nullptr;
    QProgressBar* m_spinner = nullptr;
    QPushButton* m_ctcButton = nullptr;
    QPushButton* m_showQRButton = nullptr;
    QLabel* m_qrView = nullptr;
    QVariantAnimation* m_qrAnimation = nullptr;
};

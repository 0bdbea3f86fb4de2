// The sheet in which a favourite server is created or edited: name, type (FTP or SFTP), host,
// user, password, port and remote folder. Save verifies the server (login and the listing of its
// root) off the main thread, shows the outcome, and saves the favourite only when it verified;
// a missing password is asked in a prompt that can keep it in the keychain, and an SFTP server's
// new host key is a question with its fingerprint. FTP sends the password unencrypted, as its
// servers expect; the form says so. Main thread.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VTLServerFavsManager;
class VTLUploadDestinationCollection;
class VTLUploadDestinationDescriptor;

class VTLUploadServerFormSheet : public QDialog
{
    Q_OBJECT
public:
    // `destination` null: a new FTP server. An existing favourite is edited in place.
    VTLUploadServerFormSheet(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination,
                             const std::shared_ptr<VTLUploadDestinationCollection>& collection,
                             const std::shared_ptr<VTLServerFavsManager>& manager, QWidget* parent);
    ~VTLUploadServerFormSheet() override;

    std::shared_ptr<VTLUploadDestinationDescriptor> destination() const { return m_destination; }
    // The password field's text; one of spaces counts as empty.
    QString passwordFieldContent() const;
    // The outcome shown after the last verification ("" before), and its symbol ("✅" or "⛔").
    QString resultText() const;
    QString resultSymbol() const { return m_resultSymbol; }
    bool isVerifying() const { return m_verifying; }

    // Answers the password prompt and the host-key question in place of the user (tests): the
    // prompt's text (null: cancelled) and its save box; the host key's answer.
    void setAnswersForTesting(std::function<QString(bool* save)> password, std::function<bool(const QString& fingerprint)> hostKey,
                              std::function<bool()> clearLogin = {});

    QLineEdit* nameField() const { return m_name; }
    QComboBox* typeField() const { return m_type; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* userField() const { return m_user; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* pathField() const { return m_path; }
    QPushButton* saveButton() const { return m_save; }

    void save();
    // Shown inside the upload sheet: no Cancel, and Save makes the entry a favourite.
    void setEmbeddedInUploadSheet();

private:
    void writeFieldsToDestination();
    void updatePlaceholders();
    void updateValidity();
    QString askPassword(bool* saveInKeychain);
    bool askHostKey(const QString& host, quint64 port, const QString& fingerprint);
    bool askClearLogin(const QString& host, quint64 port);
    void showResult(bool verified, const QString& text);

    std::shared_ptr<VTLUploadDestinationDescriptor> m_destination;
    std::shared_ptr<VTLUploadDestinationCollection> m_collection;
    std::shared_ptr<VTLServerFavsManager> m_manager;
    QLineEdit* m_name = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_path = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_resultImage = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_passwordTouched = false;
    bool m_verifying = false;
    QString m_resultSymbol;
    std::function<QString(bool*)> m_passwordAnswer;
    std::function<bool(const QString&)> m_hostKeyAnswer;
    std::function<bool()> m_clearLoginAnswer;
};

// The question about an SFTP server's unknown key, with its fingerprint (declining is the default).
bool VTLUploadAskHostKeyQuestion(QWidget* parent, const QString& host, quint64 port, const QString& fingerprint);
// Whether to log in to a server that offers no encryption, sending the password in clear.
bool VTLUploadAskClearLoginQuestion(QWidget* parent, const QString& host, quint64 port);

// The result images: a green check or a red no-entry sign, drawn (no emoji font is assumed).
QPixmap VTLUploadVerificationResultImage(bool success, int size);

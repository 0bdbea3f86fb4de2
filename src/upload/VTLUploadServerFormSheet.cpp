/*
 * Builds the server form and keeps the edited descriptor in step with it: an edit writes the
 * fields into the shared descriptor, has it checked, and enables or disables Save. save() turns
 * the descriptor into an engine and verifies it on a detached thread. Questions raised there are
 * carried to the main thread, where a test answer or a dialog settles them while the worker waits.
 * The result returns to the main thread too, which shows it, stores a verified favourite, and
 * after a pause closes the sheet or gives Save back. m_verifying spans that whole time, and the
 * sheet may be destroyed during it.
 */
#include "upload/VTLUploadServerFormSheet.h"

#include "foundation/VTLResources.h"
#include "upload/VTLFTPUploadController.h"
#include "upload/VTLPasswordPromptPanelController.h"
#include "upload/VTLSSHUploadController.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadFavoriteVerification.h"
#include "upload/VTLUploadThreading.h"

#include <QApplication>
#include <QCheckBox>
#include <QThread>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace {

QString serverFormText(const char* key, const char* table = "DocumentLocalizable")
{
    return VTLLocalizedString(QString::fromLatin1(key), QString::fromLatin1(table));
}

} // namespace

// Measures are fractions of `size`, so the symbol scales: at 32 the disc is inset by 1.92, is
// 28.16 across, and carries a stroke 3.52 wide.
QPixmap VTLUploadVerificationResultImage(bool success, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined, so the corners around the disc must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    p.setPen(Qt::NoPen);
    p.setBrush(success ? QColor(52, 168, 83) : QColor(219, 50, 54));
    p.drawEllipse(r);
    QPen pen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (success) {
        p.drawPolyline(QPolygonF({QPointF(size * 0.28, size * 0.52), QPointF(size * 0.44, size * 0.68),
                                  QPointF(size * 0.72, size * 0.34)}));
    } else {
        p.drawLine(QPointF(size * 0.27, size * 0.5), QPointF(size * 0.73, size * 0.5));
    }
    return pixmap;
}

VTLUploadServerFormSheet::VTLUploadServerFormSheet(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination,
                                                   const std::shared_ptr<VTLUploadDestinationCollection>& collection,
                                                   const std::shared_ptr<VTLServerFavsManager>& manager, QWidget* parent)
    : QDialog(parent)
    , m_destination(destination ? destination : VTLUploadDestinationDescriptor::create())
    , m_collection(collection)
    , m_manager(manager)
{
    // With a parent the sheet blocks just that window and its ancestors; without one there is no
    // window to tie it to, so it blocks the whole application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const QString nickname = m_destination->nickname();
    setWindowTitle(nickname.isEmpty()
                       ? serverFormText("CreateServerFavoriteHeadline")
                       : VTLStringWithFormat(serverFormText("EditServerFavoriteHeadlineFmt", "PreferencesLocalizable"), {nickname}));
    auto* form = new QFormLayout;
    m_name = new QLineEdit(nickname);
    m_type = new QComboBox;
    m_type->addItem(QStringLiteral("FTP"), quint64(kVTLUploadTypeFTP));
    m_type->addItem(QStringLiteral("SFTP"), quint64(kVTLUploadTypeSFTP));
    m_type->setCurrentIndex(m_destination->type() == kVTLUploadTypeSFTP ? 1 : 0);
    m_host = new QLineEdit(m_destination->hostname());
    m_user = new QLineEdit(m_destination->username());
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    m_port = new QLineEdit(VTLNetworkPortValueTransformerTransformedValue(m_destination->port()));
    m_path = new QLineEdit(m_destination->remotePath());
    form->addRow(serverFormText("ServerFormName", "PreferencesLocalizable"), m_name);
    form->addRow(serverFormText("ServerFormType", "PreferencesLocalizable"), m_type);
    form->addRow(serverFormText("ServerFormHost", "PreferencesLocalizable"), m_host);
    form->addRow(serverFormText("ServerFormUser", "PreferencesLocalizable"), m_user);
    form->addRow(serverFormText("ServerFormPassword", "PreferencesLocalizable"), m_password);
    form->addRow(serverFormText("ServerFormPort", "PreferencesLocalizable"), m_port);
    form->addRow(serverFormText("ServerFormPath", "PreferencesLocalizable"), m_path);
    m_note = new QLabel;
    m_note->setWordWrap(true);
    m_resultImage = new QLabel;
    m_result = new QLabel;
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(m_resultImage);
    resultRow->addWidget(m_result, 1);
    auto* buttons = new QDialogButtonBox;
    m_save = buttons->addButton(serverFormText("ServerFormSave", "PreferencesLocalizable"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_note);
    layout->addLayout(resultRow);
    layout->addWidget(buttons);

    // textEdited reports the user's typing but not setText() or clear(). The stored password that
    // updateValidity() fills in therefore neither marks the field as touched nor calls back into
    // this handler.
    for (QLineEdit* field : {m_name, m_host, m_user, m_password, m_port, m_path})
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            // Never reset, so a user who empties the field keeps it empty: the stored password is
            // not filled in again.
            if (field == m_password)
                m_passwordTouched = true;
            // Matches exactly "0", as after typing 0 into the empty field or deleting the 8 of
            // "80". It comes before updateValidity(), which then reads the emptied field.
            if (field == m_port && text == QLatin1String("0"))
                m_port->clear();  // port 0 is the type's default, shown empty
            updateValidity();
        });
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { updateValidity(); });
    connect(m_save, &QPushButton::clicked, this, &VTLUploadServerFormSheet::save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The signals were connected after the fields got their first values, so the starting state of
    // Save, the placeholders and the note has to be worked out here.
    updateValidity();
}

VTLUploadServerFormSheet::~VTLUploadServerFormSheet() = default;

// An empty function leaves its question to the real dialog; the ask methods test for that on each
// call.
void VTLUploadServerFormSheet::setAnswersForTesting(std::function<QString(bool*)> password,
                                                    std::function<bool(const QString&)> hostKey,
                                                    std::function<bool()> clearLogin)
{
    m_passwordAnswer = std::move(password);
    m_hostKeyAnswer = std::move(hostKey);
    m_clearLoginAnswer = std::move(clearLogin);
}

// Spaces around other characters are kept, since they can belong to a password: " ab " comes back
// unchanged, while "  " comes back null.
QString VTLUploadServerFormSheet::passwordFieldContent() const
{
    return m_password->text().trimmed().isEmpty() ? QString() : m_password->text();
}

QString VTLUploadServerFormSheet::resultText() const
{
    return m_result->text();
}

// Leaves out the name and the password, which save() hands over once an engine exists. Host and
// user lose surrounding spaces, the folder is taken as typed, and an empty folder becomes null.
void VTLUploadServerFormSheet::writeFieldsToDestination()
{
    m_destination->setType(m_type->currentData().toULongLong());
    m_destination->setHostname(m_host->text().trimmed());
    m_destination->setUsername(m_user->text().trimmed());
    m_destination->setPort(VTLNetworkPortValueTransformerReverseTransformedValue(m_port->text()));
    m_destination->setRemotePath(m_path->text().isEmpty() ? QString() : m_path->text());
}

void VTLUploadServerFormSheet::updatePlaceholders()
{
    const bool sftp = m_type->currentData().toULongLong() == kVTLUploadTypeSFTP;
    m_port->setPlaceholderText(sftp ? QStringLiteral("22") : QStringLiteral("21"));
    m_password->setPlaceholderText(sftp ? serverFormText("LeaveEmptyForSSHKey") : serverFormText("OptionalField"));
    m_path->setPlaceholderText(serverFormText("OptionalField"));
    m_note->setText(sftp ? QString() : serverFormText("ServerFormFTPUnencryptedNote", "PreferencesLocalizable"));
}

void VTLUploadServerFormSheet::updateValidity()
{
    // Must come first: the check, the password lookup and valid() below work on the descriptor,
    // not on the widgets.
    writeFieldsToDestination();
    updatePlaceholders();
    m_destination->checkValidity();
    // A stored password fills the field until the user typed into it.
    if (!m_passwordTouched && m_password->text().trimmed().isEmpty()) {
        // An earlier save() leaves a callback on the descriptor that opens the password prompt. It
        // is removed before password() is read, so a mere edit cannot bring up the prompt, and the
        // explicit password is cleared so that a stored one can show through.
        m_destination->setRetrievePasswordBlock(nullptr);
        m_destination->setPassword(QString());
        const QString stored = m_destination->password();
        if (!stored.isEmpty())
            m_password->setText(stored);
    }
    // The m_verifying test keeps Save disabled when the user goes on typing during a verification,
    // since every edit ends up here.
    m_save->setEnabled(!m_verifying && !m_name->text().trimmed().isEmpty() && m_destination->valid());
}

// Returns null when the prompt is cancelled, which differs from an empty answer. Runs a modal
// loop, so it belongs on the main thread; save() gets it there from the worker.
QString VTLUploadServerFormSheet::askPassword(bool* saveInKeychain)
{
    if (m_passwordAnswer)
        return m_passwordAnswer(saveInKeychain);
    VTLPasswordPromptPanelController prompt;
    prompt.setPromptText(VTLStringWithFormat(serverFormText("SupplyPassPromptFmt"), {m_name->text()}));
    prompt.setShowsSaveInKeychainCheckbox(true);
    const QString answer = prompt.runModalForWindow(this);
    // A cancelled prompt reports false even if its box was ticked, so there is no request to keep
    // a password that was not given.
    if (saveInKeychain)
        *saveInKeychain = !answer.isNull() && prompt.saveInKeychainChecked();
    return answer;
}

// Yes is the one answer that accepts. Return picks No, the default button, and closing the box
// counts as a refusal too.
bool VTLUploadAskHostKeyQuestion(QWidget* parent, const QString& host, quint64 port, const QString& fingerprint)
{
    QMessageBox box(QMessageBox::Question, serverFormText("HostKeyQuestionTitle", "PreferencesLocalizable"),
                    VTLStringWithFormat(serverFormText("HostKeyQuestionFmt", "PreferencesLocalizable"),
                                        {host, QString::number(port), fingerprint}),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("hostKeyQuestion"));
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Works like the host-key question: Return declines, and anything but Yes keeps the login from
// being agreed to.
bool VTLUploadAskClearLoginQuestion(QWidget* parent, const QString& host, quint64 port)
{
    QMessageBox box(QMessageBox::Question, serverFormText("ClearLoginQuestionTitle", "PreferencesLocalizable"),
                    VTLStringWithFormat(serverFormText("ClearLoginQuestionFmt", "PreferencesLocalizable"), {host, QString::number(port)}),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("clearLoginQuestion"));
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool VTLUploadServerFormSheet::askClearLogin(const QString& host, quint64 port)
{
    if (m_clearLoginAnswer)
        return m_clearLoginAnswer();
    return VTLUploadAskClearLoginQuestion(this, host, port);
}

bool VTLUploadServerFormSheet::askHostKey(const QString& host, quint64 port, const QString& fingerprint)
{
    if (m_hostKeyAnswer)
        return m_hostKeyAnswer(fingerprint);
    return VTLUploadAskHostKeyQuestion(this, host, port, fingerprint);
}

void VTLUploadServerFormSheet::setEmbeddedInUploadSheet()
{
    // Takes away the dialog's window flag so that the form sits inside its parent. Changing the
    // flags hides a widget already on screen, so this belongs before the form is shown.
    setWindowFlags(Qt::Widget);
    m_cancel->hide();
    m_save->setText(serverFormText("ServerFormSaveAsFavorite", "PreferencesLocalizable"));
    // Return in a field belongs to the upload sheet's Upload, not to this button.
    m_save->setAutoDefault(false);
    m_save->setDefault(false);
}

void VTLUploadServerFormSheet::showResult(bool verified, const QString& text)
{
    // The symbol is kept as text for resultSymbol(); what the user sees is the drawn image.
    m_resultSymbol = verified ? QStringLiteral("✅") : QStringLiteral("⛔");
    m_resultImage->setPixmap(VTLUploadVerificationResultImage(verified, 32));
    m_result->setText(text);
}

// Returns at once; the outcome arrives later through the event loop. Nothing is stored unless the
// server verified.
void VTLUploadServerFormSheet::save()
{
    // The disabled button alone is not enough, because save() is public and can be called
    // directly.
    if (m_verifying)
        return;
    writeFieldsToDestination();
    auto engine = m_destination->createUploadController();
    // Left before m_verifying is set, so the form stays usable after the beep.
    if (!engine) {
        QApplication::beep();
        return;
    }
    m_destination->setNickname(m_name->text());
    const QString typed = passwordFieldContent();
    m_destination->setPassword(typed);
    m_verifying = true;
    m_save->setEnabled(false);
    m_result->setText(serverFormText("ServerFavsVerifySpinnerTitle", "PreferencesLocalizable"));
    m_resultImage->clear();

    // Shared by the prompt callback and the completion below, both of which can outlive this call.
    // It stays false when no prompt appears, so a password typed into the form does not count as
    // one to keep from the prompt.
    auto saveFromPrompt = std::make_shared<std::atomic<bool>>(false);
    // The sheet can be closed and destroyed while the server is still answering. The pointer is
    // tested inside the blocks that run on the main thread, where the sheet is also destroyed, so
    // it cannot vanish between the test and the use.
    QPointer<VTLUploadServerFormSheet> self(this);
    m_destination->setRetrievePasswordBlock([self, saveFromPrompt](VTLUploadDestinationDescriptor&) {
        QString answer;
        // Widgets may be used on the main thread only. Capturing locals by reference works because
        // the call returns after the block has run. If the sheet is gone, the answer stays null,
        // as for a cancelled prompt.
        VTLUploadRunOnMainThreadAndWait([&] {
            bool keep = false;
            if (self)
                answer = self->askPassword(&keep);
            *saveFromPrompt = keep;
        });
        return answer;
    });
    // The cast is null for an engine of another kind, so the question is attached just where it
    // can arise. Once the sheet is gone the key is refused.
    if (auto ssh = std::dynamic_pointer_cast<VTLSSHUploadController>(engine))
        ssh->setHostKeyQuestion([self](const QString& host, uint64_t port, const QString& fingerprint) {
            bool accepted = false;
            VTLUploadRunOnMainThreadAndWait([&] { accepted = self && self->askHostKey(host, port, fingerprint); });
            return accepted;
        });
    // The counterpart for FTP; here too a vanished sheet means no.
    if (auto ftp = std::dynamic_pointer_cast<VTLFTPUploadController>(engine))
        ftp->setClearLoginQuestion([self](const QString& host, uint64_t port) {
            bool accepted = false;
            VTLUploadRunOnMainThreadAndWait([&] { accepted = self && self->askClearLogin(host, port); });
            return accepted;
        });
    // A copy of its own keeps the descriptor alive for the thread after the sheet has released it.
    auto destination = m_destination;
    // Detached, so closing the sheet never waits for a slow server. The captures are by value for
    // that reason; the thread must not touch the sheet's members directly.
    std::thread([self, engine, destination, typed, saveFromPrompt] {
        const VTLUploadFavoriteVerificationResult result = VTLUploadVerifyFavorite(destination, engine);
        // Posted to the application object rather than to the sheet, which may no longer exist
        // when the thread finishes.
        QMetaObject::invokeMethod(qApp, [self, result, destination, typed, saveFromPrompt] {
            if (!self)
                return;
            self->showResult(result.verified(), result.text());
            // Gets the typed password and the prompt's choice separately, since the password may
            // have come from either place.
            if (result.verified())
                VTLUploadSaveVerifiedFavorite(self->m_collection, destination, typed, *saveFromPrompt, self->m_manager);
            // The outcome stays a moment; a verified favourite then closes the sheet.
            QTimer::singleShot(1500, self, [self, verified = result.verified()] {
                if (!self)
                    return;
                // Must be cleared before updateValidity(), which would otherwise leave Save
                // disabled after a failure.
                self->m_verifying = false;
                if (verified)
                    self->accept();
                else
                    self->updateValidity();
            });
        });
    }).detach();
}

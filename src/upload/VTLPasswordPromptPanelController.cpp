/*
 * Builds a password dialog and runs it as an application-modal question. The setters prepare the
 * text and the optional box, runModalForWindow blocks until OK or Cancel closes the dialog, and
 * saveInKeychainChecked is read afterwards.
 */
#include "upload/VTLPasswordPromptPanelController.h"

#include "foundation/VTLResources.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

VTLPasswordPromptPanelController::VTLPasswordPromptPanelController()
{
    setObjectName(QStringLiteral("VTLPasswordPromptPanelController"));
    m_label = new QLabel;
    m_label->setWordWrap(true);
    m_field = new QLineEdit;
    m_field->setEchoMode(QLineEdit::Password);
    m_keep = new QCheckBox(VTLLocalizedString(QStringLiteral("SavePasswordInKeychain"), QStringLiteral("PreferencesLocalizable")));
    // Hidden at first to agree with m_showsSaveBox, which starts false; the setter changes both
    // together.
    m_keep->setVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &VTLPasswordPromptPanelController::okPressed);
    connect(buttons, &QDialogButtonBox::rejected, this, &VTLPasswordPromptPanelController::cancelPressed);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_field);
    layout->addWidget(m_keep);
    layout->addWidget(buttons);
}

VTLPasswordPromptPanelController::~VTLPasswordPromptPanelController() = default;

void VTLPasswordPromptPanelController::setPromptText(const QString& text)
{
    m_label->setText(text.isNull() ? QStringLiteral("") : text);
}

QString VTLPasswordPromptPanelController::promptText() const
{
    return m_label->text();
}

void VTLPasswordPromptPanelController::setShowsSaveInKeychainCheckbox(bool shows)
{
    m_showsSaveBox = shows;
    m_keep->setVisible(shows);
}

QString VTLPasswordPromptPanelController::runModalForWindow(QWidget* window)
{
    if (!window)
        return QString();
    // Not a child of the window: a window closed while the question is open cancels it instead
    // of taking the prompt with it.
    setWindowModality(Qt::ApplicationModal);
    // The connection lasts for this one run. If it stayed, closing this window later could cancel
    // a prompt opened for another.
    const QMetaObject::Connection gone = connect(window, &QObject::destroyed, this, &QDialog::reject);
    // Subtracting the dialog's own centre gives its top-left corner: a window centred at (500,
    // 400) and a dialog of 300 by 100 give about (350, 350).
    if (window->isVisible())
        move(window->geometry().center() - rect().center());
    const int code = exec();
    disconnect(gone);
    if (code != QDialog::Accepted)
        return QString();
    // A null string is the sign for Cancel, so OK on an empty field has to give an empty string
    // that is not null.
    return m_field->text().isNull() ? QStringLiteral("") : m_field->text();
}

bool VTLPasswordPromptPanelController::saveInKeychainChecked() const
{
    return m_showsSaveBox && m_keep->isChecked();
}

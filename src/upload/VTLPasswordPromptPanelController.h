// The small sheet that asks for a missing password, optionally with a box to keep it in the
// keychain. It blocks its caller (the main thread) until the user answers while events go on;
// a worker that needs the answer reaches it through the main thread. Main thread.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

class VTLPasswordPromptPanelController : public QDialog
{
    Q_OBJECT
public:
    VTLPasswordPromptPanelController();
    ~VTLPasswordPromptPanelController() override;

    void setPromptText(const QString& text);
    QString promptText() const;
    void setShowsSaveInKeychainCheckbox(bool shows);
    bool showsSaveInKeychainCheckbox() const { return m_showsSaveBox; }

    // The typed password ("" for OK on an empty field), or a null string when the user cancelled
    // or no window was given (then nothing is shown).
    QString runModalForWindow(QWidget* window);
    // False when the box is not offered, whatever its state.
    bool saveInKeychainChecked() const;

    QLineEdit* passwordField() const { return m_field; }
    QCheckBox* saveInKeychainCheckbox() const { return m_keep; }
    void okPressed() { accept(); }
    void cancelPressed() { reject(); }

private:
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
    QCheckBox* m_keep = nullptr;
    bool m_showsSaveBox = false;
};

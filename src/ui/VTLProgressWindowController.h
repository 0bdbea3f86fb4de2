// VTLProgressWindowController: a small window with a title, a progress text, an info text, a bar
// (determinate or not) and an optional cancel button. Shown as a sheet (window-modal over a parent
// window) or, without a parent, in front of everything; either way the event loop keeps turning.
// A minimal stand-in until the UI toolkit's own progress sheet exists.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class VTLProgressWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLProgressWindowController(bool withCancelButton, QWidget* parent = nullptr);
    ~VTLProgressWindowController() override;

    void setTitle(const QString& title);
    void setProgressText(const QString& text);
    void setInfoText(const QString& text);
    void setDeterminate(bool determinate);
    // 0..1
    void setProgress(double progress);
    void setCancelEnabled(bool enabled);
    void setCancelAction(std::function<void()> action) { m_cancelAction = std::move(action); }

    // A sheet of `parentWindow` (window-modal) when given, else a window in front.
    void showForWindow(QWidget* parentWindow);
    bool isSheet() const { return m_sheet; }

    QString title() const;
    QString progressText() const;
    QString infoText() const;
    bool isDeterminate() const;
    double progress() const;
    bool hasCancelButton() const { return m_cancelButton != nullptr; }
    bool isCancelEnabled() const;
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_infoText = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::function<void()> m_cancelAction;
    bool m_sheet = false;
};

// The progress window of long jobs: title, progress text, info line, a determinate or
// indeterminate bar and an optional Cancel button; at the end the same window turns into a
// results panel (image, header, body text, one button) that slides in from the bottom. Callers
// decide when it shows (a sheet over a parent window, or in front of everything) and close it in
// the result button's block or when their job ends. Progress may be reported from any thread.
#pragma once

#include "foundation/VTLTaskProgressDelegate.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class VTLError;

class VTLProgressWindowController : public QDialog, public VTLTaskProgressDelegate
{
    Q_OBJECT
public:
    explicit VTLProgressWindowController(bool withCancelButton = true, QWidget* parent = nullptr);
    static VTLProgressWindowController* createWithoutCancelButton(QWidget* parent = nullptr);
    ~VTLProgressWindowController() override;

    void setTitle(const QString& title);
    void setProgressText(const QString& text);
    void setInfoText(const QString& text);
    void setDeterminate(bool determinate);
    void setProgressToDeterminateMode(bool determinate) { setDeterminate(determinate); }
    // 0..1; any thread (the bar moves on the main thread, the caller never waits).
    void setProgress(double progress) override;
    void vtlProgresserDidAddTask(const void* reporter, qint64 task) override;
    void vtlProgresserDidFinishTask(const void* reporter, qint64 task) override;

    // Shows or hides the Cancel button (the bar runs to the edge without it).
    void setCancelButtonEnabled(bool enabled);
    bool cancelDisabled() const { return m_cancelDisabled; }
    // Enables or disables the Cancel button (a job that cannot stop right now).
    void setCancelEnabled(bool enabled);
    // Run when Cancel is clicked, with the progress at that moment.
    void setCancelBlock(std::function<void(double)> block) { m_cancelBlock = std::move(block); }
    void setCancelAction(std::function<void()> action);

    // Turns the window into the results panel; later calls are ignored. A null image draws a
    // check mark (success) or a no-entry sign.
    void transformToResultsPanel(bool success, const QString& header, const QImage& image, const QString& body,
                                 const QString& buttonText, std::function<void()> buttonClicked);
    void transformToPresentError(const VTLError& error, std::function<void()> buttonClicked);
    bool isShowingResults() const;

    // A sheet of `parentWindow` (window-modal) when given, else a window in front.
    void showForWindow(QWidget* parentWindow);
    bool isSheet() const { return m_sheet; }

    QString title() const;
    QString progressText() const;
    QString infoText() const;
    bool isDeterminate() const;
    double progress() const { return m_progress.load(); }
    double barValue() const;
    qint64 totalTasks() const { return m_totalTasks; }
    qint64 finishedTasks() const { return m_finishedTasks; }
    // Whether Cancel is shown (setCancelButtonEnabled).
    bool hasCancelButton() const { return !m_cancelDisabled; }
    bool isCancelEnabled() const;
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* resultButton() const { return m_resultButton; }
    QString resultHeaderText() const;
    QString resultBodyText() const;
    QImage resultImage() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void updateProgressBar();
    void updateProgressBarInternal();
    void progressFromTasks();

    QLabel* m_title = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_infoText = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_progressHost = nullptr;
    QWidget* m_resultHost = nullptr;
    QLabel* m_resultImage = nullptr;
    QLabel* m_resultHeader = nullptr;
    QLabel* m_resultBody = nullptr;
    QPushButton* m_resultButton = nullptr;
    QImage m_resultImageValue;
    std::atomic<double> m_progress{0};
    qint64 m_totalTasks = -1;
    qint64 m_finishedTasks = 0;
    bool m_cancelDisabled = false;
    bool m_firstUpdate = true;
    bool m_transformed = false;
    std::function<void(double)> m_cancelBlock;
    std::function<void()> m_resultButtonClicked;
    bool m_sheet = false;
};

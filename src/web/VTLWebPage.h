// The page class of every VTLWebView: where the engine asks the application about scripts.
//
// Page scripts are untrusted. A script that runs longer than kVTLWebScriptTimeLimitMs is
// interrupted: the engine's script watchdog is switched on (through its option variable, set
// before the first page of the process starts the engine; a value the environment already gives
// is kept). Alerts, confirmations and prompts show nothing (they would block the main thread for
// the page), and no script opens a window.
#pragma once

#include <QWebPage>

// The longest a script may run in one go (the page's own scripts and workers; our runtime's calls
// are far below it).
inline constexpr int kVTLWebScriptTimeLimitMs = 2000;

class VTLWebPage : public QWebPage
{
    Q_OBJECT
public:
    explicit VTLWebPage(QObject* parent = nullptr);

public Q_SLOTS:
    // Where the engine asks whether to stop a long script: always yes (logged).
    bool shouldInterruptJavaScript() override;

protected:
    void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
    void javaScriptAlert(QWebFrame* frame, const QString& message) override;
    bool javaScriptConfirm(QWebFrame* frame, const QString& message) override;
    bool javaScriptPrompt(QWebFrame* frame, const QString& message, const QString& defaultValue, QString* result) override;
    QWebPage* createWindow(WebWindowType type) override;
};

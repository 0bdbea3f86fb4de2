// The page class of every VTLWebView: where the engine asks the application about scripts.
//
// Page scripts are untrusted. Alerts, confirmations and prompts show nothing (they would block
// the main thread for the page), no script opens a window, and where the engine asks whether to
// stop a long script the answer is yes.
//
// This engine build does not ask (measured: a 20 s loop runs 20 s). Its script watchdog (the
// JSC_watchdog option) stops loops but misses some and aborts the process when a worker's
// engine ends, so it stays off; stopping long scripts needs an engine that asks.
#pragma once

#include <QWebPage>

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

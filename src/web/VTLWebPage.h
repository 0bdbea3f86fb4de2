// The page class of every VTLWebView: where the engine asks the application about scripts.
//
// Page scripts are untrusted. A script that runs too long is interrupted, refusals the engine
// reports itself (the content policy's) go to our log once, escaped, and no script opens a
// window.
#pragma once

#include <QWebPage>

class VTLWebPage : public QWebPage
{
    Q_OBJECT
public:
    explicit VTLWebPage(QObject* parent = nullptr);

public Q_SLOTS:
    // The engine asks after a script has run for a while; the answer is always yes (logged).
    bool shouldInterruptJavaScript() override;

protected:
    void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
    void javaScriptAlert(QWebFrame* frame, const QString& message) override;
    bool javaScriptConfirm(QWebFrame* frame, const QString& message) override;
    bool javaScriptPrompt(QWebFrame* frame, const QString& message, const QString& defaultValue, QString* result) override;
    QWebPage* createWindow(WebWindowType type) override;
};

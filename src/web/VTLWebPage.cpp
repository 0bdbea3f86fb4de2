#include "web/VTLWebPage.h"

#include "foundation/VTLLog.h"
#include "web/VTLWebLogEscaped.h"

#include <QWebFrame>

VTLWebPage::VTLWebPage(QObject* parent)
    : QWebPage(parent)
{
}

bool VTLWebPage::shouldInterruptJavaScript()
{
    VTLLog(QStringLiteral("interrupted a long-running script in %@"),
           VTLWebLogEscaped(mainFrame()->url().toDisplayString(QUrl::RemoveUserInfo)));
    return true;
}

void VTLWebPage::javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID)
{
    Q_UNUSED(lineNumber)
    // Only the engine's own refusals are worth a line; page output would flood the log.
    if (message.startsWith(QLatin1String("Refused to")))
        VTLLog(QStringLiteral("page refused: %@ (%@)"), VTLWebLogEscaped(message), VTLWebLogEscaped(sourceID, 200));
}

// Modal dialogs would block the main thread for a page's sake.
void VTLWebPage::javaScriptAlert(QWebFrame*, const QString&) {}

bool VTLWebPage::javaScriptConfirm(QWebFrame*, const QString&)
{
    return false;
}

bool VTLWebPage::javaScriptPrompt(QWebFrame*, const QString&, const QString&, QString*)
{
    return false;
}

QWebPage* VTLWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

#include "web/VTLWebPage.h"

#include "foundation/VTLLog.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QFileInfo>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebSettings>
#include <utility>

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

// ---- navigation -------------------------------------------------------------------------------

namespace {

QString navigationTypeName(QWebPage::NavigationType type)
{
    switch (type) {
    case QWebPage::NavigationTypeLinkClicked: return QStringLiteral("link");
    case QWebPage::NavigationTypeFormSubmitted: return QStringLiteral("form");
    case QWebPage::NavigationTypeBackOrForward: return QStringLiteral("history");
    case QWebPage::NavigationTypeReload: return QStringLiteral("reload");
    case QWebPage::NavigationTypeFormResubmitted: return QStringLiteral("form again");
    default: return QStringLiteral("load");
    }
}

} // namespace

void VTLWebPageApplyClosedSettings(QWebSettings* settings)
{
    settings->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, false);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
}

bool VTLWebPathIsHTMLDocument(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm") || suffix == QLatin1String("shtml");
}

bool VTLWebPageDocumentURLCarriesPolicy(const QUrl& url, const QWebPage* page)
{
    const QString scheme = url.scheme().toLower();
    if (url.isEmpty() || scheme == QLatin1String("about"))
        return url.isEmpty() || url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc");
    const auto* network = page ? qobject_cast<const VTLWebNetworkAccessManager*>(page->networkAccessManager()) : nullptr;
    if (scheme == QLatin1String("file"))
        return VTLWebPathIsHTMLDocument(url.toLocalFile()) && (!network || network->isURLAllowed(url));
    // Loopback test pages get the policy as a response header, which the engine applies to http.
    if (scheme == QLatin1String("http"))
        return network && network->allowsLoopbackForTesting() && network->isURLAllowed(url);
    return false;
}

bool VTLWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    const QUrl url = request.url();
    const bool isMainFrame = frame && frame == mainFrame();
    const bool own = isMainFrame && std::exchange(m_ownNavigationPending, false);
    QString reason;
    if (!frame)
        reason = QStringLiteral("new window");
    else if (own)
        return true;  // the view's own load: its content carries the policy
    else if (type != NavigationTypeOther)
        reason = navigationTypeName(type);
    else if (isMainFrame && m_refusesForeignNavigation)
        reason = QStringLiteral("not started by the view");
    else if (!VTLWebPageDocumentURLCarriesPolicy(url, this))
        reason = QStringLiteral("document without the content policy");
    if (reason.isEmpty())
        return true;
    ++m_refusedNavigationCount;
    VTLLog(QStringLiteral("refused navigation (%@) to %@"), reason,
           VTLWebLogEscaped(url.toDisplayString(QUrl::RemoveUserInfo), 200));
    return false;
}

VTLWebPageOwnNavigation::VTLWebPageOwnNavigation(QWebPage* page)
    : m_page(qobject_cast<VTLWebPage*>(page))
{
    if (m_page)
        m_page->m_ownNavigationPending = true;
}

VTLWebPageOwnNavigation::~VTLWebPageOwnNavigation()
{
    if (m_page)
        m_page->m_ownNavigationPending = false;
}

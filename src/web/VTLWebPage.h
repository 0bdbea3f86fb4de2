// The page class of every VTLWebView: where the engine asks the application about scripts.
//
// Page scripts are untrusted. Alerts, confirmations and prompts show nothing (they would block
// the main thread for the page), no script opens a window, and where the engine asks whether to
// stop a long script the answer is yes.
//
// This engine build does not ask (measured: a 20 s loop runs 20 s). Its script watchdog (the
// JSC_watchdog option) stops loops but misses some and aborts the process when a worker's
// engine ends, so it stays off; stopping long scripts needs an engine that asks.
//
// Navigation: a document loaded into any frame must carry the content policy. The view's own
// loads of in-memory HTML and HTML files carry it (VTLWebkitContent, the network access manager),
// so a frame may show only about:blank, about:srcdoc (which take their parent's policy) and HTML
// files or loopback test pages the network access manager serves; data:, blob:, qrc:, SVG, XHTML,
// XML, XSLT and every other kind of document are refused (they would run without the policy).
// Links, form submissions, history moves, reloads and new windows are refused in every frame.
// A page that refuses foreign navigation (editing pages) also lets its main frame load only what
// the view itself starts (inside a VTLWebPageOwnNavigation scope).
#pragma once

#include <QWebPage>

class QWebSettings;

// The settings every page of ours runs under: no private data kept, no plugins or Java, no
// windows opened by scripts, no remote content, no DNS look-ups ahead, no storage.
void VTLWebPageApplyClosedSettings(QWebSettings* settings);

class VTLWebPage : public QWebPage
{
    Q_OBJECT
public:
    explicit VTLWebPage(QObject* parent = nullptr);

    // Whether the main frame loads only what the view starts itself (default: false).
    bool refusesForeignNavigation() const { return m_refusesForeignNavigation; }
    void setRefusesForeignNavigation(bool refuses) { m_refusesForeignNavigation = refuses; }
    // Inside a VTLWebPageOwnNavigation scope whose navigation the engine has not asked about yet
    // (it asks synchronously in load / setContent; the first main-frame request takes it).
    bool isStartingOwnNavigation() const { return m_ownNavigationPending; }
    // Navigations refused so far (for tests and logs).
    int refusedNavigationCount() const { return m_refusedNavigationCount; }

public Q_SLOTS:
    // Where the engine asks whether to stop a long script: always yes (logged).
    bool shouldInterruptJavaScript() override;

protected:
    void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
    void javaScriptAlert(QWebFrame* frame, const QString& message) override;
    bool javaScriptConfirm(QWebFrame* frame, const QString& message) override;
    bool javaScriptPrompt(QWebFrame* frame, const QString& message, const QString& defaultValue, QString* result) override;
    QWebPage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

private:
    friend class VTLWebPageOwnNavigation;
    bool m_refusesForeignNavigation = false;
    bool m_ownNavigationPending = false;
    int m_refusedNavigationCount = 0;
};

// A load the view starts itself (any page; pages other than VTLWebPage are left alone).
// `inMemory`: content set with setContent, whose URL is only its base URL.
class VTLWebPageOwnNavigation
{
public:
    explicit VTLWebPageOwnNavigation(QWebPage* page);
    ~VTLWebPageOwnNavigation();
    VTLWebPageOwnNavigation(const VTLWebPageOwnNavigation&) = delete;
    VTLWebPageOwnNavigation& operator=(const VTLWebPageOwnNavigation&) = delete;

private:
    VTLWebPage* m_page;
};

class QUrl;
// Whether a frame may show a document from `url` (see above); `page` decides loopback tests.
bool VTLWebPageDocumentURLCarriesPolicy(const QUrl& url, const QWebPage* page);
// Whether a local path names an HTML file (html, htm, shtml), the only local documents served
// with the policy.
bool VTLWebPathIsHTMLDocument(const QString& path);

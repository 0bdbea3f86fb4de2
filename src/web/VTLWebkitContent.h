// Page content to load into a web view, and the protocol of the objects that produce it.
//
// A content provider (a page, the flow layout renderer) is asked for content with rendering
// attributes and answers through a ready block, possibly on another thread; the web view hops
// back to the main thread before loading.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWebFrame;
class VTLWebView;
class VTLContentElementsManager;

// Immutable value: data, MIME type, text encoding name and base URL, all required.
class VTLWebkitContent
{
public:
    // Empty (null) when any of the four is missing.
    static std::optional<VTLWebkitContent> create(const QByteArray& data, const QString& mimeType,
                                                  const QString& textEncodingName, const QUrl& baseURL);

    const QByteArray& data() const { return m_data; }
    const QString& mimeType() const { return m_mimeType; }
    const QString& textEncodingName() const { return m_textEncodingName; }
    const QUrl& baseURL() const { return m_baseURL; }

    // Loads the four fields into `frame` (synchronous for in-memory data in this engine).
    void beginLoadingIntoWebFrame(QWebFrame* frame) const;

private:
    VTLWebkitContent() = default;
    QByteArray m_data;
    QString m_mimeType;
    QString m_textEncodingName;
    QUrl m_baseURL;
};

// Rendering attribute keys the web view itself knows.
inline constexpr const char* kVTLWebkitContentDeploymentTargetKey = "deploymentTarget";
inline constexpr const char* kVTLWebkitContentDeploymentConfigurationKey = "deploymentConfiguration";

class VTLWebkitContentProvider
{
public:
    using ReadyBlock = std::function<void(const std::optional<VTLWebkitContent>& content)>;

    virtual ~VTLWebkitContentProvider() = default;

    // Produces content for `attributes` and calls `ready` once, on any thread (nullopt: nothing).
    virtual void vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready) = 0;
    virtual quint64 width() const = 0;
    virtual quint64 height() const = 0;

    // Optional operations (used by the page editor).
    virtual QString vtlWebkitContentProviderIdentifier() const { return {}; }
    virtual void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
    {
        Q_UNUSED(webView) Q_UNUSED(keyPath) Q_UNUSED(userInfo)
    }
    virtual VTLContentElementsManager* contentElementsManager() { return nullptr; }
    virtual void unrefContentElementsManager() {}
};

/*
 * Shows one asset at a time on one of three stacked views: a picture, a web page or a plain title.
 * Showing an asset first clears the last one, then asks the document's preview manager for an
 * item. A local .html file goes to the web view, another local file is tried as an image, and what
 * does not decode falls back to the item's title. The shown URL stays empty for a title.
 */
#include "assets/VTLAssetPreviewPanel.h"

#include "assets/VTLAssetCollection.h"
#include "model/VTLDocument.h"
#include "web/VTLWebNetworkAccessManager.h"
#include "web/VTLWebView.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QWebPage>
#include <QWebSettings>

namespace {

// An image's original may be large; a file claiming more than this is not decoded here.
constexpr int kPreviewLargestSide = 8192;

// The size is asked for before the pixels are read; a format that cannot tell it, or a side of
// 8193, gives a null image. A 4000 by 3000 picture for a 520 by 420 box is decoded at 520 by 390,
// and one that fits keeps its own size.
QImage previewPicture(const QUrl& url, const QSize& box)
{
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kPreviewLargestSide || size.height() > kPreviewLargestSide)
        return {};
    // Decoded at the size shown where the format can.
    if (size.width() > box.width() || size.height() > box.height())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

// A preview page runs no script and has no bridge into the program.
class VTLAssetPreviewWebView : public VTLWebView
{
public:
    explicit VTLAssetPreviewWebView(QWidget* parent) : VTLWebView(QRect(), parent, nullptr, ScriptingBridge::None)
    {
        page()->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
        page()->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    }
};

} // namespace

VTLAssetPreviewPanel::VTLAssetPreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("assetPreviewPanel"));
    resize(520, 420);
    m_stack = new QStackedLayout(this);
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet(QStringLiteral("background: white"));
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    // Keeps markup in a title from being rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_stack->addWidget(m_picture);
    m_stack->addWidget(m_title);
}

void VTLAssetPreviewPanel::showAsset(const std::shared_ptr<VTLAsset>& asset)
{
    m_asset = asset;
    m_shownURL.clear();
    m_picture->clear();
    m_title->clear();
    setWindowTitle(asset ? asset->title() : QString());
    const auto collection = asset ? asset->assetCollection() : nullptr;
    VTLDocument* document = collection ? dynamic_cast<VTLDocument*>(collection->document().get()) : nullptr;
    const auto manager = VTLQuicklookManager::managerForDocument(document);
    const std::optional<VTLQuicklookItem> item = manager ? manager->quicklookItemForAsset(asset) : std::nullopt;
    // No asset, or no item for it, leaves the emptied title label on top, so the panel is blank.
    if (!item) {
        m_stack->setCurrentWidget(m_title);
        return;
    }
    const QUrl url = item->previewItemURL;
    if (url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".html"))) {
        showPage(url, document->identifier(), manager->cacheURL().toLocalFile());
        return;
    }
    if (url.isLocalFile()) {
        // The floor of 64 by 64 keeps the box usable while the label has little or no size of its
        // own.
        const QImage picture = previewPicture(url, m_picture->size().expandedTo(QSize(64, 64)));
        if (!picture.isNull()) {
            m_shownURL = url;
            m_picture->setPixmap(QPixmap::fromImage(picture));
            m_stack->setCurrentWidget(m_picture);
            return;
        }
    }
    m_title->setText(item->previewItemTitle);
    m_stack->setCurrentWidget(m_title);
}

void VTLAssetPreviewPanel::showPage(const QUrl& page, const QString& documentKey, const QString& previewFolder)
{
    if (!m_web) {
        m_web = new VTLAssetPreviewWebView(this);
        m_stack->addWidget(m_web);
    }
    // Only this project's own folders and its preview folder may be read by the page.
    VTLWebNetworkAccessManager* network = m_web->networkAccessManager();
    // Set anew for each page and before the load, since the one web view is reused and may have
    // shown another document's page.
    network->setDocumentKey(documentKey);
    network->setAllowedRoots({previewFolder});
    m_shownURL = page;
    m_web->loadHTMLFromPath(page.toLocalFile());
    m_stack->setCurrentWidget(m_web);
}

void VTLAssetPreviewPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        // The panel does not hide itself; whoever listens to the signal closes it.
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "assets/VTLAssetPreviewPanel.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLTextAsset.h"

#include <QApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedLayout>

namespace {

// The working image is at most 1024 x 768; a file claiming more is not decoded here.
constexpr int kPreviewLargestSide = 2048;
constexpr int kPreviewTextCharacters = 200000;

QImage previewPicture(const QUrl& url)
{
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kPreviewLargestSide || size.height() > kPreviewLargestSide)
        return {};
    return reader.read();
}

} // namespace

VTLAssetPreviewPanel::VTLAssetPreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("assetPreviewPanel"));
    resize(520, 420);
    m_stack = new QStackedLayout(this);
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setStyleSheet(QStringLiteral("background: white"));
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_stack->addWidget(m_picture);
    m_stack->addWidget(m_text);
}

void VTLAssetPreviewPanel::showAsset(const std::shared_ptr<VTLAsset>& asset)
{
    m_asset = asset;
    m_picture->clear();
    m_text->clear();
    setWindowTitle(asset ? asset->title() : QString());
    if (const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset)) {
        m_text->setPlainText(text->textContent().left(kPreviewTextCharacters).trimmed());
        m_stack->setCurrentWidget(m_text);
        return;
    }
    m_stack->setCurrentWidget(m_picture);
    if (const auto image = std::dynamic_pointer_cast<VTLImageAsset>(asset)) {
        const QImage picture = previewPicture(image->workingImageURL());
        if (!picture.isNull())
            m_picture->setPixmap(QPixmap::fromImage(picture.scaled(m_picture->size().expandedTo(QSize(64, 64)), Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation)));
        return;
    }
    // A font (and anything else): its thumbnail, drawn by the renderers off the main thread.
    const auto collection = asset ? asset->assetCollection() : nullptr;
    const auto renderer = collection ? collection->assetRenderingManager() : nullptr;
    if (!renderer)
        return;
    QPointer<VTLAssetPreviewPanel> self(this);
    const std::weak_ptr<VTLAsset> shown = asset;
    renderer->renderAsset(asset, [self, shown](const QImage& image, quint64) {
        QMetaObject::invokeMethod(qApp, [self, shown, image] {
            if (self && !image.isNull() && self->asset() == shown.lock())
                self->m_picture->setPixmap(QPixmap::fromImage(image));
        }, Qt::QueuedConnection);
    });
}

void VTLAssetPreviewPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The asset window's preview (space bar, or Quick Look in the grid's menu): a small window beside
// it that shows the selected asset's preview item (VTLQuicklookManager.h): an image file in a
// picture view (decoded within bounds), an HTML page (a text's, a font's sample) in a web view
// with scripts off that may read only the project's preview folder and the project's own files, or
// the item's title. It follows the grid's selection while it is open. Main thread.
#pragma once

#include "assets/VTLQuicklookManager.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QStackedLayout;
class VTLAsset;
class VTLWebView;

class VTLAssetPreviewPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VTLAssetPreviewPanel(QWidget* parent = nullptr);
    // nullptr shows nothing.
    void showAsset(const std::shared_ptr<VTLAsset>& asset);
    std::shared_ptr<VTLAsset> asset() const { return m_asset.lock(); }
    // What is shown: the item's file (image or page), empty for a title alone.
    QUrl shownURL() const { return m_shownURL; }
    QLabel* pictureLabel() const { return m_picture; }
    // Made with the first page shown.
    VTLWebView* webView() const { return m_web; }
    QLabel* titleLabel() const { return m_title; }

signals:
    // Space or Escape in the panel: the user closes it again.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPage(const QUrl& page, const QString& documentKey, const QString& previewFolder);

    std::weak_ptr<VTLAsset> m_asset;
    QUrl m_shownURL;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_title = nullptr;
    VTLWebView* m_web = nullptr;
};

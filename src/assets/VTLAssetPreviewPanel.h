// The asset window's preview (space bar, or Quick Look in the grid's menu): a small window beside
// it that shows the selected asset larger: an image its working image, a text its words, a font
// its sample as the font's thumbnail draws it. Nothing is written to disk for it and nothing is
// loaded as a page: the picture is read within the working image's bounds, the text shown as plain
// text. It follows the grid's selection while it is open. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class VTLAsset;

class VTLAssetPreviewPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VTLAssetPreviewPanel(QWidget* parent = nullptr);
    // nullptr shows nothing.
    void showAsset(const std::shared_ptr<VTLAsset>& asset);
    std::shared_ptr<VTLAsset> asset() const { return m_asset.lock(); }
    QLabel* pictureLabel() const { return m_picture; }
    QPlainTextEdit* textView() const { return m_text; }

signals:
    // Space or Escape in the panel: the user closes it again.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::weak_ptr<VTLAsset> m_asset;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_picture = nullptr;
    QPlainTextEdit* m_text = nullptr;
};

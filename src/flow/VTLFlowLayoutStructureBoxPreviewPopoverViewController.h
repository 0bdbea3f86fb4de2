// The preview beside the flow structure outline while the pointer rests on a row's picture: a
// title above a small editing web view showing one box of the article as the page editor shows it
// (a widget's code as the rendering helper's snapshot, never run here), or the start of a main
// text. The view loads its skeleton page once; each preview then only replaces the page's content
// and sizes the web view to what it shows, scaled down to fit the maximum size (400 × 300).
// Until the skeleton has loaded, what to show is only recorded; the same object again renders
// nothing. Main thread only.
#pragma once

#include "model/VTLModelObject.h"

#include <QPointer>
#include <QSize>
#include <QVariantMap>
#include <memory>

class QLabel;
class QWidget;
class VTLEditingWebView;

class VTLFlowLayoutStructureBoxPreviewPopoverViewController
{
public:
    static constexpr qint64 kMaximumTextLength = 2000;

    VTLFlowLayoutStructureBoxPreviewPopoverViewController();
    ~VTLFlowLayoutStructureBoxPreviewPopoverViewController();

    QWidget* view() const { return m_view.data(); }
    QLabel* titleLabel() const;
    VTLEditingWebView* webView() const;

    QSizeF maximumPreviewSize() const { return m_maximumPreviewSize; }
    void setMaximumPreviewSize(const QSizeF& size) { m_maximumPreviewSize = size; }
    // The web view's size as last set (whole points).
    QSize previewSize() const { return m_previewSize; }

    void setContentElement(const VTLModelObjectPtr& element);
    void setMainTextAsset(const VTLModelObjectPtr& asset, const QVariantMap& baseAttributes);
    VTLModelObjectPtr currentContentElement() const { return m_element; }
    VTLModelObjectPtr currentTextAsset() const { return m_textAsset; }
    bool templateLoaded() const { return m_templateLoaded; }
    // How many previews were rendered.
    int renderCount() const { return m_renderCount; }

    // The title above a preview of the object.
    static QString titleForObject(const VTLModelObjectPtr& object);

private:
    void prepareForRendering();
    void renderContentElement();
    void renderTextAsset();
    void updateWebViewExtentsForElementIdentifier(const QString& identifier);

    QSizeF m_maximumPreviewSize = QSizeF(400, 300);
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_titleLabel;
    QPointer<VTLEditingWebView> m_webView;
    QSize m_previewSize;
    VTLModelObjectPtr m_element;
    VTLModelObjectPtr m_textAsset;
    QVariantMap m_baseAttributes;
    bool m_templateLoaded = false;
    int m_renderCount = 0;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

// The web view a flow page lives in: the flow editor shows one and keeps a second offscreen for
// the minimap. It knows the identifier of the page's flow root element, and its height follows
// the page (the editor lays it out by its size hint). Main thread only.
#pragma once

#include "web/VTLEditingWebView.h"

class VTLFlowEditingWebView : public VTLEditingWebView
{
    Q_OBJECT
public:
    explicit VTLFlowEditingWebView(QWidget* parent = nullptr);

    QString flowRootIdentifier() const { return m_flowRootIdentifier; }
    void setFlowRootIdentifier(const QString& identifier) { m_flowRootIdentifier = identifier; }
    // The element of the main frame's document with that identifier; null without one.
    VTLDOMElement flowRootElement() const;
    // The style element "vantolo-media-style"'s sheet; null when the page has none.
    VTLDOMObject mediaStyleSheet() const;
    // Width: the view's own; height: the document element's bounding box.
    QSize sizeHint() const override;

private:
    QString m_flowRootIdentifier;
};

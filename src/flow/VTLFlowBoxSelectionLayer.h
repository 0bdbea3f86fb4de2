// The selected boxes of the flow editor, drawn in its overlay: one highlight per selected flow
// element over the element's wrapper, its flow margins hatched, the content box outlined and four
// grips with which the margins are dragged (left, right, top, bottom) in each side's own unit
// (pixels, a fraction of the container's width, or em of the wrapper's font size).
//
// A drag sets the parameters' "flowBoxMargin" on every move, so the page follows live; at the
// release it becomes one undo step of the project, from the value at the press to the released
// one. While a highlight is dragged the others dim to 0.25. Highlights are measured again when
// the document rectangle changes and after every change of an observed box's margins.
//
// Main thread only.
#pragma once

#include "flow/VTLFlowWebkitOverlayLayers.h"
#include "platform/VTLKeyValue.h"
#include "web/VTLCSS.h"
#include "web/VTLDOMObject.h"

#include <QHash>
#include <memory>

class VTLFlowLayoutArticleConfiguration;
class VTLFlowLayoutBoxParameters;

class VTLFlowSelectionHighlightLayer : public VTLLayer
{
public:
    enum Handle : unsigned { Left = 0, Right = 1, Top = 2, Bottom = 3, NoHandle = 4 };

    VTLFlowSelectionHighlightLayer();
    QString className() const override { return QStringLiteral("VTLFlowSelectionHighlightLayer"); }
    // Room for the grips beyond the margin box on every side.
    static QSizeF highlightLayerInset() { return {5, 5}; }

    bool mouseDownAtLayerPoint(const QPointF& point, VTLFlowLayoutBoxParameters* parameters);
    void mouseDraggedToLayerPoint(const QPointF& point, VTLFlowLayoutBoxParameters* parameters);
    void mouseUpAtLayerPoint(const QPointF& point, VTLFlowLayoutBoxParameters* parameters);
    std::optional<Qt::CursorShape> cursorForLayerPoint(const QPointF& point) const;

    bool isBeingDragged() const { return m_beingDragged; }
    unsigned dragHandle() const { return m_dragHandle; }
    VTLCSSBox dragStartMargin() const { return m_dragStartMargin; }
    double referenceFontSize() const { return m_referenceFontSize; }
    void setReferenceFontSize(double size) { m_referenceFontSize = size; }
    QRectF referenceDomRect() const { return m_referenceDomRect; }
    void setReferenceDomRect(const QRectF& rect) { m_referenceDomRect = rect; }
    // The four margins in points, as drawn.
    VTLCSSBox margin() const { return m_margin; }
    void setMargin(const VTLCSSBox& margin);

    // The reactive area of a handle (before growing), and its grip as drawn.
    QRectF handleArea(unsigned handle) const;
    QRectF gripRect(unsigned handle) const;

    void drawInContext(QPainter& painter) override;

private:
    QRectF marginBox() const;
    QRectF contentBox() const;
    unsigned handleAt(const QPointF& point) const;

    unsigned m_dragHandle = NoHandle;
    QPointF m_dragStartPoint;
    VTLCSSBox m_dragStartMargin;
    bool m_beingDragged = false;
    double m_referenceFontSize = 16;
    VTLCSSBox m_margin;
    QRectF m_referenceDomRect;
};

class VTLFlowBoxSelectionLayer : public VTLFlowWebkitOverlayLayer
{
public:
    VTLFlowBoxSelectionLayer();
    ~VTLFlowBoxSelectionLayer() override;
    QString className() const override { return QStringLiteral("VTLFlowBoxSelectionLayer"); }

    // Shows a highlight for the box element (its id is the box identifier); nothing without both.
    void showSelectionLayerForDomElement(const VTLDOMElement& element, const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration);
    void hideSelectionLayerForIdentifier(const QString& identifier);
    QStringList selectedIdentifiers() const { return m_selections.keys(); }
    std::shared_ptr<VTLFlowSelectionHighlightLayer> highlightLayerForIdentifier(const QString& identifier) const;
    // Measures every highlight again.
    void configureAllHighlightLayers();
    // The same once the page shows the changes of this turn of the event loop: however many
    // boxes changed, each highlight is measured once (a pass of all of them in between does it).
    void configureAllHighlightLayersLater();
    // How many times a highlight was measured since the layer was made.
    quint64 highlightConfigurationCount() const { return m_highlightConfigurations; }

    QPointF documentRectInset() const override;
    bool shouldCaptureMouseDownAtLayerPoint(const QPointF& point) override;
    bool shouldCaptureMouseDidDragToLayerPoint(const QPointF& point) override;
    bool shouldCaptureMouseUpAtLayerPoint(const QPointF& point) override;
    std::optional<Qt::CursorShape> cursorForLayerPoint(const QPointF& point) override;
    void updateForChangedDocumentRect(const QRectF& rect, const QRectF& oldRect) override;

private:
    struct Selection
    {
        std::weak_ptr<VTLFlowLayoutArticleConfiguration> configuration;
        VTLDOMElement element;
        std::shared_ptr<VTLFlowSelectionHighlightLayer> highlight;
        std::vector<VTLKeyValueObservation> observations;
    };
    std::shared_ptr<VTLFlowLayoutBoxParameters> parametersOf(const Selection& selection) const;
    // `containerFrames`: the frames of the containers measured in this pass, by identifier (the
    // highlights of one pass mostly share one).
    void configure(Selection& selection, QHash<QString, QRectF>* containerFrames = nullptr);
    void observeParameters(Selection& selection);

    QHash<QString, std::shared_ptr<Selection>> m_selections;
    std::shared_ptr<Selection> m_dragged;
    std::weak_ptr<VTLFlowLayoutBoxParameters> m_draggedParameters;
    bool m_configurePending = false;
    quint64 m_highlightConfigurations = 0;
};

// The page overlay that outlines every content box of the shown page with a hairline border in the
// document's box border colour, with a tag badge on boxes that take element tags, and draws the
// links of text-box chains (VTLBoxConnectionLayer) below the borders.
//
// Shown while the document's "documentBoxBordersVisible" is on: the borders host layer (placed on
// the page rectangle) exists only then. Observation of the page's elements (frame, zIndex, hidden,
// tag, chain links and children) lasts from contentElementsManagerDidChange with a manager until it
// is called with another or none, whatever the visibility.
//
// Work per change: a frame change lays out that box's border and the links that involve it; a
// zIndex change moves one border; hidden counts on the border's hide counter; a chain change
// rebuilds the links; insertions add borders on top until the next rebuild sorts by zIndex. Full
// rebuilds (reusing layers) only for a new page rectangle, a new manager or a new host layer.
//
// Selected boxes (primary or secondary) lose their border (0.2 s) and keep their badge. A single
// click on a badge opens the tag popover (setTagPopoverPresenter); the choices change only the
// badge while it is open, and its closing writes "elementTag" to the element once.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingPageOverlayLayer.h"
#include "foundation/VTLRect.h"
#include "platform/VTLKeyValue.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class VTLBoxBorderLayer;
class VTLBoxConnectionLayer;
class VTLBoxTagLayer;
class VTLContentBox;
class VTLEditingBoxBordersOverlayLayer;
class VTLModelObject;

// What a tag popover tells the overlay that opened it.
class VTLBoxTagPopoverClient
{
public:
    virtual ~VTLBoxTagPopoverClient() = default;
    virtual void tagPopoverDidUpdateSelectedTag(const VTLKeyValueObjectPtr& tag, unsigned tagOrder) = 0;
    virtual void tagPopoverDidClose() = 0;
};

class VTLEditingBoxBordersOverlayLayer : public VTLEditingPageOverlayLayer,
                                         public VTLLayerDelegate,
                                         public VTLBoxTagPopoverClient
{
public:
    // Shows a popover for a copy of the badge's tag (with the badge's order) at the rectangle of
    // the view; the popover reports to the client until it calls tagPopoverDidClose once.
    using TagPopoverPresenter = std::function<void(VTLBoxTagPopoverClient* client, const VTLKeyValueObjectPtr& tag,
                                                   unsigned tagOrder, QWidget* view, const QRectF& rectInView)>;
    // Replaces the presenter (an empty one restores the default popup, which offers "No Tag" and
    // the tags VTLEditingBoxBordersOverlayLayer::setTagListProvider answers).
    static void setTagPopoverPresenter(TagPopoverPresenter presenter);
    // The tags a popover offers (the document's tags, from the asset library); none until set.
    static void setTagListProvider(std::function<QList<VTLKeyValueObjectPtr>()> provider);

    VTLEditingBoxBordersOverlayLayer();
    ~VTLEditingBoxBordersOverlayLayer() override;
    QString className() const override { return QStringLiteral("VTLEditingBoxBordersOverlayLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingBoxBordersOverlayLayer>(); }

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    // An invalid colour draws black.
    QColor boxColor() const { return m_boxColor; }
    void setBoxColor(const QColor& color);
    void setPageRect(const QRectF& rect) override;

    QVariantMap overlayLayerBindings() const override;
    void setBoundValue(const QString& key, const QVariant& value) override;

    void selectedModelObjectsDidChange(const QVariantList& models) override;
    void secondarySelectedModelObjectsDidChange(const QVariantList& models) override;
    void contentElementsManagerDidChange(VTLContentElementsManager* manager) override;
    bool handleMouseUpOnLayer(const QPointF& point, QMouseEvent* event, QWidget* view) override;

    // Remove or restore one box's border (0.2 s); nothing for an identifier without a border.
    void hideLayerForBoxWithIdentifier(const QString& identifier);
    void showLayerForBoxWithIdentifier(const QString& identifier);

    VTLActionPtr actionForLayer(VTLLayer* layer, const QString& key, bool* handled) override;

    void tagPopoverDidUpdateSelectedTag(const VTLKeyValueObjectPtr& tag, unsigned tagOrder) override;
    void tagPopoverDidClose() override;

    // ---- For the editor's tests and benchmarks
    VTLLayerPtr bordersHostLayer() const { return m_hostLayer; }
    std::shared_ptr<VTLBoxBorderLayer> borderLayerForIdentifier(const QString& identifier) const;
    // The links (from, to), in rebuild order.
    QList<QPair<QString, QString>> connectedBoxes() const { return m_connectedBoxes; }
    std::shared_ptr<VTLBoxConnectionLayer> connectionLayerForLink(const QString& from, const QString& to) const;
    // How many border and link layouts ran since the overlay was made.
    quint64 borderLayoutCount() const { return m_borderLayoutCount; }
    quint64 connectionLayoutCount() const { return m_connectionLayoutCount; }
    bool isTagPopoverOpen() const { return m_popoverOpen; }

private:
    void makeBordersHostLayer();
    void clearBordersHostLayer();
    void rebuildBoxLayers();
    std::shared_ptr<VTLBoxBorderLayer> makeNewBorderLayer();
    void configureBorderGeometry(VTLBoxBorderLayer* layer, const VTLContentBox& box);
    void configureBorderTag(VTLBoxBorderLayer* layer, const VTLModelObject& element);
    void addBorderForInsertedBox(const std::shared_ptr<VTLContentBox>& box);
    void beginObservingElement(const std::shared_ptr<VTLModelObject>& element);
    void stopObservingElement(const std::shared_ptr<VTLModelObject>& element);
    void elementDidChange(const VTLKeyValueChange& change);
    void updateBorderVisibility(const QStringList& identifiers, QStringList* previous);
    void showTagPopoverForLayer(const std::shared_ptr<VTLBoxTagLayer>& badge, QWidget* view);

    void rebuildConnectionLayers();
    std::shared_ptr<VTLBoxConnectionLayer> makeNewConnectionLayer();
    void configureConnectionLayer(VTLBoxConnectionLayer* layer, const QString& from, const QString& to);
    void reflowConnectionLayersOfBox(const QString& identifier);

    bool m_visible = false;
    QColor m_boxColor;
    std::shared_ptr<VTLContentElementsManager> m_manager;
    VTLLayerPtr m_hostLayer;
    QHash<QString, std::shared_ptr<VTLBoxBorderLayer>> m_boxLayers;
    // The frame each border was last laid out for: one model change reports the frame more than
    // once (frame, then angle), and only a new one is laid out.
    QHash<QString, VTLRect> m_borderFrames;
    std::map<QString, std::vector<VTLKeyValueObservation>> m_observations;
    QList<QPair<QString, QString>> m_connectedBoxes;
    QHash<QString, std::shared_ptr<VTLBoxConnectionLayer>> m_connectionLayers;
    QStringList m_selectedIdentifiers;
    QStringList m_secondarySelectedIdentifiers;
    bool m_popoverOpen = false;
    std::weak_ptr<VTLBoxTagLayer> m_currentTagLayer;
    quint64 m_borderLayoutCount = 0;
    quint64 m_connectionLayoutCount = 0;
};

// The retained layer tree of the editors, overlays and collection views, painted with QPainter by
// a VTLLayerHostWidget.
//
// Geometry: a layer has bounds (its own coordinate space), a position in its superlayer's space
// where its anchor point (unit coordinates of the bounds) lies, and a transform applied about the
// anchor point. Layer coordinates have y growing upwards; geometryFlipped makes a layer's own
// space (its contents, drawing and sublayers) grow downwards. The frame is the rect in the
// superlayer's space (for an untransformed layer). Sublayers paint in order, sorted by zPosition;
// later ones are on top.
//
// Painting order of one layer: shadow, background (with corner radius), contents image,
// drawInContext(), sublayers, border. masksToBounds clips to the (rounded) bounds; a mask layer's
// alpha masks the layer and its sublayers; opacity multiplies down the tree.
//
// Values: every property is also reachable by key (valueForKey / setValueForKey with the property
// names below), and a layer stores values for any other key. A change of a property or custom key
// asks actionForKey() for an action (implicit animations: only in a tree shown by a host widget,
// not while VTLLayerTransaction::disableActions()), tells observers of the key, and requests a
// repaint of the host.
//
// Removal: when a layer's "onOrderOut" action is a fade transition, the removed layer leaves the
// tree at once (sublayers, hit testing, layout) but its former superlayer keeps painting it, fading
// out, until the transition ends (only when painting with a time, as the host does). Adding it to a
// tree again ends the fade.
//
// Layers are shared objects: create them with create() (or std::make_shared for subclasses);
// a superlayer owns its sublayers and its mask. Main thread only.
#pragma once

#include "platform/VTLLayerAnimation.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class VTLLayer;

// Equality of layer values; images compare by identity, invalid colours (none) are all equal.
template <class T>
inline bool VTLLayerSameValue(const T& a, const T& b) { return a == b; }
inline bool VTLLayerSameValue(const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }
inline bool VTLLayerSameValue(const QColor& a, const QColor& b) { return (!a.isValid() && !b.isValid()) || a == b; }

using VTLLayerPtr = std::shared_ptr<VTLLayer>;
using VTLLayerWeakPtr = std::weak_ptr<VTLLayer>;
Q_DECLARE_METATYPE(VTLLayerPtr)
Q_DECLARE_METATYPE(VTLLayerWeakPtr)
Q_DECLARE_METATYPE(QPainterPath)

// Receives what a layer leaves to its owner (a view): drawing, layout and actions. Not retained.
class VTLLayerDelegate
{
public:
    virtual ~VTLLayerDelegate() = default;
    virtual void drawLayer(VTLLayer* layer, QPainter& painter);
    virtual void layoutSublayersOfLayer(VTLLayer* layer);
    // `handled` false (the default) leaves the choice to the layer.
    virtual VTLActionPtr actionForLayer(VTLLayer* layer, const QString& key, bool* handled);
};

// Lays out the sublayers of a layer (see VTLLayerConstraint.h for the constraint manager).
class VTLLayoutManager
{
public:
    virtual ~VTLLayoutManager() = default;
    virtual void layoutSublayersOfLayer(VTLLayer* layer) = 0;
};
using VTLLayoutManagerPtr = std::shared_ptr<VTLLayoutManager>;

// One attribute of a layer's frame, for constraints.
enum class VTLConstraintAttribute { MinX, MidX, MaxX, Width, MinY, MidY, MaxY, Height };

// Sets `attribute` of the layer to `sourceAttribute` of the layer named `sourceName` (the
// superlayer when "superlayer", else a sibling) times `scale` plus `offset`.
struct VTLLayerConstraint
{
    VTLConstraintAttribute attribute;
    QString sourceName;
    VTLConstraintAttribute sourceAttribute;
    double scale = 1.0;
    double offset = 0.0;

    static VTLLayerConstraint withSuperlayer(VTLConstraintAttribute attribute, VTLConstraintAttribute sourceAttribute,
                                             double offset = 0.0, double scale = 1.0)
    {
        return VTLLayerConstraint{attribute, QStringLiteral("superlayer"), sourceAttribute, scale, offset};
    }
};

// A filter of a layer's rendering: only "CIBoxBlur" with "inputRadius" is painted.
struct VTLLayerFilter
{
    QString type;
    QString name;
    double inputRadius = 10.0;
};
Q_DECLARE_METATYPE(VTLLayerFilter)

// Unregisters a key observer when destroyed (or on reset()).
class VTLLayerObservation
{
public:
    VTLLayerObservation() = default;
    ~VTLLayerObservation() { reset(); }
    VTLLayerObservation(VTLLayerObservation&& other) noexcept;
    VTLLayerObservation& operator=(VTLLayerObservation&& other) noexcept;
    VTLLayerObservation(const VTLLayerObservation&) = delete;
    VTLLayerObservation& operator=(const VTLLayerObservation&) = delete;
    void reset();

private:
    friend class VTLLayer;
    std::weak_ptr<VTLLayer> m_layer;
    quint64 m_id = 0;
};

class VTLLayer : public std::enable_shared_from_this<VTLLayer>
{
public:
    using ObserverCallback = std::function<void(const QVariant& oldValue, const QVariant& newValue)>;

    VTLLayer();
    virtual ~VTLLayer();
    VTLLayer(const VTLLayer&) = delete;
    VTLLayer& operator=(const VTLLayer&) = delete;

    static VTLLayerPtr create() { return std::make_shared<VTLLayer>(); }
    // A new, empty layer of the same class (subclasses answer their own class).
    virtual VTLLayerPtr createLayerOfSameClass() const { return create(); }
    // The class name, for names and descriptions.
    virtual QString className() const { return QStringLiteral("VTLLayer"); }

    // ---- Tree
    VTLLayer* superlayer() const { return m_superlayer; }
    const std::vector<VTLLayerPtr>& sublayers() const { return m_sublayers; }
    void addSublayer(const VTLLayerPtr& layer);
    void insertSublayer(const VTLLayerPtr& layer, int index);
    void insertSublayerBelow(const VTLLayerPtr& layer, const VTLLayer* sibling);
    void insertSublayerAbove(const VTLLayerPtr& layer, const VTLLayer* sibling);
    void replaceSublayer(const VTLLayer* oldLayer, const VTLLayerPtr& newLayer);
    void setSublayers(const std::vector<VTLLayerPtr>& layers);
    void removeFromSuperlayer();
    // The top of the tree (through superlayers and the layer a mask belongs to).
    VTLLayer* rootLayer();
    VTLLayerPtr sharedPointer() { return weak_from_this().lock(); }
    // Removed sublayers still fading out (painted above the sublayers until their fade ends).
    const std::vector<VTLLayerPtr>& fadingSublayers() const { return m_fadingSublayers; }

    // ---- Geometry
    QRectF bounds() const { return m_bounds; }
    // Virtual so that layers can keep their geometry integral or otherwise constrained.
    virtual void setBounds(const QRectF& bounds);
    QPointF position() const { return m_position; }
    void setPosition(const QPointF& position);
    QPointF anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(const QPointF& anchorPoint);
    // The rect in the superlayer's space: position - anchor x size, the bounds' size.
    QRectF frame() const;
    virtual void setFrame(const QRectF& frame);
    QTransform transform() const { return m_transform; }
    void setTransform(const QTransform& transform);
    QTransform affineTransform() const { return m_transform; }
    void setAffineTransform(const QTransform& transform) { setTransform(transform); }
    double zPosition() const { return m_zPosition; }
    void setZPosition(double z);
    bool isGeometryFlipped() const { return m_geometryFlipped; }
    void setGeometryFlipped(bool flipped);

    // Maps this layer's coordinates into its superlayer's.
    QTransform transformToSuperlayer() const;
    // Maps this layer's coordinates into the space above the root (the host's layer space).
    QTransform transformToRoot() const;
    // `layer` nullptr means the space above the root.
    QPointF convertPointFromLayer(const QPointF& point, const VTLLayer* layer) const;
    QPointF convertPointToLayer(const QPointF& point, const VTLLayer* layer) const;
    QRectF convertRectFromLayer(const QRectF& rect, const VTLLayer* layer) const;
    QRectF convertRectToLayer(const QRectF& rect, const VTLLayer* layer) const;

    // ---- Hit testing
    // The deepest visible layer at `point` (in the superlayer's space), sublayers on top first.
    VTLLayerPtr hitTest(const QPointF& point);
    // Whether the point (in this layer's space) counts as inside; the bounds by default.
    virtual bool containsPoint(const QPointF& point) const;

    // ---- Appearance
    QString name() const { return m_name; }
    void setName(const QString& name);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF& offset);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    QPainterPath shadowPath() const { return m_shadowPath; }
    void setShadowPath(const QPainterPath& path);
    // The contents image, shown in the bounds as the gravity says ("resize" by default; also
    // "resizeAspect", "resizeAspectFill", "center", "top", "bottom", "left", "right", "topLeft",
    // "topRight", "bottomLeft", "bottomRight"; top is the visual top). Images appear upright.
    QImage contents() const { return m_contents; }
    void setContents(const QImage& image);
    // The part of the image shown, in unit coordinates of the image (y from its top row).
    QRectF contentsRect() const { return m_contentsRect; }
    void setContentsRect(const QRectF& rect);
    QString contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(const QString& gravity);
    // Image pixels per layer unit.
    double contentsScale() const { return m_contentsScale; }
    virtual void setContentsScale(double scale);
    // "linear" (default), "nearest" or "trilinear"; nearest draws without smoothing.
    QString minificationFilter() const { return m_minificationFilter; }
    void setMinificationFilter(const QString& filter);
    QString magnificationFilter() const { return m_magnificationFilter; }
    void setMagnificationFilter(const QString& filter);
    unsigned edgeAntialiasingMask() const { return m_edgeAntialiasingMask; }
    void setEdgeAntialiasingMask(unsigned mask);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    bool drawsAsynchronously() const { return m_drawsAsynchronously; }
    void setDrawsAsynchronously(bool value);
    VTLLayerPtr mask() const { return m_mask; }
    void setMask(const VTLLayerPtr& mask);
    QList<VTLLayerFilter> filters() const { return m_filters; }
    void setFilters(const QList<VTLLayerFilter>& filters);

    // ---- Drawing
    // Custom drawing in the layer's own space (y up unless geometry-flipped), above the contents,
    // clipped to the bounds. What it draws is kept as a bitmap and drawn again only after
    // setNeedsDisplay() (or a change of a key of needsDisplayForKey(), or of the bounds' size).
    // The default asks the delegate.
    virtual void drawInContext(QPainter& painter);
    void setNeedsDisplay();
    bool needsDisplay() const { return m_needsDisplay; }
    bool needsDisplayOnBoundsChange() const { return m_needsDisplayOnBoundsChange; }
    void setNeedsDisplayOnBoundsChange(bool value) { m_needsDisplayOnBoundsChange = value; }
    // Keys whose change redraws the layer (subclasses add their own).
    virtual bool needsDisplayForKey(const QString& key) const;
    // Paints the layer and its sublayers with their model values into `painter`, whose space is
    // the superlayer's (flip y first for a y-down device).
    void renderInContext(QPainter& painter);

    // ---- Layout
    VTLLayoutManagerPtr layoutManager() const { return m_layoutManager; }
    void setLayoutManager(const VTLLayoutManagerPtr& manager);
    const std::vector<VTLLayerConstraint>& constraints() const { return m_constraints; }
    void setConstraints(const std::vector<VTLLayerConstraint>& constraints);
    void addConstraint(const VTLLayerConstraint& constraint);
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Lays out this layer when needed, then its sublayers.
    void layoutIfNeeded();
    // The layout of the sublayers: the layout manager, then the delegate.
    virtual void layoutSublayers();

    // ---- Values by key
    QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QVariant& value, const QString& key);
    // Dotted paths; "filters.<name>.inputRadius" reaches a filter's radius.
    QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);
    [[nodiscard]] VTLLayerObservation observeKey(const QString& key, ObserverCallback callback);

    // ---- Actions and animations
    VTLLayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(VTLLayerDelegate* delegate) { m_delegate = delegate; }
    const QHash<QString, VTLActionPtr>& actions() const { return m_actions; }
    void setActions(const QHash<QString, VTLActionPtr>& actions) { m_actions = actions; }
    // The action for a key: the delegate's, else the actions dictionary's (VTLNullAction() means
    // none), else defaultActionForKey(). nullptr means no action.
    virtual VTLActionPtr actionForKey(const QString& key);
    // Implicit animations of the animatable properties.
    virtual VTLActionPtr defaultActionForKey(const QString& key);
    // The implicit animation of a key: the transaction's duration, ease in and out.
    static VTLActionPtr implicitAnimationForKey(const QString& key);
    // Adds a copy of the animation; an empty key gets a unique one. A key in use is replaced.
    void addAnimation(const VTLAnimationPtr& animation, const QString& key = QString());
    VTLAnimationPtr animationForKey(const QString& key) const;
    QStringList animationKeys() const;
    bool hasAnimations() const { return !m_animations.empty(); }
    void removeAnimationForKey(const QString& key);
    void removeAllAnimations();
    // The value painted at `time` for a key path: the model value as the running animations change it.
    QVariant presentationValueForKey(const QString& keyPath, double time) const;
    // Ends the animations of the subtree that are over at `time`; answers whether any still run.
    bool advanceAnimations(double time);

    // ---- Host
    // Called (on the root) when the tree needs repainting; set by the host widget.
    void setRepaintHandler(std::function<void()> handler) { m_repaintHandler = std::move(handler); }
    bool isHostedRoot() const { return bool(m_repaintHandler); }

    // Bitmaps the renderer keeps between paints (the blurred shadow), with the key of their inputs.
    struct RenderCache
    {
        QImage shadow;
        QString shadowKey;
        // The layer's own content (background, contents image, drawing) as last painted.
        // An empty content keeps a 1 x 1 marker, not a bitmap: its size is contentSize's.
        QImage content;
        QSize contentSize;
        quint64 contentGeneration = 0;
        QTransform contentScale;
        bool contentEmpty = false;
        // While the content keeps changing it is drawn directly, without a bitmap: when it last
        // changed (render clock, milliseconds; -1 never) and its size then.
        qint64 contentChangedAt = -1;
        QSize changingSize;
        // How it was last drawn directly (device scale, pixel ratio, render hints), for the bitmap
        // made while idle once it has settled; whether it waits for that.
        QTransform changingScale;
        double changingRatio = 1.0;
        int changingHints = 0;
        bool settling = false;
        // Where the layer and its sublayers were last painted by a damage-tracking render, in
        // device coordinates (see VTLLayerRenderer::damagedRegion).
        QRectF subtreeDeviceRect;
        bool subtreeRecorded = false;
        // On the root of such a render: the painter's transform it started with.
        QTransform trackedBase;
        bool trackedBaseValid = false;
    };
    RenderCache& renderCache() const { return m_renderCache; }
    // Called by the renderer once the layer's drawing is done.
    void markDisplayed() { m_needsDisplay = false; }
    // Changes whenever the layer's own content must be drawn again.
    quint64 contentGeneration() const { return m_contentGeneration; }

protected:
    // Subclasses call this after changing a value of their own that is reachable by key, so that
    // actions, observers and redrawing happen as for built-in properties.
    void didChangeValueForKey(const QString& key, const QVariant& oldValue);
    // Subclass properties reachable by key: answer true when the key is theirs.
    virtual bool valueForOwnKey(const QString& key, QVariant* value) const;
    virtual bool setValueForOwnKey(const QString& key, const QVariant& value);
    // Marks the layer for repainting (where it was and where it is now) and asks the host to paint.
    void requestRepaint();
    // Sets a field reachable by `key` and reports the change when the value differs.
    template <class T>
    void assign(T& field, const T& value, const QString& key)
    {
        if (VTLLayerSameValue(field, value))
            return;
        const QVariant old = QVariant::fromValue(field);
        field = value;
        didChangeValueForKey(key, old);
    }

private:
    friend class VTLLayerObservation;
    friend class VTLLayerRenderer;
    struct RunningAnimation
    {
        QString key;
        VTLAnimationPtr animation;
        bool stopped = false;
    };

    QVariant modelValueForKey(const QString& key) const;
    QVariant modelValueForKeyPath(const QString& keyPath) const;
    bool canAddSublayer(const VTLLayer* layer) const;
    void stopFadingOut();
    void attachSublayer(const VTLLayerPtr& layer, size_t index);
    bool isInHostedTree();
    void removeObserver(quint64 id);
    void endAnimation(size_t index, bool finished);

    VTLLayer* m_superlayer = nullptr;
    VTLLayer* m_maskedLayer = nullptr;
    std::vector<VTLLayerPtr> m_sublayers;
    // Removed sublayers fading out, and for a removed layer the layer that paints its fade.
    std::vector<VTLLayerPtr> m_fadingSublayers;
    VTLLayer* m_fadingFrom = nullptr;
    QRectF m_bounds;
    QPointF m_position;
    QPointF m_anchorPoint{0.5, 0.5};
    QTransform m_transform;
    double m_zPosition = 0.0;
    bool m_geometryFlipped = false;
    QString m_name;
    bool m_hidden = false;
    double m_opacity = 1.0;
    QColor m_backgroundColor;
    double m_borderWidth = 0.0;
    QColor m_borderColor{Qt::black};
    double m_cornerRadius = 0.0;
    bool m_masksToBounds = false;
    QColor m_shadowColor{Qt::black};
    double m_shadowOpacity = 0.0;
    QPointF m_shadowOffset{0.0, -3.0};
    double m_shadowRadius = 3.0;
    QPainterPath m_shadowPath;
    QImage m_contents;
    QRectF m_contentsRect{0, 0, 1, 1};
    QString m_contentsGravity{QStringLiteral("resize")};
    double m_contentsScale = 1.0;
    QString m_minificationFilter{QStringLiteral("linear")};
    QString m_magnificationFilter{QStringLiteral("linear")};
    unsigned m_edgeAntialiasingMask = 15;
    bool m_opaque = false;
    bool m_drawsAsynchronously = false;
    VTLLayerPtr m_mask;
    QList<VTLLayerFilter> m_filters;
    bool m_needsDisplay = false;
    bool m_needsDisplayOnBoundsChange = false;
    VTLLayoutManagerPtr m_layoutManager;
    std::vector<VTLLayerConstraint> m_constraints;
    bool m_needsLayout = false;
    QVariantMap m_values;
    VTLLayerDelegate* m_delegate = nullptr;
    QHash<QString, VTLActionPtr> m_actions;
    std::vector<RunningAnimation> m_animations;
    quint64 m_nextAnimationKey = 0;
    struct Observer
    {
        quint64 id;
        QString key;
        std::shared_ptr<ObserverCallback> callback;
    };
    std::vector<Observer> m_observers;
    quint64 m_nextObserverId = 1;
    std::function<void()> m_repaintHandler;
    mutable RenderCache m_renderCache;
    // Damage since the last damage-tracking render: this layer's subtree, or some layer below it.
    bool m_paintDamaged = false;
    bool m_damagedBelow = false;
    quint64 m_contentGeneration = 1;
};

// The rulers of the page editor and the flow editor: a horizontal one above and a vertical one left
// of the scrolled page. A ruler draws its own scale in "Pixels" (one unit per point): a mark every
// pointsPerUnit ÷ divisionsPerUnit points, a label every pointsPerUnit, zero at the client view's
// origin plus the origin offset. The extra origin offset shifts zero only while the centring clip
// view animates the rulers in or out; the owner's offset stays what it set.
//
// Mouse presses, drags and releases go to the client view (the page editor's host view), where
// guides are dragged out of the ruler onto the page; Qt's implicit grab keeps the drag with the
// ruler while the mouse is over the page.
//
// VTLAreaIndicatingRulerView adds indicator views that mark areas of the ruler (the flow editor
// shows the width being dragged with one). Main thread only.
#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

inline const QString kVTLRulerViewPixelUnitsName = QStringLiteral("Pixels");

class VTLRulerView : public QWidget
{
    Q_OBJECT
public:
    enum Orientation : unsigned { Horizontal = 0, Vertical = 1 };

    explicit VTLRulerView(Orientation orientation = Horizontal, QWidget* parent = nullptr);
    ~VTLRulerView() override;

    Orientation orientation() const { return m_orientation; }
    void setOrientation(Orientation orientation);
    bool isVertical() const { return m_orientation == Vertical; }
    double ruleThickness() const { return m_ruleThickness; }
    void setRuleThickness(double thickness);
    // The thickness the ruler takes in its scroll view.
    double requiredThickness() const { return m_ruleThickness; }

    QWidget* clientView() const { return m_clientView.data(); }
    virtual void setClientView(QWidget* view);
    // The scroll view whose extent the marks cover (the ruler's parent when not set).
    QWidget* scrollView() const;
    void setScrollView(QWidget* view) { m_scrollView = view; }
    // The scroll view's document view, the zero mark's fallback without a client view.
    void setDocumentView(QWidget* view);

    QString measurementUnits() const { return kVTLRulerViewPixelUnitsName; }
    double pointsPerUnit() const { return m_pointsPerUnit; }
    void setPointsPerUnit(double points) { m_pointsPerUnit = points; }
    unsigned divisionsPerUnit() const { return m_divisionsPerUnit; }
    void setDivisionsPerUnit(unsigned divisions) { m_divisionsPerUnit = divisions; }
    QColor hashesColor() const { return m_hashesColor; }
    void setHashesColor(const QColor& color);
    double shortHashLength() const { return m_shortHashLength; }
    void setShortHashLength(double length);
    double longHashLength() const { return m_longHashLength; }
    void setLongHashLength(double length);
    QColor hashLabelColor() const { return m_hashLabelColor; }
    void setHashLabelColor(const QColor& color);

    // The owner's offset; stored is owner's + extra.
    double originOffset() const { return m_storedOriginOffset - m_extraOriginOffset; }
    void setOriginOffset(double offset);
    double extraOriginOffset() const { return m_extraOriginOffset; }
    void setExtraOriginOffset(double extra);
    double storedOriginOffset() const { return m_storedOriginOffset; }
    // Where zero lies along the ruler in its own coordinates.
    double ruleOrigin() const;

    // Slides the ruler in (show) or out over the duration; the block runs once when it stops.
    void animateShowingOfRuler(bool show, double duration, std::function<void()> finishBlock = {});
    bool isAnimatingShowing() const { return m_showAnimation != nullptr; }
    // The slide's current offset across the ruler (0 shown, the thickness hidden).
    double slideOffset() const { return m_slideOffset; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void drawHashMarksAndLabels(class QPainter& painter, const QRectF& dirty);
    // Client and document moves shift the zero mark: redraw.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishShowAnimation();

    Orientation m_orientation;
    double m_ruleThickness = 28.0;
    double m_pointsPerUnit = 100.0;
    unsigned m_divisionsPerUnit = 10;
    QColor m_hashesColor = QColor::fromRgbF(0.67, 0.67, 0.67);
    double m_shortHashLength = 8.0;
    double m_longHashLength = 28.0;
    QColor m_hashLabelColor = QColor::fromRgbF(0.45, 0.45, 0.45);
    double m_storedOriginOffset = 0.0;
    double m_extraOriginOffset = 0.0;
    QPointer<QWidget> m_clientView;
    QPointer<QWidget> m_scrollView;
    QPointer<QWidget> m_documentView;
    QPointer<QVariantAnimation> m_showAnimation;
    std::function<void()> m_showFinishBlock;
    double m_slideOffset = 0.0;
    QPoint m_slideBase;
};

inline constexpr int kVTLAreaIndicatorFadeMilliseconds = 250;

class VTLAreaIndicatingRulerView : public VTLRulerView
{
    Q_OBJECT
public:
    explicit VTLAreaIndicatingRulerView(Orientation orientation = Horizontal, QWidget* parent = nullptr);
    ~VTLAreaIndicatingRulerView() override;

    // Nothing without a view or an identifier. The rectangle is in client coordinates along the
    // ruler; an empty cross axis covers the whole thickness.
    void addIndicatorView(QWidget* view, const QRectF& frame, const QString& identifier);
    void updateIndicatorViewWithIdentifier(const QString& identifier, const QRectF& frame);
    // A view added fades in, one removed fades out and then goes (kVTLAreaIndicatorFadeMilliseconds).
    void removeIndicatorViewWithIdentifier(const QString& identifier);
    QWidget* indicatorView(const QString& identifier) const { return m_indicatorViews.value(identifier); }
    QRectF indicatorRect(const QString& identifier) const { return m_indicatorRects.value(identifier); }
    // An empty view in the standard light translucent look; the caller owns it.
    static QWidget* createDefaultIndicatorView();

    void setClientView(QWidget* view) override;
    // Re-places every indicator from its stored rectangle (the client moved, or before drawing).
    void updateIndicatorViews();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeIndicatorView(QWidget* view, bool in);

    QHash<QString, QPointer<QWidget>> m_indicatorViews;
    QHash<QString, QRectF> m_indicatorRects;
};

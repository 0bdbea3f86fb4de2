// Small building blocks of windows: the translucent background of bottom bars, a view that hosts
// one given layer, a split view with flat grained dividers, and a view controller whose view
// counts as loaded once one is set; plus the window shake and the screen queries.
#pragma once

#include "platform/VTLLayer.h"
#include "platform/VTLLayerHostWidget.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QSplitter>
#include <QWidget>

class QAbstractAnimation;
class QScreen;

// White at alpha 0.6 over what lies behind (the platform's blur of the backdrop has no
// counterpart without a compositor). Subclasses extend setup(), calling the base first; it runs
// once, from the constructor.
class VTLTransparentBlurringBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLTransparentBlurringBackgroundView(QWidget* parent = nullptr);
    static QColor backgroundColor() { return QColor::fromRgbF(1, 1, 1, 0.6); }

protected:
    virtual void setup();
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_setUp = false;
};

// Hosts one layer (with its tree) that fills the view, so a layer tree takes part in the
// widget tree. Setting the same layer again changes nothing.
class VTLLayerEncapsulatingView : public VTLLayerHostWidget
{
    Q_OBJECT
public:
    explicit VTLLayerEncapsulatingView(QWidget* parent = nullptr);
    VTLLayerPtr encapsulatedLayer() const { return m_layer; }
    void setEncapsulatedLayer(const VTLLayerPtr& layer);
    bool isOpaque() const { return m_layer && m_layer->isOpaque(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VTLLayerPtr m_layer;
};

// Qt's coordinates already grow downwards: a plain container kept for layouts that name it.
class VTLFlippedView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// A splitter whose handles are a flat colour (splitViewDividerColor unless one is set) with grain.
class VTLSplitView : public QSplitter
{
    Q_OBJECT
public:
    using QSplitter::QSplitter;
    QColor customDividerColor() const { return m_dividerColor; }
    void setCustomDividerColor(const QColor& color);
    QColor effectiveDividerColor() const;

protected:
    QSplitterHandle* createHandle() override;

private:
    QColor m_dividerColor;
};

// A controller whose view is loaded exactly when one is set; asking never builds the view.
class VTLViewTrackingViewController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QWidget* view() const { return m_view; }
    virtual void setView(QWidget* view) { m_view = view; }
    bool isViewLoaded() const { return m_view != nullptr; }

private:
    QPointer<QWidget> m_view;
};

// Shakes the window sideways (rejected input): `count` times to each side by its width times
// `vigor`, in `count` x `durationPerShake` seconds, ending where it was. Answers the running
// animation (owned by the window), nullptr for no window.
QAbstractAnimation* VTLWindowShake(QWidget* window, int count = 3, double durationPerShake = 1.0 / 6.0,
                                   double vigor = 0.05);

// The largest device pixel ratio of all screens, never below 1.
double VTLScreenLargestBackingScaleFactorOfAllScreens();
// A size in device pixels of the screen.
QSizeF VTLScreenConvertSizeToBacking(const QScreen* screen, const QSizeF& size);

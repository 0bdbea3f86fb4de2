// The busy indicator: a ring of fins in which a bright fin circles (0.85 turns a second) and
// leaves a fading tail. The layer steps on its display link's thread and sets its position on the
// main thread; the view hosts one such layer.
#pragma once

#include "platform/VTLLayer.h"
#include "platform/VTLLayerHostWidget.h"

#include <QColor>

#include <atomic>
#include <memory>

class VTLDisplayLink;

class VTLSpinnerLayer : public VTLLayer
{
public:
    VTLSpinnerLayer();
    ~VTLSpinnerLayer() override;
    QString className() const override { return QStringLiteral("VTLSpinnerLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override; // copies the look, not the link

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    quint64 numFins() const { return m_numFins; }
    void setNumFins(quint64 fins);
    double minOpacity() const { return m_minOpacity; }
    void setMinOpacity(double value) { m_minOpacity = value; }
    double maxOpacity() const { return m_maxOpacity; }
    void setMaxOpacity(double value) { m_maxOpacity = value; }
    double spinnerPosition() const { return m_position.load(); }
    void setSpinnerPosition(double position);

    bool isAnimating() const { return m_animating; }
    void startAnimating();
    void stopAnimating();
    // One frame: the next position after `seconds`, set on the main thread.
    void updateStepWithTimeDx(double seconds);
    static double nextPosition(double position, double seconds, quint64 fins);

    // The alpha of fin `index` at the current position.
    double finOpacity(quint64 index) const;
    void drawInContext(QPainter& painter) override;
    bool needsDisplayForKey(const QString& key) const override;

    int startCount() const { return m_starts; }

private:
    QColor m_color = Qt::white;
    quint64 m_numFins = 12;
    double m_minOpacity = 0.2;
    double m_maxOpacity = 0.9;
    std::atomic<double> m_position{0};
    bool m_animating = false;
    int m_starts = 0;
    std::shared_ptr<VTLDisplayLink> m_link;
};

class VTLSpinnerView : public VTLLayerHostWidget
{
    Q_OBJECT
public:
    explicit VTLSpinnerView(QWidget* parent = nullptr);
    std::shared_ptr<VTLSpinnerLayer> spinnerLayer() const { return m_spinner; }
    QColor color() const { return m_spinner->color(); }
    void setColor(const QColor& color) { m_spinner->setColor(color); }
    void startAnimating() { m_spinner->startAnimating(); }
    void stopAnimating() { m_spinner->stopAnimating(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<VTLSpinnerLayer> m_spinner;
};

// Small drawn views: a background of two colours blended vertically with a faint grain, the header
// bar of sheets and panels built on it (a left-aligned one-line title, a dark bottom line), and a
// box whose separators are a hairline one device pixel thick.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QWidget>

class VTLVerticalGradientView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLVerticalGradientView(QWidget* parent = nullptr);

    QColor topColor() const { return m_topColor; }
    void setTopColor(const QColor& color);       // an invalid colour is ignored
    QColor bottomColor() const { return m_bottomColor; }
    void setBottomColor(const QColor& color);    // an invalid colour is ignored
    double splitPosition() const { return m_split; }
    void setSplitPosition(double split);

    // The gradient's stops for a split: (location of the top colour, location of the bottom one).
    static QPair<double, double> gradientLocations(double split);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawGradient(QPainter& painter);

private:
    QColor m_topColor = Qt::yellow;
    QColor m_bottomColor = Qt::red;
    double m_split = 0.5;
};

class VTLVerticalGradientHeaderView : public VTLVerticalGradientView
{
    Q_OBJECT
public:
    explicit VTLVerticalGradientHeaderView(QWidget* parent = nullptr);

    QString stringValue() const { return m_title; }
    void setStringValue(const QString& title);
    QFont titleFont() const { return m_font; }
    void setTitleFont(const QFont& font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);

    static QFont defaultFont();
    static QColor defaultTextColor() { return Qt::white; }
    static QColor defaultShadowColor() { return QColor::fromRgbF(0, 0, 0, 0.5); }
    // How often the view asked to be redrawn by a setter (same values do not).
    int redisplayCount() const { return m_redisplays; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redisplay();

    QString m_title;
    QFont m_font;
    QColor m_textColor;
    QColor m_shadowColor;
    int m_redisplays = 0;
};

// A frame whose horizontal and vertical lines (QFrame::HLine / VLine) are a light grey hairline
// one device pixel thick; other shapes draw as QFrame does.
class VTLGrayLineBoxView : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
    // The line drawn for bounds at a device pixel ratio (null for other shapes).
    static QRectF separatorRect(const QRectF& bounds, bool horizontal, double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
};

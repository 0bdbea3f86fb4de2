// The one drawn look of the inspector's controls: a rounded white bezel with a grey outline (lighter
// when disabled), an optional header at its left (an icon and a short separator), the content in
// the middle and an optional footer at its right (stepper, pop-up arrow). The geometry derives from
// the bezel; icons are named, and a name without an image draws "missing-icon".
//
// The controls built on it: VTLInspectorButton (pressed fill while held), VTLInspectorPopUpButton
// (shows the icon of its selected item, a chevron in its footer; a click on the header does
// nothing) and VTLInspectorSegmentedControl (segments with icons; optionally the selected segment
// can be clicked off, leaving no selection). The number field draws its header with the same base.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

class QPainter;

struct VTLInspectorCellColors
{
    static QColor fill() { return Qt::white; }
    static QColor disabledFill() { return QColor(246, 246, 246); }
    static QColor outline() { return QColor(160, 160, 164); }  // the toolkit's grey
    static QColor disabledOutline() { return QColor(214, 214, 214); }
    static QColor separator() { return QColor::fromRgbF(0.8, 0.8, 0.8); }
    static QColor selection() { return QColor::fromRgbF(0.21, 0.512, 0.975); }
    static QColor pressed() { return QColor::fromRgbF(0.8, 0.8, 0.8); }
};

// Rectangles of one cell, from its bezel.
struct VTLInspectorCellGeometry
{
    static constexpr double kHeaderWidth = 28;

    QRectF bezel;
    bool drawsHeader = true;
    bool drawsIcon = true;
    double footerWidth = 0;

    // The cell frame 1 point smaller in width and height, centred.
    static QRectF bezelFrameWithCellFrame(const QRectF& frame);
    static VTLInspectorCellGeometry forFrame(const QRectF& frame, bool drawsHeader, double footerWidth = 0);

    QRectF headerRect() const;
    QRectF headerIconRect() const;
    QRectF headerSeparatorRect() const;
    QRectF footerRect() const;
    QRectF textRect() const;
    QRectF interiorRect() const;
    QRectF selectionRect() const;
};

// Whether an icon of this name exists; the icon (the "missing-icon" one for an unknown or empty name).
bool VTLInspectorHasIconNamed(const QString& name);
void VTLInspectorDrawIcon(QPainter& painter, const QRectF& rect, const QString& name, bool inverted = false);

// Bezel (fill and outline) and, with a header, its icon and separator.
void VTLInspectorDrawCellBase(QPainter& painter, const VTLInspectorCellGeometry& geometry, bool enabled, const QString& iconName);

class VTLInspectorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VTLInspectorButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VTLInspectorPopUpButton : public QComboBox
{
    Q_OBJECT
public:
    static constexpr double kFooterWidth = 11;
    explicit VTLInspectorPopUpButton(QWidget* parent = nullptr);
    // The popup's own icon, shown while the selected item has none.
    void setIconName(const QString& name);
    QString iconName() const { return m_iconName; }
    // The icon shown now: the selected item's ("iconName" item data) when it has one.
    QString shownIconName() const;
    void setDrawsHeader(bool draws);
    static constexpr int kIconNameRole = Qt::UserRole + 7;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_iconName;
    bool m_drawsHeader = true;
};

class VTLInspectorSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    enum class TrackingMode { SelectOne, SelectAny, Momentary };
    static constexpr int kNotFound = -1;

    VTLInspectorSegmentedControl(int segments, QWidget* parent = nullptr);
    int segmentCount() const { return m_selected.size(); }
    void setIconName(int segment, const QString& name);
    void setTrackingMode(TrackingMode mode) { m_mode = mode; }
    void setCanSelectNoSegment(bool can) { m_canSelectNoSegment = can; }
    bool isSelected(int segment) const { return segment >= 0 && segment < m_selected.size() && m_selected[segment]; }
    void setSelected(int segment, bool selected);
    // A disabled segment ignores clicks (drawn as the disabled control is).
    void setSegmentEnabled(int segment, bool enabled);
    bool isSegmentEnabled(int segment) const { return segment >= 0 && segment < m_enabled.size() && m_enabled[segment]; }
    // The first selected segment (kNotFound: none).
    int selectedIndex() const;
    int pressedSegment() const { return m_pressed; }
    // The segment under a point of the widget (kNotFound: none).
    int segmentAt(const QPointF& point) const;
    QRectF segmentRect(int segment) const;
    QSize sizeHint() const override { return {40 * segmentCount(), 24}; }

signals:
    // A click released over the segment it began on: the segment and the resulting selected index.
    void segmentClicked(int segment, int selectedIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF bezel() const;
    QVector<bool> m_selected;
    QVector<QString> m_iconNames;
    QVector<bool> m_enabled;
    TrackingMode m_mode = TrackingMode::SelectOne;
    bool m_canSelectNoSegment = false;
    int m_tracked = kNotFound;
    int m_pressed = kNotFound;
};

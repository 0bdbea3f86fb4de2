// A flat row of filter segments where several may be on at once, plus one "all" segment that
// stands for all of them: it lights up by itself when every filter or none is on, switching it on
// remembers the individual choice and switching it off brings that choice back; a double click
// on a filter shows that filter alone. The cell holds the rules and draws; the control lays the
// segments out and turns clicks into setSelected calls.
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

class VTLFilterSegmentedCell
{
public:
    VTLFilterSegmentedCell();

    void setLabels(const QStringList& labels); // recomputes the widths
    int segmentCount() const { return int(m_segments.size()); }
    QString labelForSegment(int segment) const;

    quint64 allSegmentIndex() const { return m_allSegmentIndex; }
    void setAllSegmentIndex(quint64 index) { m_allSegmentIndex = index; }

    bool isSelectedForSegment(int segment) const;
    // The selection rules; `doubleClick` is whether the event that asked is a double click.
    void setSelected(bool on, int segment, bool doubleClick = false);
    std::vector<int> selectedSegments() const;
    // The filters remembered when the all segment was last switched on (nullopt: none).
    const std::optional<std::vector<int>>& prevSelectedIndices() const { return m_prevSelectedIndices; }

    // Label width + 26 per segment, as last computed.
    const std::vector<double>& segmentWidths() const { return m_segmentWidths; }
    void updateSegmentWidths();

    static QFont labelFont(); // bold system font of size 11
    static QColor labelColor();
    static QColor selectedColor();

    void drawSegment(QPainter& painter, int segment, const QRectF& frame) const;

private:
    struct Segment
    {
        QString label;
        bool selected = false;
    };
    // The plain setter: no rules.
    void baseSetSelected(bool on, int segment);

    std::vector<Segment> m_segments;
    quint64 m_allSegmentIndex = 0;
    std::optional<std::vector<int>> m_prevSelectedIndices;
    std::vector<double> m_segmentWidths;
};

class VTLFilterSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit VTLFilterSegmentedControl(QWidget* parent = nullptr);

    VTLFilterSegmentedCell& cell() { return m_cell; }
    const VTLFilterSegmentedCell& cell() const { return m_cell; }
    void setLabels(const QStringList& labels);

    QSize sizeHint() const override; // the sum of the segment widths by the current height
    // Segment frames from left to right inside `rect`.
    QRectF segmentFrame(int segment, const QRectF& rect) const;
    int segmentAtPoint(const QPointF& point) const;

signals:
    // After a click changed the selection.
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void clickSegment(int segment, bool doubleClick);

    VTLFilterSegmentedCell m_cell;
};

// A segmented row whose segment images are template images: drawn as masks in the text colour
// of the segment's state.
class VTLTemplateImageSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit VTLTemplateImageSegmentedControl(QWidget* parent = nullptr);
    // Stores each image as a template (its alpha, tinted when drawn).
    void setImages(const std::vector<QIcon>& images);
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);
    static QImage templateImage(const QImage& image, const QColor& tint);
    QSize sizeHint() const override;

signals:
    void selectedSegmentChanged(int segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<QIcon> m_images;
    int m_selected = -1;
};

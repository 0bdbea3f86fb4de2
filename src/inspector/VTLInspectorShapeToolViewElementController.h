// The shape box's tool controls in the inspector: the shape-type popup (ellipse, rectangle,
// polygon, star, heart; the tag is the type), a preview of the one selected shape box drawn from
// its SVG form, and the settings of the chosen type only (polygon, star or heart). The controls are
// bound like any element; the controller observes the keys that change the shape's look.
//
// Redrawing is debounced: a burst of changes (a slider dragged) draws once, 0.25 s after the last
// change; the first picture after the preview was empty is drawn at once. One selected shape box
// shows its picture, several fade it out, none removes it. One per inspector pane; main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

class QComboBox;
class QWidget;
class VTLInspectorManager;
class VTLKeyValueObservation;
class VTLSimpleCAImageView;

class VTLInspectorShapeToolViewElementController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPreviewUpdateDelayMilliseconds = 250;
    static constexpr double kPreviewFadeSeconds = 0.25;
    static constexpr double kPreviewInset = 17;
    static constexpr double kMaximumPictureSide = 1024;

    explicit VTLInspectorShapeToolViewElementController(const std::shared_ptr<VTLInspectorManager>& manager,
                                                        QObject* parent = nullptr);
    ~VTLInspectorShapeToolViewElementController() override;

    void setShapePreviewView(VTLSimpleCAImageView* preview);
    // The "viewElementShape" element: its "shapesPopupButton" and "subElementHost".
    void setView(QWidget* view);
    void setup();

    static QStringList observedKeyPaths();
    VTLSimpleCAImageView* shapePreviewView() const;
    QStringList shownSubElements() const;
    // The debounce timer (tests drive it); the number of pictures drawn.
    QTimer* updateTimer() { return &m_updateTimer; }
    int previewUpdates() const { return m_previewUpdates; }
    // Draws the preview now.
    void updatePreviewImage();

private:
    void keyChanged(const QString& key);
    void showSettingsOfCurrentType();
    void schedulePreviewUpdate();

    std::weak_ptr<VTLInspectorManager> m_manager;
    QPointer<VTLSimpleCAImageView> m_preview;
    QPointer<QComboBox> m_popup;
    QPointer<QWidget> m_host;
    QTimer m_updateTimer;
    int m_previewUpdates = 0;
    std::vector<std::unique_ptr<VTLKeyValueObservation>> m_observations;
};

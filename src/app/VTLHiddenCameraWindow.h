// The hidden camera window: the live camera picture, mirrored like a looking glass, with the
// application's logo laid over the eyes of every face found (turned with the line between the
// eyes) and, when `showFace` is set, markers at the eyes and the mouth. Faces are found by
// OpenCV's cascade detectors on a worker; frames reach the window asynchronously and are dropped
// while the previous one is still being looked at, so neither the camera nor the main thread ever
// waits for the other. Without a camera the window says so.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

// Where frames come from: a camera, or pictures given by tests.
class VTLCameraFrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasDevice() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    // Any thread; receivers queue to their own.
    void frameAvailable(const QImage& frame);
};

// The system's default camera through Qt Multimedia (none when there is no video input).
std::unique_ptr<VTLCameraFrameSource> VTLCameraFrameSourceCreateDefault();

// One face of a frame, in the frame's pixel coordinates (y down, not mirrored).
struct VTLCameraFace
{
    int trackingID = 0;
    QRectF bounds;
    bool hasLeftEye = false, hasRightEye = false, hasMouth = false;
    QPointF leftEye, rightEye, mouth; // left: the eye with the smaller x in the picture
};

// Finds faces with eyes and mouths and keeps a face's identifier while it moves between frames.
class VTLCameraFaceDetector
{
public:
    VTLCameraFaceDetector();
    ~VTLCameraFaceDetector();
    bool isLoaded() const;
    std::vector<VTLCameraFace> detect(const QImage& frame);

private:
    struct Cascades;
    std::unique_ptr<Cascades> m_cascades;
    std::vector<VTLCameraFace> m_previous;
    int m_nextID = 1;
};

// One overlay item of a face: a marker or the glasses.
struct VTLCameraOverlayItem
{
    enum Kind { LeftEye, RightEye, Mouth, Glasses };
    Kind kind = LeftEye;
    QRectF frame;          // markers: the frame; glasses: the bounds centred on `position`
    QPointF position;
    double rotation = 0;   // radians
    double opacity = 0.5;
};

class VTLCameraView;

class VTLQuillmereManWindowController : public QObject
{
    Q_OBJECT
public:
    // Takes the default camera unless a source is given.
    explicit VTLQuillmereManWindowController(std::unique_ptr<VTLCameraFrameSource> source = nullptr,
                                             QObject* parent = nullptr);
    ~VTLQuillmereManWindowController() override;

    QWidget* window() const;
    void showWindow();
    bool showFace() const { return m_showFace; }
    void setShowFace(bool show) { m_showFace = show; }
    bool hasCamera() const;

    // The overlay items by name ("leftEye-<id>", "rightEye-<id>", "mouth-<id>", "glasses-<id>").
    const QHash<QString, VTLCameraOverlayItem>& itemLayer() const { return m_items; }
    // Applies one frame's faces to the items (main thread); faces no longer seen lose theirs.
    void applyFaces(const std::vector<VTLCameraFace>& faces);
    int framesShown() const { return m_framesShown; }
    int framesDropped() const { return m_framesDropped; }

    // The glasses' angle for two eye positions: the eye line's angle plus 80 degrees.
    static double glassesRotation(const QPointF& leftEye, const QPointF& rightEye);

signals:
    // After a frame and its faces were shown.
    void frameShown();

private:
    void frameArrived(const QImage& frame);
    void stopCapture();

    std::unique_ptr<VTLCameraFrameSource> m_source;
    QPointer<VTLCameraView> m_view;
    QHash<QString, VTLCameraOverlayItem> m_items;
    bool m_showFace = false;
    // Shared with the worker, which may still run after the window closed.
    struct Pipeline;
    std::shared_ptr<Pipeline> m_pipeline;
    int m_framesShown = 0;
    int m_framesDropped = 0;
};

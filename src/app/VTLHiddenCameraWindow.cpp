/*
 * Shows the camera picture with overlays laid on the faces found in it. A frame source emits
 * images, possibly from a camera thread; the controller takes them on its own thread, hands one at
 * a time to a single worker running the detector, and gets the result back on the main thread.
 * There the overlay items are updated first and the picture is set after them, so both are painted
 * together. A pipeline object held by shared pointer carries the busy and closed flags between the
 * threads and keeps the detector alive while a job runs. Closing the window sets the closed flag,
 * which discards late results.
 */
#include "app/VTLHiddenCameraWindow.h"

#include "foundation/VTLResources.h"

#include <QAbstractVideoSurface>
#include <QCamera>
#include <QCameraInfo>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThreadPool>
#include <QVideoSurfaceFormat>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// The directory macro is joined to the slash at compile time, so it must expand to a string
// literal.
QString vtlCascadePath(const char* name)
{
    return QStringLiteral(VTL_OPENCV_CASCADES_DIR "/") + QLatin1String(name);
}

// Frames of a QCamera, converted to images on whatever thread the camera delivers them.
class VTLCameraVideoSurface : public QAbstractVideoSurface
{
public:
    explicit VTLCameraVideoSurface(VTLCameraFrameSource* source)
        : m_source(source)
    {
    }
    // Only frames in ordinary memory are accepted, because present() maps them and reads their
    // pixels directly. Other handle types get an empty list.
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB24,
                QVideoFrame::Format_YUYV, QVideoFrame::Format_YUV420P, QVideoFrame::Format_NV12};
    }
    bool present(const QVideoFrame& frame) override
    {
        // Mapping needs a non-const frame. The copy shares the buffer of the original, so no
        // pixels are duplicated here.
        QVideoFrame copy(frame);
        if (!copy.map(QAbstractVideoBuffer::ReadOnly))
            return false;
        // RGB layouts have a matching QImage format and are wrapped directly. That wrapper only
        // points into the mapped buffer, so it is deep copied before unmap() makes the memory
        // invalid.
        const QImage::Format format = QVideoFrame::imageFormatFromPixelFormat(copy.pixelFormat());
        QImage image;
        if (format != QImage::Format_Invalid)
            image = QImage(copy.bits(), copy.width(), copy.height(), copy.bytesPerLine(), format).copy();
        else
            image = copy.image(); // converts the YUV layouts
        copy.unmap();
        if (!image.isNull())
            emit m_source->frameAvailable(image);
        // A frame that could not be converted is skipped but still reported as presented; only a
        // failed mapping returns false.
        return true;
    }

private:
    // Not owned: the source owns this surface and passes itself in.
    VTLCameraFrameSource* m_source;
};

class VTLQtCameraFrameSource : public VTLCameraFrameSource
{
public:
    // Without a default camera both members stay null, hasDevice() returns false, and start() and
    // stop() do nothing.
    VTLQtCameraFrameSource()
    {
        const QCameraInfo info = QCameraInfo::defaultCamera();
        if (info.isNull())
            return;
        m_camera = std::make_unique<QCamera>(info);
        m_surface = std::make_unique<VTLCameraVideoSurface>(this);
        m_camera->setViewfinder(m_surface.get());
    }
    // Stopping here comes before the members are destroyed, while the surface that receives the
    // frames still exists.
    ~VTLQtCameraFrameSource() override { stop(); }
    bool hasDevice() const override { return m_camera != nullptr; }
    void start() override
    {
        if (m_camera)
            m_camera->start();
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }

private:
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<VTLCameraVideoSurface> m_surface;
};

} // namespace

std::unique_ptr<VTLCameraFrameSource> VTLCameraFrameSourceCreateDefault()
{
    return std::make_unique<VTLQtCameraFrameSource>();
}

// Defined here so that the header needs no OpenCV includes.
struct VTLCameraFaceDetector::Cascades
{
    cv::CascadeClassifier face, eye, mouth;
};

VTLCameraFaceDetector::VTLCameraFaceDetector()
    : m_cascades(std::make_unique<Cascades>())
{
    m_cascades->face.load(vtlCascadePath("haarcascade_frontalface_default.xml").toStdString());
    m_cascades->eye.load(vtlCascadePath("haarcascade_eye.xml").toStdString());
    m_cascades->mouth.load(vtlCascadePath("haarcascade_smile.xml").toStdString());
}

// Has to be defined where Cascades is a complete type, because the unique_ptr deletes it.
VTLCameraFaceDetector::~VTLCameraFaceDetector() = default;

// The mouth cascade is not required: without it detect() still finds faces and eyes and leaves
// hasMouth false.
bool VTLCameraFaceDetector::isLoaded() const
{
    return !m_cascades->face.empty() && !m_cascades->eye.empty();
}

// Works on a grey, contrast-equalised copy of the frame, then searches for eyes and mouth inside
// each face found. Finally it matches the faces against those of the previous call, so frames must
// be passed in order. A null frame or missing cascades give an empty result and leave the
// remembered faces untouched.
std::vector<VTLCameraFace> VTLCameraFaceDetector::detect(const QImage& frame)
{
    std::vector<VTLCameraFace> faces;
    if (frame.isNull() || !isLoaded())
        return faces;
    // Looked at in at most 640 pixels across; positions are given in the frame's pixels.
    const double scale = frame.width() > 640 ? 640.0 / frame.width() : 1.0;
    QImage gray = frame.convertToFormat(QImage::Format_Grayscale8);
    if (scale < 1.0)
        gray = gray.scaledToWidth(640, Qt::SmoothTransformation);
    // The matrix borrows the pixels of `gray` without copying, so `gray` must outlive it. The row
    // stride is passed because QImage pads its rows. The equalised result goes to a separate
    // matrix and `gray` stays unchanged.
    cv::Mat mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()), size_t(gray.bytesPerLine()));
    cv::Mat equalised;
    cv::equalizeHist(mat, equalised);
    std::vector<cv::Rect> found;
    // The smallest face is 48 pixels in the reduced picture. For a frame 1280 pixels wide, looked
    // at in half size, that is 96 pixels of the frame.
    m_cascades->face.detectMultiScale(equalised, found, 1.1, 5, 0, cv::Size(48, 48));
    for (const cv::Rect& f : found) {
        VTLCameraFace face;
        face.bounds = QRectF(f.x, f.y, f.width, f.height);
        // Eyes in the upper half of the face, the mouth in its lower third.
        std::vector<cv::Rect> eyes;
        const cv::Rect upper(f.x, f.y, f.width, f.height / 2);
        m_cascades->eye.detectMultiScale(equalised(upper), eyes, 1.05, 3, 0, cv::Size(f.width / 10, f.width / 10));
        // The two largest hits are taken as the eyes and smaller ones are dropped. They are then
        // sorted by x, because left means the smaller x in the picture.
        std::sort(eyes.begin(), eyes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
        if (eyes.size() > 2)
            eyes.resize(2);
        std::sort(eyes.begin(), eyes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
        // Hits are relative to the searched region, so its origin is added. With the region at x
        // 100, a hit at x 20 that is 30 wide has its centre at 135.
        auto centreOf = [&upper](const cv::Rect& r) {
            return QPointF(upper.x + r.x + r.width / 2.0, upper.y + r.y + r.height / 2.0);
        };
        if (eyes.size() == 2) {
            face.hasLeftEye = face.hasRightEye = true;
            face.leftEye = centreOf(eyes[0]);
            face.rightEye = centreOf(eyes[1]);
        } else if (eyes.size() == 1) {
            // One eye: the side of the face it lies on tells which.
            const QPointF eye = centreOf(eyes[0]);
            if (eye.x() < f.x + f.width / 2.0) {
                face.hasLeftEye = true;
                face.leftEye = eye;
            } else {
                face.hasRightEye = true;
                face.rightEye = eye;
            }
        }
        if (!m_cascades->mouth.empty()) {
            // Integer division rounds down, so the region never reaches below the face: for a
            // height of 100 it starts at 66 and is 33 high, ending at 99.
            const cv::Rect lower(f.x, f.y + f.height * 2 / 3, f.width, f.height / 3);
            std::vector<cv::Rect> mouths;
            // Twelve agreeing neighbours are asked for, against five for faces and three for eyes,
            // so weak mouth hits are rejected more strictly.
            m_cascades->mouth.detectMultiScale(equalised(lower), mouths, 1.1, 12, 0, cv::Size(f.width / 5, f.height / 12));
            if (!mouths.empty()) {
                const cv::Rect& m = *std::max_element(mouths.begin(), mouths.end(),
                                                      [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
                face.hasMouth = true;
                face.mouth = QPointF(lower.x + m.x + m.width / 2.0, lower.y + m.y + m.height / 2.0);
            }
        }
        // Converts back to frame pixels: a frame 1280 wide has scale 0.5, so positions are
        // doubled. Points that were not found are (0, 0) and stay so; the has flags tell them
        // apart.
        if (scale < 1.0) {
            const double back = 1.0 / scale;
            face.bounds = QRectF(face.bounds.topLeft() * back, face.bounds.size() * back);
            face.leftEye *= back;
            face.rightEye *= back;
            face.mouth *= back;
        }
        faces.push_back(face);
    }
    // A face keeps the identifier of the nearest face of the previous frame within half its width.
    std::vector<bool> taken(m_previous.size(), false);
    for (VTLCameraFace& face : faces) {
        // The search radius starts at half the face's width and shrinks to each closer match. A
        // face 200 wide accepts a previous centre up to 100 pixels away.
        double best = face.bounds.width() / 2;
        int match = -1;
        for (size_t i = 0; i < m_previous.size(); ++i) {
            const QPointF d = m_previous[i].bounds.center() - face.bounds.center();
            const double distance = std::hypot(d.x(), d.y());
            // A previous face can be matched once, so two faces of one frame never share an
            // identifier. Faces found earlier choose first.
            if (!taken[i] && distance <= best) {
                best = distance;
                match = int(i);
            }
        }
        if (match >= 0) {
            taken[size_t(match)] = true;
            face.trackingID = m_previous[size_t(match)].trackingID;
        } else {
            face.trackingID = m_nextID++;
        }
    }
    // Only the latest frame is remembered: a face missed in one frame comes back with a new
    // identifier.
    m_previous = faces;
    return faces;
}

// Draws the mirrored frame and the overlay items; the window closing stops the capture.
class VTLCameraView : public QWidget
{
public:
    VTLCameraView(VTLQuillmereManWindowController* controller, bool hasCamera)
        : m_controller(controller)
        , m_hasCamera(hasCamera)
    {
        // Closing only hides the view. The controller keeps it for the next showWindow() and
        // deletes it in its destructor.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(VTLLocalizedString(QStringLiteral("HiddenCameraWindowTitle"), QStringLiteral("AppLocalizable")));
        m_logo = QImage(VTLResourcePath(QStringLiteral("images/quillmere_api_logo_128x128.png")));
    }
    void setFrame(const QImage& frame)
    {
        m_frame = frame;
        update();
    }
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!m_hasCamera || m_frame.isNull()) {
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter,
                             m_hasCamera ? VTLLocalizedString(QStringLiteral("HiddenCameraWaiting"), QStringLiteral("AppLocalizable"))
                                         : VTLLocalizedString(QStringLiteral("HiddenCameraNoCamera"), QStringLiteral("AppLocalizable")));
            return;
        }
        // Aspect fill, mirrored left to right; the items are drawn in the frame's coordinates.
        const QSizeF frameSize(m_frame.size());
        const double k = std::max(width() / frameSize.width(), height() / frameSize.height());
        // Moves the frame's centre to the window's centre, and the negative x factor mirrors it. A
        // 640x480 frame in a 1280x720 window gets k = max(2, 1.5) = 2; its x 0 lands at 1280, the
        // right edge, and 240 pixels of height are cut off.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(-k, k);
        painter.translate(-frameSize.width() / 2, -frameSize.height() / 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QPointF(0, 0), m_frame);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const VTLCameraOverlayItem& item : m_controller->itemLayer()) {
            painter.save();
            painter.setOpacity(item.opacity);
            if (item.kind == VTLCameraOverlayItem::Glasses) {
                // The item's centre becomes the origin, so the logo turns about the point between
                // the eyes. Only the size of `frame` is used here, and rotate() takes degrees.
                painter.translate(item.position);
                painter.rotate(item.rotation * 180 / M_PI);
                painter.drawImage(QRectF(-item.frame.width() / 2, -item.frame.height() / 2, item.frame.width(),
                                         item.frame.height()),
                                  m_logo);
            } else {
                // Indexed by the kind, so the order must follow LeftEye, RightEye, Mouth in the
                // enum. Glasses would be out of range and are handled by the other branch.
                const QColor colors[] = {Qt::red, Qt::blue, Qt::green};
                painter.fillRect(item.frame, colors[item.kind]);
            }
            painter.restore();
        }
    }

private:
    VTLQuillmereManWindowController* m_controller;
    bool m_hasCamera;
    QImage m_frame;
    QImage m_logo;
};

// `busy` is set when a frame is handed to the worker and cleared on the main thread once its
// result is back. `closed` makes both new frames and late results be ignored.
struct VTLQuillmereManWindowController::Pipeline
{
    std::mutex detectorMutex;
    VTLCameraFaceDetector detector;
    std::atomic<bool> busy{false};
    std::atomic<bool> closed{false};
    QThreadPool pool;
};

VTLQuillmereManWindowController::VTLQuillmereManWindowController(std::unique_ptr<VTLCameraFrameSource> source,
                                                                 QObject* parent)
    : QObject(parent)
    , m_source(source ? std::move(source) : VTLCameraFrameSourceCreateDefault())
    , m_pipeline(std::make_shared<Pipeline>())
{
    // One thread keeps the frames in order, which the detector's tracking from frame to frame
    // depends on.
    m_pipeline->pool.setMaxThreadCount(1);
    auto* view = new VTLCameraView(this, m_source->hasDevice());
    view->resize(1280, 720);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        view->move(screen->availableGeometry().center() - view->rect().center());
    view->onClose = [this] { stopCapture(); };
    m_view = view;
    // Queued, because the signal may come from a camera thread while the counters, items and view
    // belong to this object's thread.
    connect(m_source.get(), &VTLCameraFrameSource::frameAvailable, this, &VTLQuillmereManWindowController::frameArrived,
            Qt::QueuedConnection);
}

VTLQuillmereManWindowController::~VTLQuillmereManWindowController()
{
    stopCapture();
    delete m_view.data();
}

QWidget* VTLQuillmereManWindowController::window() const
{
    return m_view;
}

bool VTLQuillmereManWindowController::hasCamera() const
{
    return m_source && m_source->hasDevice();
}

void VTLQuillmereManWindowController::showWindow()
{
    if (!m_view)
        return;
    // Cleared before the source starts, or the first frames would be refused after an earlier
    // close.
    m_pipeline->closed = false;
    m_view->show();
    m_view->raise();
    if (m_source->hasDevice())
        m_source->start();
}

void VTLQuillmereManWindowController::stopCapture()
{
    // Never waits: a frame being looked at on the worker is thrown away when it comes back.
    m_pipeline->closed = true;
    if (m_source)
        m_source->stop();
}

void VTLQuillmereManWindowController::frameArrived(const QImage& frame)
{
    if (m_pipeline->closed)
        return;
    // exchange() tests and sets in one step. If a frame was already being looked at, this one is
    // counted as dropped and not queued, so no backlog builds up.
    if (m_pipeline->busy.exchange(true)) {
        ++m_framesDropped;
        return;
    }
    // The job holds the pipeline strongly but the controller weakly, so a running job does not
    // keep a destroyed controller in use.
    std::shared_ptr<Pipeline> pipeline = m_pipeline;
    QPointer<VTLQuillmereManWindowController> weakSelf(this);
    pipeline->pool.start([pipeline, weakSelf, frame] {
        std::vector<VTLCameraFace> faces;
        {
            std::lock_guard lock(pipeline->detectorMutex);
            faces = pipeline->detector.detect(frame);
        }
        // Posted to the application object and not to the controller, which may be gone by then.
        // The weak pointer is tested on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [pipeline, weakSelf, frame, faces] {
                // Cleared before the early return. Otherwise a window closed during detection and
                // shown again would drop every later frame.
                pipeline->busy = false;
                if (!weakSelf || pipeline->closed)
                    return;
                weakSelf->applyFaces(faces);
                if (weakSelf->m_view)
                    static_cast<VTLCameraView*>(weakSelf->m_view.data())->setFrame(frame);
                ++weakSelf->m_framesShown;
                emit weakSelf->frameShown();
            },
            Qt::QueuedConnection);
    });
}

// Level eyes give 0 + 80 = 80 degrees, about 1.396 radians. A right eye 60 to the right and 60
// lower gives 45 + 80 = 125 degrees, since y grows downwards.
double VTLQuillmereManWindowController::glassesRotation(const QPointF& leftEye, const QPointF& rightEye)
{
    const float angle = std::atan2(float(rightEye.y() - leftEye.y()), float(rightEye.x() - leftEye.x()));
    return double(angle) + 80.0 * M_PI / 180.0;
}

void VTLQuillmereManWindowController::applyFaces(const std::vector<VTLCameraFace>& faces)
{
    QSet<int> seen;
    for (const VTLCameraFace& face : faces) {
        const int id = face.trackingID;
        seen.insert(id);
        auto marker = [&](const char* prefix, VTLCameraOverlayItem::Kind kind, const QRectF& frame) {
            // Creates the item on first sight and reuses it afterwards, as the name holds the
            // face's identifier.
            VTLCameraOverlayItem& item = m_items[QString::fromLatin1(prefix) + QString::number(id)];
            item.kind = kind;
            item.frame = frame;
            item.position = frame.center();
            item.opacity = 0.5;
        };
        if (m_showFace) {
            if (face.hasLeftEye)
                marker("leftEye-", VTLCameraOverlayItem::LeftEye, QRectF(face.leftEye - QPointF(5, 5), QSizeF(10, 10)));
            if (face.hasRightEye)
                marker("rightEye-", VTLCameraOverlayItem::RightEye, QRectF(face.rightEye - QPointF(5, 5), QSizeF(10, 10)));
            if (face.hasMouth)
                marker("mouth-", VTLCameraOverlayItem::Mouth, QRectF(face.mouth - QPointF(20, 10), QSizeF(40, 20)));
        }
        // Needs both eyes. When one is missing, glasses already laid on this face stay where the
        // last frame with both eyes put them.
        if (face.hasLeftEye && face.hasRightEye) {
            VTLCameraOverlayItem& glasses = m_items[QStringLiteral("glasses-") + QString::number(id)];
            glasses.kind = VTLCameraOverlayItem::Glasses;
            glasses.opacity = 0.9;
            glasses.frame = QRectF(QPointF(0, 0), face.bounds.size());
            glasses.position = (face.leftEye + face.rightEye) / 2;
            glasses.rotation = glassesRotation(face.leftEye, face.rightEye);
        }
    }
    // Items of faces no longer seen go in the same frame.
    for (auto it = m_items.begin(); it != m_items.end();) {
        // The identifier follows the last hyphen, so "glasses-12" gives 12. New item names must
        // keep this form to be removed with their face.
        const QString& name = it.key();
        bool ok = false;
        const int id = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).toInt(&ok);
        if (ok && !seen.contains(id))
            it = m_items.erase(it);
        else
            ++it;
    }
    if (m_view)
        m_view->update();
}

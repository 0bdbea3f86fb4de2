#include "web/VTLWebMemoryResources.h"

#include "web/VTLWebResourceScript.h"

#include <QHash>
#include <QMutex>
#include <QPixmap>
#include <QUuid>
#include <QWebElement>
#include <QWebFrame>

const QString kVTLWebMemoryResourceScheme = QStringLiteral("vantolo-memory");

namespace {

QMutex& memoryResourcesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, QImage>& memoryResources()
{
    static QHash<QString, QImage> resources;
    return resources;
}

// Hands one picture to the page's script for the moment of one evaluation: the engine's bridge
// turns a returned pixmap into an object that puts itself into an image element as it is.
class VTLWebMemoryPictureChannel : public QObject
{
    Q_OBJECT
public:
    explicit VTLWebMemoryPictureChannel(const QImage& picture)
        // Shares the picture's pixels: no copy, no conversion.
        : m_pixmap(QPixmap::fromImage(QImage(picture), Qt::NoFormatConversion))
    {
    }
    Q_INVOKABLE QPixmap picture() const { return m_pixmap; }

private:
    QPixmap m_pixmap;
};

}  // namespace

QUrl VTLWebMemoryResourceAdd(const QImage& picture)
{
    // The form the engine paints without converting it.
    QImage held = picture.format() == QImage::Format_ARGB32_Premultiplied ? picture
                                                                            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QMutexLocker lock(&memoryResourcesMutex());
    memoryResources().insert(name, std::move(held));
    return QUrl(kVTLWebMemoryResourceScheme + QLatin1Char(':') + name);
}

void VTLWebMemoryResourceRemove(const QUrl& url)
{
    if (url.scheme() != kVTLWebMemoryResourceScheme)
        return;
    // The pixels are freed outside the lock.
    QImage removed;
    QMutexLocker lock(&memoryResourcesMutex());
    removed = memoryResources().take(url.path());
}

bool VTLWebMemoryResourceFind(const QUrl& url, QImage* picture)
{
    if (url.scheme() != kVTLWebMemoryResourceScheme)
        return false;
    QMutexLocker lock(&memoryResourcesMutex());
    const auto it = memoryResources().constFind(url.path());
    if (it == memoryResources().constEnd())
        return false;
    *picture = *it;
    return true;
}

void VTLWebMemoryResourceShowInFrame(QWebFrame* frame, const QUrl& url)
{
    QImage picture;
    if (!frame || url.hasQuery() || url.hasFragment() || !VTLWebMemoryResourceFind(url, &picture))
        return;
    // The name is one of ours (it was found), so the source needs no quoting.
    const QString source = kVTLWebMemoryResourceScheme + QLatin1Char(':') + url.path();
    const QWebElementCollection images = frame->findAllElements(QStringLiteral("img[src=\"%1\"]").arg(source));
    if (images.count() == 0)
        return;
    // Under a name no page can have prepared a trap for, and gone from the window before the
    // evaluation ends; the channel itself goes with this function.
    VTLWebMemoryPictureChannel channel(picture);
    const QString name = VTLWebUnguessableName(QStringLiteral("__vtlMemoryPicture"));
    frame->addToJavaScriptWindowObject(name, &channel);
    for (QWebElement image : images)
        image.evaluateJavaScript(QStringLiteral("(function(e){var c=window['%1'];if(c)c.picture().assignToHTMLImageElement(e);})(this)").arg(name));
    frame->evaluateJavaScript(QStringLiteral("delete window['%1'];").arg(name));
}

#include "VTLWebMemoryResources.moc"

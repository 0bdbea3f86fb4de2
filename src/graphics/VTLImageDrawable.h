// VTLDrawableImage: the desktop-style image of the user interface and of the document formats
// that are drawn rather than decoded. It has a size in points and one of these representations:
// - a bitmap (a QImage, size = its pixel size unless set otherwise),
// - a PDF document (first page, drawn with Poppler at the resolution each drawing needs),
// - a PostScript or EPS document (rendered by Ghostscript at the resolution each drawing needs),
// - a drawing handler, run whenever the image is drawn, so the image follows its sources lazily.
// Values share their representation; they may be used on any thread (a handler only where its
// sources may be used).
#pragma once

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QUrl>
#include <functional>
#include <memory>

class VTLDrawableImage
{
public:
    // Draws the image into `destination` of the painter; answers success.
    using DrawingHandler = std::function<bool(QPainter& painter, const QRectF& destination)>;

    VTLDrawableImage() = default;
    static VTLDrawableImage imageWithImage(const QImage& image);
    // PDF, EPS and PostScript files become documents, other files bitmaps (as stored); null when
    // nothing reads the file.
    static VTLDrawableImage imageWithContentsOfURL(const QUrl& url);
    static VTLDrawableImage imageWithSize(const QSizeF& size, DrawingHandler handler);

    bool isNull() const { return !d; }
    // Whether both values share one representation (the same image).
    bool operator==(const VTLDrawableImage& other) const { return d == other.d; }
    // Size in points; the zero size for a null image.
    QSizeF size() const;
    void setSize(const QSizeF& size);
    // Whether the representation is a PDF or PostScript document.
    bool isMultiRepresentation() const;
    bool isPDF() const;
    // The pixel size of the representation drawn at scale 1 (documents: their size in points).
    QSize pixelSizeOfRepresentation1x() const;
    // The bitmap of a bitmap image; null otherwise.
    QImage bitmap() const;

    // Draws the part `source` (in the image's point coordinates, origin top left; empty = all)
    // into `destination` with the given opacity and composition.
    void draw(QPainter& painter, const QRectF& destination, const QRectF& source = QRectF(), qreal fraction = 1.0,
              QPainter::CompositionMode op = QPainter::CompositionMode_SourceOver) const;
    // The image rendered at its size (scale 1) as premultiplied ARGB; cached with the image.
    QImage CGImage() const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};

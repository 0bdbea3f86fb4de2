// Scaling, viewport extraction and crops, dispatched to a back end by the user default
// "imageProcessingMethod", read on every call: 1 the Core Image back end; 0 the IPP back end with
// the vImage back end as fallback; any other value gives no image.
//
// A standardised viewport is a rectangle in unit coordinates of an image ((0, 0, 1, 1) is all of
// it). The extraction functions take it with a lower-left origin (y grows upwards); the quick
// extraction takes it with an upper-left origin.
#pragma once

#include "graphics/VTLImageDrawable.h"

#include <QImage>
#include <QRectF>
#include <QUrl>

// The current "imageProcessingMethod" as an unsigned integer.
unsigned VTLImageProcessingMethod();

// The image at (ceil(width), ceil(height)), or null; sharpening is not used (pass 0).
QImage VTLImageScaleAndSharpen(const QImage& image, double width, double height, double sharpening);
// The viewport's contents at frame size x scale (rounded as the back end does), or null. frame is
// the rectangle (points) the image fills, visibleRect the wanted part of it, same coordinates.
QImage VTLImageExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                              const QRectF& viewport, const QRectF& frame,
                                                              const QRectF& visibleRect);
// The same for a PDF or PostScript drawable image, drawn at the output resolution.
QImage VTLImageExtractContentsOfStandardizedViewportFromMultiRepresentationImage(const VTLDrawableImage& image,
                                                                                 double scale, const QRectF& viewport,
                                                                                 const QRectF& frame,
                                                                                 const QRectF& visibleRect);
// A crop without scaling (viewport with upper-left origin); null for null.
QImage VTLImageQuickExtractContentsOfStandardizedViewportFromImage(const QImage& image, const QRectF& viewport);
// The centred square of the image (side = the shorter side); null for null.
QImage VTLImageExtractSquareImageFromImage(const QImage& image);

// One image file serving several viewport extractions (an exported image at each of its scales):
// decoded once, and a JPEG reduced while it is decoded (the codec's DCT scaling by 1/2, 1/4 or
// 1/8) as far as every extraction still only shrinks. While planning, extract() only notes what
// each extraction needs and gives null; afterwards every extraction is made from one decoding at
// the planned reduction, so an extraction's pixels depend on the plan (reduction()), not on which
// extractions came before it. Unplanned, each extraction reduces as far as it allows and decodes
// anew when it needs more pixels than the kept decoding has.
// Not thread-safe: one source per thread.
class VTLImageExtractionSource
{
public:
    explicit VTLImageExtractionSource(const QUrl& url);
    QUrl url() const { return m_url; }

    void setPlanning(bool planning) { m_planning = planning; }
    bool isPlanning() const { return m_planning; }
    // The planned reduction (8, 4, 2 or 1); 0 before anything was planned.
    int reduction() const { return m_planned; }

    // As VTLImageExtractContentsOfStandardizedViewportFromImage over the file's decoded pixels;
    // null when the file cannot be decoded (a truncated JPEG included), and while planning.
    QImage extract(double scale, const QRectF& viewport, const QRectF& frame, const QRectF& visibleRect);
    // How many times the file was decoded (for tests).
    int decodingCount() const { return m_decodings; }
    // The reduction an extraction allows for a picture stored at `stored` pixels: 8, 4, 2 or 1.
    static int reductionForExtraction(const QSize& stored, double scale, const QRectF& viewport, const QRectF& frame,
                                      const QRectF& visibleRect);

private:
    QUrl m_url;
    QImage m_decoded;
    int m_reduction = 0;  // of m_decoded; 0 before the first decoding
    int m_planned = 0;
    bool m_planning = false;
    bool m_examined = false;
    bool m_failed = false;
    bool m_isJPEG = false;
    QSize m_stored;
    int m_decodings = 0;
};

// Icons of errors: the caution image every error carries, the badges of the factories and the
// compositing of a badge into the caution image's bottom-right corner.
//
// Everything is drawn into QImage with QPainter, so errors can be made on any thread. The
// caution image and the badges are drawn once per process and shared.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

// Side of the caution image in pixels.
constexpr int kVTLErrorCautionImageSide = 128;

// The caution image: a yellow warning triangle with an exclamation mark.
QImage VTLErrorCautionImage();

// `text` (one emoji as a rule) drawn to fit an image of `size`; null for an empty text.
QImage VTLErrorImageWithString(const QString& text, const QSizeF& size = QSizeF(64, 64));

// Badges that stand for system icons.
enum class VTLErrorSystemImage { Folder, OpenFolder, Document, Network, FontApplication };
QImage VTLErrorSystemBadgeImage(VTLErrorSystemImage which);

// An image among the application's resources ("images/<name>.png"); a drawn stand-in when the
// file is missing, so an error always has its badge.
QImage VTLErrorResourceImage(const QString& name);

// A new image of `base`'s size: `base` drawn at `originalImageScale` (centred horizontally, top
// aligned) and `badge`, fitted into the base size times `scale`, with `opacity` in the
// bottom-right corner, `inset` away from it. Answers `base` unchanged for a null badge or a
// scale or opacity not above 0.
QImage VTLErrorImageByCompositingBadge(const QImage& base, const QImage& badge, double scale,
                                       const QSizeF& inset, double opacity, double originalImageScale);

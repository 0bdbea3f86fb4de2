// Attributed-text helpers: rendering into an image, hyperlinks and drawing centred on whole
// pixels. The text is a VTLAttributedText (string, base attributes, format runs).
#pragma once

#include "foundation/VTLDrawing.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QTextFormat>
#include <QUrl>

class QPainter;

// The cursor a run shows (a Qt::CursorShape), kept among the run's format properties.
constexpr int kVTLAttributedTextCursorProperty = QTextFormat::UserProperty + 1;

// The size the text takes on one line.
QSizeF VTLAttributedStringSize(const VTLAttributedText& text);

// An image of the text's size filled with `background` and the text drawn in it; null when
// either side of the size is 0.
QImage VTLAttributedStringImageWithAttributedString(const VTLAttributedText& text,
                                                    const QColor& background = Qt::transparent);

// The whole string as a link to `url`: anchor, blue, single underline, the system font at its
// size and the pointing-hand cursor.
VTLAttributedText VTLAttributedStringHyperlinkFromString(const QString& string, const QUrl& url);

// Draws the text centred in `rect` (its size clamped to the rect), snapped to device pixels.
void VTLAttributedStringDrawCenteredInRect(QPainter* painter, const VTLAttributedText& text, const QRectF& rect);

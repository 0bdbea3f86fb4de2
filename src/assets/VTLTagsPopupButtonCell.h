// The drawing of tag popup buttons and box tag badges: a rounded bar in the tag's colour (a darker
// lower half, a lighter top line), optional up and down triangles at its right end, and the title
// in black or white by the colour's luminance. Class functions, so the badges of boxes draw the
// same way; a painter is passed in.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace VTLTagsPopupButtonCell {

QColor defaultTintColor();  // white 0.8
QFont defaultFont();        // the menu font at 13
// Black for a luminance of 0.6 or more, else white; at alpha 0.35 when disabled.
QColor foregroundColorForLuminance(double luminance, bool disabled);
// The same for a tint (the default tint for an invalid colour).
QColor foregroundColorForTintColor(const QColor& tint, bool disabled);
// The title's text rectangle for a frame: its size centred in the frame, then moved to x + 8.
QRectF textRectForFrame(const QRectF& frame, const QFont& font, const QString& title);
// The title's size widened by 16.
QSizeF minimumFrameSizeForFont(const QFont& font, const QString& title);
void drawBezel(QPainter& painter, const QColor& tint, const QRectF& frame, bool showTriangles, bool showShadow,
               bool showOuterStroke, bool disabled);
// The title as plain text (never markup, "&" is no mnemonic).
void drawTitle(QPainter& painter, const QColor& tint, const QFont& font, const QString& title, const QRectF& frame,
               double yOffset, bool disabled);

} // namespace VTLTagsPopupButtonCell

/*
 * Lays out a plain string with QTextLayout and draws it clipped to the layer's bounds.
 * drawInContext builds a key from the inputs that shape the layout and rebuilds m_layout only when
 * the key differs from m_layoutKey, so repeated paints reuse the lines. An unwrapped string may be
 * elided, is laid out on a very wide line and is then shifted to its alignment; a wrapped one
 * leaves alignment to QTextOption. Properties set by key pass through the same setters as direct
 * calls.
 */
#include "platform/VTLLayerText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

VTLTextLayer::~VTLTextLayer() = default;

void VTLTextLayer::setString(const QString& string) { assign(m_string, string, QStringLiteral("string")); }
void VTLTextLayer::setFont(const QString& font) { assign(m_font, font, QStringLiteral("font")); }
void VTLTextLayer::setFontSize(double size) { assign(m_fontSize, size, QStringLiteral("fontSize")); }
void VTLTextLayer::setForegroundColor(const QColor& color) { assign(m_foregroundColor, color, QStringLiteral("foregroundColor")); }
void VTLTextLayer::setWrapped(bool wrapped) { assign(m_wrapped, wrapped, QStringLiteral("wrapped")); }
void VTLTextLayer::setTruncationMode(const QString& mode) { assign(m_truncationMode, mode, QStringLiteral("truncationMode")); }
void VTLTextLayer::setAlignmentMode(const QString& mode) { assign(m_alignmentMode, mode, QStringLiteral("alignmentMode")); }

QFont VTLTextLayer::qfont() const
{
    QFont font(m_font);
    // Rounds to whole pixels and keeps at least 1, since QFont takes no pixel size of 0 or less:
    // 12.6 gives 13, 0.3 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(m_fontSize))));
    return font;
}

bool VTLTextLayer::valueForOwnKey(const QString& key, QVariant* value) const
{
    if (key == QLatin1String("string")) *value = m_string;
    else if (key == QLatin1String("font")) *value = m_font;
    else if (key == QLatin1String("fontSize")) *value = m_fontSize;
    else if (key == QLatin1String("foregroundColor")) *value = m_foregroundColor;
    else if (key == QLatin1String("wrapped")) *value = m_wrapped;
    else if (key == QLatin1String("truncationMode")) *value = m_truncationMode;
    else if (key == QLatin1String("alignmentMode")) *value = m_alignmentMode;
    else return false;
    return true;
}

bool VTLTextLayer::setValueForOwnKey(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("string")) setString(value.toString());
    else if (key == QLatin1String("font")) setFont(value.toString());
    else if (key == QLatin1String("fontSize")) setFontSize(value.toDouble());
    else if (key == QLatin1String("foregroundColor")) setForegroundColor(value.value<QColor>());
    else if (key == QLatin1String("wrapped")) setWrapped(value.toBool());
    else if (key == QLatin1String("truncationMode")) setTruncationMode(value.toString());
    else if (key == QLatin1String("alignmentMode")) setAlignmentMode(value.toString());
    else return false;
    return true;
}

bool VTLTextLayer::needsDisplayForKey(const QString& key) const
{
    // valueForOwnKey serves as the list of own keys and its value is thrown away, so a property
    // added there also asks for redisplay.
    QVariant unused;
    return valueForOwnKey(key, &unused) || VTLLayer::needsDisplayForKey(key);
}

VTLActionPtr VTLTextLayer::defaultActionForKey(const QString& key)
{
    if (key == QLatin1String("foregroundColor") || key == QLatin1String("fontSize"))
        return implicitAnimationForKey(key);
    return VTLLayer::defaultActionForKey(key);
}

void VTLTextLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    if (!m_string.isEmpty() && b.width() > 0 && b.height() > 0) {
        const QFont font = qfont();
        // An input that changes the lines must be part of this key, or a stale layout is drawn.
        // Colour and height are left out because they only matter at drawing time, as pen and
        // clip. The last three strings go in with one arg() call, so a "%5" inside the text is not
        // taken for a placeholder.
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                .arg(m_font).arg(font.pixelSize()).arg(b.width()).arg(m_wrapped)
                                .arg(m_truncationMode, m_alignmentMode, m_string);
        if (!m_layout || key != m_layoutKey) {
            QString text = m_string;
            if (!m_wrapped && m_truncationMode != QLatin1String("none")) {
                // A mode other than "start" or "middle" cuts at the end, "end" included.
                const Qt::TextElideMode mode = m_truncationMode == QLatin1String("start")    ? Qt::ElideLeft
                                               : m_truncationMode == QLatin1String("middle") ? Qt::ElideMiddle
                                                                                             : Qt::ElideRight;
                text = QFontMetricsF(font).elidedText(text, mode, b.width());
            }
            m_layout = std::make_unique<QTextLayout>(text, font);
            QTextOption option;
            option.setWrapMode(m_wrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
            // An unwrapped line stays left here because it is laid out far wider than the bounds;
            // aligned right, its text would end near x = 100000.
            option.setAlignment(!m_wrapped                                      ? Qt::AlignLeft
                                : m_alignmentMode == QLatin1String("right")       ? Qt::AlignRight
                                : m_alignmentMode == QLatin1String("center")    ? Qt::AlignHCenter
                                : m_alignmentMode == QLatin1String("justified") ? Qt::AlignJustify
                                                                                : Qt::AlignLeft);
            m_layout->setTextOption(option);
            m_layout->setCacheEnabled(true);
            m_layout->beginLayout();
            double y = 0;
            // createLine() answers an invalid line once the text is used up. Each line starts
            // where the one before ended: heights of 20 give y = 0, 20, 40.
            for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
                line.setLineWidth(m_wrapped ? b.width() : std::max(b.width(), 1e5));
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            m_layout->endLayout();
            // Alignment of an unwrapped line within the bounds.
            if (!m_wrapped && m_layout->lineCount() == 1 && m_alignmentMode != QLatin1String("natural")
                && m_alignmentMode != QLatin1String("left")) {
                QTextLine line = m_layout->lineAt(0);
                // With bounds 200 wide and text 120 wide, 80 is free: "right" starts at x = 80,
                // "center" at 40. Text wider than the bounds makes this negative, so the line
                // starts left of them and the clip cuts it.
                const double free = b.width() - line.naturalTextWidth();
                line.setLineWidth(line.naturalTextWidth() + 1);
                line.setPosition(QPointF(m_alignmentMode == QLatin1String("right") ? free : free / 2, 0));
            }
            m_layoutKey = key;
        }
        // Pen, flip and clip must not carry over into VTLLayer::drawInContext below.
        painter.save();
        painter.setPen(valueForKey(QStringLiteral("foregroundColor")).value<QColor>());
        if (painter.worldTransform().determinant() < 0) {
            // Text reads from the visual top: flip the y-up space locally.
            painter.translate(0, b.top() + b.bottom());
            // Together these map y to top + bottom - y, which keeps the bounds in place: with top
            // 10 and bottom 50, 10 becomes 50 and 50 becomes 10. The clip and the drawing position
            // below therefore need no change.
            painter.scale(1, -1);
        }
        // Intersecting keeps a clip the painter already has.
        painter.setClipRect(b, Qt::IntersectClip);
        m_layout->draw(&painter, b.topLeft());
        painter.restore();
    }
    VTLLayer::drawInContext(painter);
}

#include "platform/VTLKeyValueFormats.h"

#include <QRegularExpression>
#include <cmath>

namespace {

const QString kNumber = QStringLiteral("([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)");

QString withoutWhiteSpace(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

// Matches the compact form of a brace list and answers its numbers, or an empty list.
QList<double> bracedNumbers(const QRegularExpression& pattern, const QString& text, int count)
{
    const QRegularExpressionMatch match = pattern.match(withoutWhiteSpace(text));
    if (!match.hasMatch())
        return {};
    QList<double> numbers;
    for (int i = 1; i <= count; ++i) {
        bool ok = false;
        const double value = match.captured(i).toDouble(&ok);  // QString::toDouble is locale-free
        if (!ok)
            return {};
        numbers.append(value);
    }
    return numbers;
}

const QRegularExpression& pairPattern()
{
    static const QRegularExpression p(QStringLiteral("^\\{%1,%2\\}$").arg(kNumber, kNumber));
    return p;
}

int channel(double unit) { return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0)); }

} // namespace

QString VTLStringFromDouble(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");  // also for -0, as the platform prints it
    return QString::number(value, 'g', 17);
}

QString VTLStringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(VTLStringFromDouble(rect.x()), VTLStringFromDouble(rect.y()), VTLStringFromDouble(rect.width()),
             VTLStringFromDouble(rect.height()));
}

QString VTLStringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(VTLStringFromDouble(size.width()), VTLStringFromDouble(size.height()));
}

QString VTLStringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(VTLStringFromDouble(point.x()), VTLStringFromDouble(point.y()));
}

QString VTLStringFromRange(const VTLRange& range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

std::optional<QRectF> VTLRectFromString(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\{\\{%1,%2\\},\\{%3,%4\\}\\}$").arg(kNumber, kNumber, kNumber, kNumber));
    const QList<double> n = bracedNumbers(pattern, text, 4);
    if (n.isEmpty())
        return std::nullopt;
    return QRectF(n[0], n[1], n[2], n[3]);
}

std::optional<QSizeF> VTLSizeFromString(const QString& text)
{
    const QList<double> n = bracedNumbers(pairPattern(), text, 2);
    if (n.isEmpty())
        return std::nullopt;
    return QSizeF(n[0], n[1]);
}

std::optional<QPointF> VTLPointFromString(const QString& text)
{
    const QList<double> n = bracedNumbers(pairPattern(), text, 2);
    if (n.isEmpty())
        return std::nullopt;
    return QPointF(n[0], n[1]);
}

std::optional<VTLRange> VTLRangeFromString(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\{([-+]?\\d+),([-+]?\\d+)\\}$"));
    const QRegularExpressionMatch match = pattern.match(withoutWhiteSpace(text));
    if (!match.hasMatch())
        return std::nullopt;
    bool okLocation = false, okLength = false;
    VTLRange range{match.captured(1).toLongLong(&okLocation), match.captured(2).toLongLong(&okLength)};
    if (!okLocation || !okLength)
        return std::nullopt;
    return range;
}

QString VTLCSSStringFromColor(const QColor& color)
{
    if (!color.isValid())
        return {};
    const QColor rgb = color.toRgb();
    const int r = channel(rgb.redF()), g = channel(rgb.greenF()), b = channel(rgb.blueF());
    if (rgb.alphaF() == 1.0) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", r, g, b);
        return QString::fromLatin1(buffer);
    }
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(QString::number(rgb.alphaF(), 'f', 2));
}

QColor VTLColorFromCSSString(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('#'))) {
        const QString hex = t.mid(1);
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        if (!ok)
            return {};
        switch (hex.size()) {
        case 3:
            return QColor(((v >> 8) & 0xf) * 17, ((v >> 4) & 0xf) * 17, (v & 0xf) * 17);
        case 6:
            return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
        case 8:
            return QColor((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
        default:
            return {};
        }
    }
    static const QRegularExpression functional(
        QStringLiteral("^(rgba?)\\(%1,%2,%3(?:,%4)?\\)$").arg(kNumber, kNumber, kNumber, kNumber));
    const QRegularExpressionMatch match = functional.match(withoutWhiteSpace(t).toLower());
    if (!match.hasMatch())
        return {};
    const bool hasAlpha = !match.captured(5).isEmpty();
    if ((match.captured(1) == QLatin1String("rgba")) != hasAlpha)
        return {};
    QColor color;
    color.setRgbF(std::clamp(match.captured(2).toDouble() / 255.0, 0.0, 1.0),
                  std::clamp(match.captured(3).toDouble() / 255.0, 0.0, 1.0),
                  std::clamp(match.captured(4).toDouble() / 255.0, 0.0, 1.0),
                  hasAlpha ? std::clamp(match.captured(5).toDouble(), 0.0, 1.0) : 1.0);
    return color;
}

double VTLSecondsSince1970FromDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime VTLDateFromSecondsSince1970(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

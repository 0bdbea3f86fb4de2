#include "platform/VTLKeyValueFormats.h"

#include <cmath>

namespace {

// A small scanner over the brace forms: white space is allowed between all parts.
class BraceScanner
{
public:
    explicit BraceScanner(const QString& text) : m_p(text.constData()), m_end(text.constData() + text.size()) {}

    bool expect(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != QLatin1Char(c))
            return false;
        ++m_p;
        return true;
    }
    bool number(double& value, bool integerOnly = false)
    {
        skipSpace();
        char buffer[64];
        int n = 0;
        while (m_p != m_end && n < 63) {
            const char16_t c = m_p->unicode();
            const bool digit = c >= '0' && c <= '9';
            const bool sign = c == '-' || c == '+';
            const bool fraction = !integerOnly && (c == '.' || c == 'e' || c == 'E');
            if (!digit && !sign && !fraction)
                break;
            buffer[n++] = char(c);
            ++m_p;
        }
        if (n == 0)
            return false;
        bool ok = false;
        // QByteArray::toDouble reads the C locale's form whatever the current locale is.
        value = QByteArray::fromRawData(buffer, n).toDouble(&ok);
        return ok;
    }
    bool integer(int64_t& value)
    {
        skipSpace();
        char buffer[32];
        int n = 0;
        while (m_p != m_end && n < 31) {
            const char16_t c = m_p->unicode();
            if (!((c >= '0' && c <= '9') || ((c == '-' || c == '+') && n == 0)))
                break;
            buffer[n++] = char(c);
            ++m_p;
        }
        bool ok = false;
        value = QByteArray::fromRawData(buffer, n).toLongLong(&ok);
        return n > 0 && ok;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && m_p->isSpace())
            ++m_p;
    }
    const QChar* m_p;
    const QChar* m_end;
};

bool scanPair(BraceScanner& s, double& a, double& b)
{
    return s.expect('{') && s.number(a) && s.expect(',') && s.number(b) && s.expect('}');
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
    BraceScanner s(text);
    double x, y, w, h;
    if (s.expect('{') && scanPair(s, x, y) && s.expect(',') && scanPair(s, w, h) && s.expect('}') && s.atEnd())
        return QRectF(x, y, w, h);
    return std::nullopt;
}

std::optional<QSizeF> VTLSizeFromString(const QString& text)
{
    BraceScanner s(text);
    double w, h;
    if (scanPair(s, w, h) && s.atEnd())
        return QSizeF(w, h);
    return std::nullopt;
}

std::optional<QPointF> VTLPointFromString(const QString& text)
{
    BraceScanner s(text);
    double x, y;
    if (scanPair(s, x, y) && s.atEnd())
        return QPointF(x, y);
    return std::nullopt;
}

std::optional<VTLRange> VTLRangeFromString(const QString& text)
{
    BraceScanner s(text);
    VTLRange range;
    if (s.expect('{') && s.integer(range.location) && s.expect(',') && s.integer(range.length) && s.expect('}')
        && s.atEnd())
        return range;
    return std::nullopt;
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
    const bool hasAlpha = t.startsWith(QLatin1String("rgba"));
    if (!hasAlpha && !t.startsWith(QLatin1String("rgb")))
        return {};
    BraceScanner s(t.mid(hasAlpha ? 4 : 3));
    double r, g, b, a = 1.0;
    if (!(s.expect('(') && s.number(r) && s.expect(',') && s.number(g) && s.expect(',') && s.number(b)))
        return {};
    if (hasAlpha && !(s.expect(',') && s.number(a)))
        return {};
    if (!s.expect(')') || !s.atEnd())
        return {};
    QColor color;
    color.setRgbF(std::clamp(r / 255.0, 0.0, 1.0), std::clamp(g / 255.0, 0.0, 1.0), std::clamp(b / 255.0, 0.0, 1.0),
                  std::clamp(a, 0.0, 1.0));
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

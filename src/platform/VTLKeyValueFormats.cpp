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

double VTLSecondsSince1970FromDate(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime VTLDateFromSecondsSince1970(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

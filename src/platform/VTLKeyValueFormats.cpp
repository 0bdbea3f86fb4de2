/*
 * Converts rectangles, sizes, points and ranges to and from brace text, and dates to and from
 * seconds. Printing fills a VTLBraceText from the left, with its size as the write position, and
 * the QString variants only convert that buffer at the end. Parsing moves one BraceScanner over
 * the text and stops at the first part that does not match; a value is answered only when nothing
 * but white space is left. Neither direction consults the current locale.
 */
#include "platform/VTLKeyValueFormats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

// A small scanner over the brace forms: white space is allowed between all parts.
class BraceScanner
{
public:
    // Holds bare pointers into the viewed text, so the text must outlive the scanner.
    explicit BraceScanner(QStringView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool expect(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != QLatin1Char(c))
            return false;
        ++m_p;
        return true;
    }
    // Collects the whole run of number characters first and judges it afterwards: "1-2" is taken
    // as one run and then refused.
    bool number(double& value, bool integerOnly = false)
    {
        skipSpace();
        char buffer[64];
        int n = 0;
        // At most 63 characters are taken. The rest of a longer run stays in the text, so the
        // caller's next expect() fails and the number is refused instead of being cut short.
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
        // Whole numbers of up to 15 digits (most of what is stored) are exact as doubles.
        if (const bool negative = buffer[0] == '-'; n - int(negative) > 0 && n - int(negative) <= 15) {
            // Fifteen digits stay below 2^53, so nothing overflows or rounds. "-12" gives
            // magnitude 12 and the value -12; "12.5" stops at the point with i = 2 while n is 4,
            // and goes on to the decimal reading.
            quint64 magnitude = 0;
            int i = int(negative);
            for (; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
                magnitude = magnitude * 10 + quint64(buffer[i] - '0');
            if (i == n) {
                value = negative ? -double(magnitude) : double(magnitude);
                return true;
            }
        }
        // Plain decimals ("-12.5") are read here; other forms (a sign "+", an exponent) by
        // QByteArray::toDouble. Both read the C locale's form whatever the current locale is.
        if (isPlainDecimal(buffer, n)) {
            const auto [end, error] = std::from_chars(buffer, buffer + n, value);
            return error == std::errc() && end == buffer + n;
        }
        bool ok = false;
        // Reads forms such as "1e3", "+2.5" and ".5". Malformed runs such as a lone "-" end here
        // too and leave ok false.
        value = QByteArray(buffer, n).toDouble(&ok);
        return ok;
    }
    // Reads 64-bit numbers without passing through double, so values above 2^53 stay exact. A sign
    // is taken only as the first character.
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
        if (n > 0 && buffer[0] == '+') {
            bool ok = false;
            value = QByteArray(buffer, n).toLongLong(&ok);
            return ok;
        }
        // An empty run, a lone "-" and a number outside the 64-bit range fail here; from_chars
        // reports the overflow instead of wrapping.
        const auto [end, error] = std::from_chars(buffer, buffer + n, value);
        return n > 0 && error == std::errc() && end == buffer + n;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

private:
    // "-"? digits ("." digits?)?
    static bool isPlainDecimal(const char* text, int size)
    {
        // Needs size of at least 1, which number() has made sure of. A digit must come before the
        // point: "5." passes, ".5" does not.
        int i = text[0] == '-' ? 1 : 0;
        const int integerStart = i;
        while (i < size && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == integerStart)
            return false;
        if (i < size && text[i] == '.')
            ++i;
        while (i < size && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i == size;
    }
    void skipSpace()
    {
        while (m_p != m_end && m_p->isSpace())
            ++m_p;
    }
    const QChar* m_p;
    const QChar* m_end;
};

// Both numbers are set only when this answers true; callers pass uninitialised variables and must
// not read them otherwise.
bool scanPair(BraceScanner& s, double& a, double& b)
{
    return s.expect('{') && s.number(a) && s.expect(',') && s.number(b) && s.expect('}');
}


} // namespace

namespace {

// Appends a number as "%.17g" prints it (without a locale). Whole numbers and multiples of 1/16
// below a million (what layouts hold) are printed here exactly; others go through Qt's formatter.
void appendDouble(VTLBraceText& text, double value)
{
    // The longest text is a rectangle: four numbers of at most 24 characters and 12 of punctuation
    // make 108, which fits the 128 of the buffer. A new form must be counted the same way.
    char* p = text.data + text.size;
    char* const end = text.data + sizeof text.data;
    if (value == 0.0) {
        *p++ = '0';  // also for -0, as the platform prints it
    } else if (std::fabs(value) < 1e15 && std::floor(value) == value) {
        p = std::to_chars(p, end, qint64(value)).ptr;
    } else if (std::fabs(value) < 1e6 && std::floor(value * 16) == value * 16) {
        // 12.5 is 200 sixteenths: 200 / 16 = 12, and the remainder 8 * 625 = 5000 prints as "5".
        // 0.0625 leaves 1 * 625 = 625 and prints "0625" after the point, with its leading zero.
        const qint64 sixteenths = qint64(std::fabs(value) * 16);
        // The sign is written apart because for -0.5 the whole part is 0 and could not carry it.
        if (value < 0)
            *p++ = '-';
        p = std::to_chars(p, end, sixteenths / 16).ptr;
        int fraction = int(sixteenths % 16) * 625;  // four decimals, trailing zeros dropped
        *p++ = '.';
        for (int digit = 1000; fraction != 0; digit /= 10) {
            *p++ = char('0' + fraction / digit);
            fraction %= digit;
        }
    } else {
        // Infinities and NaN also arrive here, since they fail the comparisons above; number()
        // does not read their text back.
        const QByteArray printed = QByteArray::number(value, 'g', 17);
        p = std::copy(printed.constBegin(), printed.constEnd(), p);
    }
    text.size = int(p - text.data);
}

void appendText(VTLBraceText& text, const char* part)
{
    while (*part)
        text.data[text.size++] = *part++;
}

void appendPair(VTLBraceText& text, double a, double b)
{
    appendText(text, "{");
    appendDouble(text, a);
    appendText(text, ", ");
    appendDouble(text, b);
    appendText(text, "}");
}

} // namespace

// The buffer has no terminating zero, so the length has to be passed.
QString VTLBraceText::toString() const
{
    return QString::fromLatin1(data, size);
}

QString VTLStringFromDouble(double value)
{
    VTLBraceText text;
    appendDouble(text, value);
    return text.toString();
}

VTLBraceText VTLBraceTextFromRect(const QRectF& rect)
{
    VTLBraceText text;
    appendText(text, "{");
    appendPair(text, rect.x(), rect.y());
    appendText(text, ", ");
    appendPair(text, rect.width(), rect.height());
    appendText(text, "}");
    return text;
}

VTLBraceText VTLBraceTextFromSize(const QSizeF& size)
{
    VTLBraceText text;
    appendPair(text, size.width(), size.height());
    return text;
}

VTLBraceText VTLBraceTextFromPoint(const QPointF& point)
{
    VTLBraceText text;
    appendPair(text, point.x(), point.y());
    return text;
}

VTLBraceText VTLBraceTextFromRange(const VTLRange& range)
{
    VTLBraceText text;
    char* p = text.data;
    char* const end = text.data + sizeof text.data;
    *p++ = '{';
    p = std::to_chars(p, end, range.location).ptr;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, end, range.length).ptr;
    *p++ = '}';
    text.size = int(p - text.data);
    return text;
}

QString VTLStringFromRect(const QRectF& rect) { return VTLBraceTextFromRect(rect).toString(); }
QString VTLStringFromSize(const QSizeF& size) { return VTLBraceTextFromSize(size).toString(); }
QString VTLStringFromPoint(const QPointF& point) { return VTLBraceTextFromPoint(point).toString(); }
QString VTLStringFromRange(const VTLRange& range) { return VTLBraceTextFromRange(range).toString(); }

std::optional<QRectF> VTLRectFromString(QStringView text)
{
    BraceScanner s(text);
    double x, y, w, h;
    if (s.expect('{') && scanPair(s, x, y) && s.expect(',') && scanPair(s, w, h) && s.expect('}') && s.atEnd())
        return QRectF(x, y, w, h);
    return std::nullopt;
}

namespace {

// The whole text as one "{a, b}" pair.
std::optional<std::pair<double, double>> wholePair(QStringView text)
{
    BraceScanner s(text);
    double a, b;
    if (scanPair(s, a, b) && s.atEnd())
        return std::pair(a, b);
    return std::nullopt;
}

} // namespace

std::optional<QSizeF> VTLSizeFromString(QStringView text)
{
    const auto pair = wholePair(text);
    return pair ? std::optional(QSizeF(pair->first, pair->second)) : std::nullopt;
}

std::optional<QPointF> VTLPointFromString(QStringView text)
{
    const auto pair = wholePair(text);
    return pair ? std::optional(QPointF(pair->first, pair->second)) : std::nullopt;
}

std::optional<VTLRange> VTLRangeFromString(QStringView text)
{
    // A fraction is refused: in "{3.5, 2}" integer() stops at the point, where a comma is
    // expected.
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
    // Rounds to the nearest millisecond, because a product that lands just below a whole number
    // would lose one if it were cut off.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

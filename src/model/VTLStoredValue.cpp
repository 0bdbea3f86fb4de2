/*
 * Turns JSON text or a Qt JSON tree into one flat list of nodes and reads values back from it. The
 * parser keeps finished values on a stack until their container closes, then moves them side by
 * side into the list, so children precede their container and the root is the last node. Strings
 * without escapes remain byte ranges of the source text, while decoded ones go to a second buffer.
 * A value refers to its document and one node, so it can be used only as long as the document's
 * data lives. Failure empties the node list, and that is what isValid() tests.
 */
#include "model/VTLStoredValue.h"

#include "foundation/VTLArrayAdditions.h"

#include <QJsonDocument>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using Node = VTLStoredValue::Node;

namespace {

// Set when all bytes of a string are below 0x80, which lets readers widen them one by one instead
// of decoding UTF-8.
constexpr quint8 kAscii = VTLStoredValue::kAscii;
// Tells which buffer a string's offset counts into: the decoded bytes when set, the source text
// when not.
constexpr quint8 kUnescaped = VTLStoredValue::kUnescaped;
constexpr quint8 kInteger = VTLStoredValue::kInteger;
// Set together with kInteger for values above the signed range; their 64 bits lie in the signed
// field and must be cast back.
constexpr quint8 kUnsigned = VTLStoredValue::kUnsigned;

// Deeper nesting than any stored form has; it keeps the recursive readers off the stack's end.
constexpr int kMaxDepth = 1024;

// The bytes that end a run of plain characters in a string: the quote, the backslash, control
// characters and the start of every multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> stop{};
    for (int c = 0; c < 256; ++c)
        stop[size_t(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stop;
}();

} // namespace

// ---------------------------------------------------------------------------------------------
// Node memory

void* VTLStoredNodesAllocate(size_t bytes)
{
    // 2 MiB. Requests below twice that go to plain malloc.
    constexpr size_t kLargePage = size_t(2) << 20;
    if (bytes < 2 * kLargePage) {
        // malloc(0) may return null, which would be mistaken for lack of memory, so at least one
        // byte is requested.
        if (void* p = std::malloc(bytes ? bytes : 1))
            return p;
        throw std::bad_alloc();
    }
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 5 MiB
    // becomes 6 MiB.
    void* p = std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage);
    if (!p)
        throw std::bad_alloc();
    // Only advice: where the kernel has no large pages the block works as any other.
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void VTLStoredNodesFree(void* p)
{
    // free() takes blocks from malloc and aligned_alloc alike, so the caller need not know which
    // branch served the request.
    std::free(p);
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// The length of the UTF-8 sequence at `p`, or 0 when it is not a valid one (overlong forms,
// surrogates and code points above U+10FFFF are not).
int utf8SequenceLength(const uchar* p, const uchar* end)
{
    // Reads the first byte unchecked, so `p` must be before `end`. The later bytes are checked
    // against `end`, so a sequence cut off by the end of the text gives 0.
    const uchar c = p[0];
    auto continuation = [&](int i, uchar low = 0x80, uchar high = 0xBF) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms.
    // ASCII bytes get 0 as well; the callers pass bytes from 0x80 up.
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return continuation(1) ? 2 : 0;
    if (c < 0xF0) {
        // The second byte carries the limits: after 0xE0 a value below 0xA0 would be overlong,
        // after 0xED one above 0x9F would be a surrogate. ED A0 80, for one, is refused.
        const uchar low = c == 0xE0 ? 0xA0 : 0x80;
        const uchar high = c == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (c < 0xF5) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // exceed U+10FFFF.
        const uchar low = c == 0xF0 ? 0x90 : 0x80;
        const uchar high = c == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// The first byte at or after `p` that ends a run of plain string characters (see kStringStop),
// sixteen bytes at a time where the processor allows.
const char* skipPlainCharacters(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Sixteen bytes are loaded only while that many are left, so nothing past `end` is read.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, 0x80-0xFF are below the space too.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                          _mm_cmplt_epi8(bytes, space));
        // Bit i of the mask stands for byte i, so the lowest set bit marks the first stop: a mask
        // of 0b1000 gives p + 3.
        if (const int mask = _mm_movemask_epi8(stop))
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    // Handles the last bytes, fewer than sixteen, or the whole run where there is no SSE2.
    while (p < end && !kStringStop[uchar(*p)])
        ++p;
    return p;
}

void appendUtf8(std::vector<char>& out, char32_t u)
{
    // The lead byte holds the top bits and each further byte six more: U+20AC becomes E2 82 AC.
    // Surrogates must have been replaced by the caller.
    if (u < 0x80) {
        out.push_back(char(u));
    } else if (u < 0x800) {
        out.push_back(char(0xC0 | (u >> 6)));
        out.push_back(char(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(char(0xE0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(char(0x80 | (u & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (u >> 18)));
        out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(char(0x80 | (u & 0x3F)));
    }
}

} // namespace

// Parses the text in one pass. For [1,[2]] the inner close moves 2 to node 0 and leaves 1 and the
// inner array on the stack; the outer close appends those two as nodes 1 and 2, and parse() adds
// the root as node 3. Every offset is an index, so it stays right when the vectors grow.
class VTLStoredParser
{
public:
    explicit VTLStoredParser(VTLStoredDocumentData& d)
        : d(d), m_begin(d.text.constData()), p(m_begin), m_end(m_begin + d.text.size())
    {
    }

    bool parse()
    {
        // A byte order mark before the document (some editors write one) is no part of it.
        if (m_end - p >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF)
            p += 3;
        if (!parseValues())
            return false;
        skipSpace();
        if (p != m_end)
            return fail("garbage after the JSON value");
        // One node is left on the stack at this point, the root. It must be appended last, since
        // root() takes the last node.
        d.nodes.push_back(m_stack.back());
        return true;
    }

private:
    struct Frame
    {
        // Height of m_stack when the container opened; everything above it belongs to this
        // container.
        size_t start;
        bool isObject;
    };

    // One loop instead of recursion, so nesting costs no stack.
    bool parseValues()
    {
        for (;;) {
            skipSpace();
            if (p == m_end)
                return fail("unexpected end of the text");
            switch (*p) {
            case '{':
            case '[': {
                const bool isObject = *p == '{';
                // 1024 open containers are accepted and the next one is refused. The bound matters
                // to readers such as toJsonValue(), which do recurse.
                if (m_frames.size() >= size_t(kMaxDepth))
                    return fail("too deeply nested");
                ++p;
                m_frames.push_back(Frame{m_stack.size(), isObject});
                skipSpace();
                // An empty container has to be recognised here, because the way on from here
                // demands a value. For the same reason "[1,]" fails: after the comma the bracket
                // is read as a value.
                if (p < m_end && *p == (isObject ? '}' : ']')) {
                    ++p;
                    closeContainer();
                    // Leaves the switch, not the loop: the closed container is itself a finished
                    // value and is followed up as one.
                    break;
                }
                if (isObject) {
                    if (!parseMemberName())
                        return false;
                }
                continue;  // the first value
            }
            case '"':
                if (!parseString())
                    return false;
                break;
            case 't':
                if (!literal("true", 4))
                    return false;
                pushBool(true);
                break;
            case 'f':
                if (!literal("false", 5))
                    return false;
                pushBool(false);
                break;
            case 'n':
                if (!literal("null", 4))
                    return false;
                m_stack.emplace_back().type = QJsonValue::Null;
                break;
            default:
                if (!parseNumber())
                    return false;
                break;
            }
            // After a value: the next one, the end of containers, or the end of the text.
            for (;;) {
                // With no container open the value was the root; parse() checks what follows it.
                if (m_frames.empty())
                    return true;
                skipSpace();
                if (p == m_end)
                    return fail("unexpected end of the text");
                const Frame& frame = m_frames.back();
                // Leaving the inner loop leads back to reading a value. In an object the name is
                // read first, so names and values alternate on the stack.
                if (*p == ',') {
                    ++p;
                    if (frame.isObject && !parseMemberName())
                        return false;
                    break;
                }
                if (*p == (frame.isObject ? '}' : ']')) {
                    ++p;
                    closeContainer();
                    // The closed container was a value of the one around it, so the same question
                    // is asked again one level up.
                    continue;
                }
                return fail(frame.isObject ? "expected \",\" or \"}\"" : "expected \",\" or \"]\"");
            }
        }
    }

    bool parseMemberName()
    {
        skipSpace();
        if (p == m_end || *p != '"')
            return fail("expected a member name");
        // The name goes onto the stack as an ordinary string node, directly before its value.
        if (!parseString())
            return false;
        skipSpace();
        if (p == m_end || *p != ':')
            return fail("expected \":\"");
        ++p;
        return true;
    }

    void closeContainer()
    {
        // A copy, since the next line destroys the original.
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        const size_t count = m_stack.size() - frame.start;
        Node container;
        container.type = frame.isObject ? QJsonValue::Object : QJsonValue::Array;
        // An object's size counts members, not nodes: {"a":1,"b":2} has four nodes and size 2.
        container.size = quint32(frame.isObject ? count / 2 : count);
        // Taken before the children are appended, so it is the index of the first one.
        // Grandchildren were placed earlier and do not move, which keeps the children's own
        // offsets right.
        container.offset = d.nodes.size();
        d.nodes.insert(d.nodes.end(), m_stack.begin() + qptrdiff(frame.start), m_stack.end());
        m_stack.resize(frame.start);
        m_stack.push_back(container);
    }

    bool parseString()
    {
        ++p;  // the opening quote
        const char* start = p;
        quint8 flags = kAscii;
        while (p < m_end) {
            p = skipPlainCharacters(p, m_end);
            if (p == m_end)
                break;
            const uchar c = uchar(*p);
            if (c == '"') {
                Node& node = m_stack.emplace_back();
                node.type = QJsonValue::String;
                node.flags = flags;
                // Bytes between the quotes, not characters.
                node.size = quint32(p - start);
                node.offset = quint64(start - m_begin);
                ++p;
                return true;
            }
            // The plain part read so far is handed over through `start`, with its flags, because
            // it may already hold multi-byte characters.
            if (c == '\\')
                return parseEscapedString(start, flags);
            if (c < 0x20)
                return fail("control character in a string");
            const int length = utf8SequenceLength(reinterpret_cast<const uchar*>(p), reinterpret_cast<const uchar*>(m_end));
            if (!length)
                return fail("invalid UTF-8 in a string");
            flags = 0;
            p += length;
        }
        return fail("unterminated string");
    }

    // The rest of a string that holds escapes, decoded into the unescaped strings.
    bool parseEscapedString(const char* start, quint8 flags)
    {
        std::vector<char>& out = d.unescaped;
        // An offset rather than a pointer, since the buffer may move as later strings are added.
        const size_t offset = out.size();
        out.insert(out.end(), start, p);
        while (p < m_end) {
            const uchar c = uchar(*p);
            if (c == '"') {
                Node& node = m_stack.emplace_back();
                node.type = QJsonValue::String;
                node.flags = quint8(flags | kUnescaped);
                node.size = quint32(out.size() - offset);
                node.offset = offset;
                ++p;
                return true;
            }
            if (c < 0x20)
                return fail("control character in a string");
            if (c >= 0x80) {
                const int length = utf8SequenceLength(reinterpret_cast<const uchar*>(p), reinterpret_cast<const uchar*>(m_end));
                if (!length)
                    return fail("invalid UTF-8 in a string");
                out.insert(out.end(), p, p + length);
                flags &= quint8(~kAscii);
                p += length;
                continue;
            }
            if (c != '\\') {
                out.push_back(char(c));
                ++p;
                continue;
            }
            if (++p == m_end)
                return fail("unterminated string");
            switch (*p++) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t unit = 0;
                if (!hex4(unit))
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && m_end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const char* save = p;
                    p += 2;
                    char32_t low = 0;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    else
                        p = save;  // the next escape stands on its own
                }
                // A lone surrogate has no UTF-8 form: it reads as the replacement character.
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    unit = 0xFFFD;
                if (unit >= 0x80)
                    flags &= quint8(~kAscii);
                appendUtf8(out, unit);
                break;
            }
            default:
                return fail("invalid escape in a string");
            }
        }
        return fail("unterminated string");
    }

    bool hex4(char32_t& unit)
    {
        // `p` stands just after the "u" and moves on only when all four digits are good.
        if (m_end - p < 4)
            return fail("invalid \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = VTLParsingHexDigitValue(p[i]);
            if (digit < 0)
                return fail("invalid \\u escape");
            unit = unit * 16 + char32_t(digit);
        }
        p += 4;
        return true;
    }

    bool parseNumber()
    {
        const char* start = p;
        auto digits = [&] {
            const char* from = p;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
            return p > from;
        };
        // The forms the platform's reader takes are taken too: a fraction or exponent without
        // digits after the point ("1.") and no digit before the point ("-.5"), with or without a
        // sign (".5" as "-.5"); what does not read as a whole number then fails below.
        const bool negative = p < m_end && *p == '-';
        if (negative)
            ++p;
        // A leading zero is taken alone. "012" yields 0, and the caller then stumbles over the
        // "1", so the text is refused.
        if (p < m_end && *p == '0')
            ++p;
        else if (!(p < m_end && *p >= '1' && *p <= '9') || !digits()) {
            if (!(p + 1 < m_end && *p == '.' && p[1] >= '0' && p[1] <= '9'))
                return fail("invalid value");
        }
        bool whole = true;
        bool negativeExponent = false;
        if (p < m_end && *p == '.') {
            ++p;
            whole = false;
            digits();
        }
        if (p < m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            whole = false;
            // Remembered because it later tells a number too small from one too large.
            if (p < m_end && (*p == '+' || *p == '-'))
                negativeExponent = *p++ == '-';
            if (!digits())
                return fail("invalid number");
        }
        Node& node = m_stack.emplace_back();
        node.type = QJsonValue::Double;
        if (whole) {
            qint64 integer = 0;
            // Includes the minus sign, as the conversion starts at `start`. A whole number that
            // fits neither integer type falls through and is stored as a double.
            if (std::from_chars(start, p, integer).ec == std::errc()) {
                node.integer = integer;
                node.flags = kInteger;
                return true;
            }
            // Above the signed range, unsigned keys still need every bit.
            quint64 magnitude = 0;
            if (!negative && std::from_chars(start, p, magnitude).ec == std::errc()) {
                // 18446744073709551615 is kept as -1 here; kUnsigned tells the readers to cast it
                // back.
                node.integer = qint64(magnitude);
                node.flags = kInteger | kUnsigned;
                return true;
            }
        }
        double number = 0;
        const auto result = std::from_chars(start, p, number);
        // The conversion must use up everything scanned above, or the text is not taken as a
        // number.
        if (result.ec == std::errc() && result.ptr != p) {
            m_stack.pop_back();
            return fail("invalid number");
        }
        // One error code covers both directions, so the exponent's sign decides: 1e400 is refused,
        // 1e-400 becomes zero and -1e-400 negative zero.
        if (result.ec == std::errc::result_out_of_range) {
            if (!negativeExponent) {
                m_stack.pop_back();
                return fail("number out of range");
            }
            number = *start == '-' ? -0.0 : 0.0;  // too small to hold: zero
        } else if (result.ec != std::errc()) {
            m_stack.pop_back();
            return fail("invalid number");
        }
        node.number = number;
        return true;
    }

    bool literal(const char* word, int length)
    {
        // The length is compared first so that memcmp stays within the text. Letters after the
        // word, as in "truex", are left for the caller to refuse.
        if (m_end - p < length || std::memcmp(p, word, size_t(length)) != 0)
            return fail("invalid value");
        p += length;
        return true;
    }

    void pushBool(bool flag)
    {
        Node& node = m_stack.emplace_back();
        node.type = QJsonValue::Bool;
        node.flag = flag;
    }

    void skipSpace()
    {
        while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool fail(const char* what)
    {
        // Counts bytes from the start of the text, a skipped byte order mark included.
        d.error = QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(p - m_begin);
        // Strings and containers finished before the error are dropped too, so a broken text never
        // gives a partly filled document.
        d.nodes.clear();
        d.unescaped.clear();
        return false;
    }

    VTLStoredDocumentData& d;
    const char* m_begin;
    const char* p;
    const char* m_end;
    // Finished values whose container is still open.
    std::vector<Node> m_stack;
    std::vector<Frame> m_frames;
};

// ---------------------------------------------------------------------------------------------
// Documents

namespace {

// A Qt JSON tree as nodes: each value's children are built (their own children first), then laid
// out side by side, as the parser lays them out.
Node nodeFromJson(VTLStoredDocumentData& d, const QJsonValue& value)
{
    Node node;
    node.type = quint8(value.type());
    switch (value.type()) {
    case QJsonValue::Bool:
        node.flag = value.toBool();
        break;
    case QJsonValue::Double: {
        // Whole numbers the platform's tree holds as 64-bit integers stay exact, as when read from text.
        const QVariant number = value.toVariant();
        // Tells integers from doubles by the type the variant reports. Those integers are signed,
        // so kUnsigned is never set on this path.
        if (number.userType() == QMetaType::LongLong) {
            node.integer = number.toLongLong();
            node.flags = kInteger;
        } else {
            node.number = value.toDouble();
        }
        break;
    }
    case QJsonValue::String: {
        const QByteArray utf8 = value.toString().toUtf8();
        // There is no source text to point into, so every string, member names included, goes to
        // the decoded buffer. ASCII is assumed until a byte from 0x80 up is found.
        node.flags = kUnescaped | kAscii;
        for (const char c : utf8) {
            if (uchar(c) >= 0x80) {
                node.flags = kUnescaped;
                break;
            }
        }
        node.offset = d.unescaped.size();
        node.size = quint32(utf8.size());
        d.unescaped.insert(d.unescaped.end(), utf8.constBegin(), utf8.constEnd());
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        // Collected apart, because building a child appends the child's own children to d.nodes.
        // Appending directly would put grandchildren between siblings.
        std::vector<Node> children;
        children.reserve(size_t(array.size()));
        for (const QJsonValue& element : array)
            children.push_back(nodeFromJson(d, element));
        node.size = quint32(children.size());
        node.offset = d.nodes.size();
        d.nodes.insert(d.nodes.end(), children.begin(), children.end());
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        std::vector<Node> children;
        children.reserve(size_t(object.size()) * 2);
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            children.push_back(nodeFromJson(d, QJsonValue(it.key())));
            children.push_back(nodeFromJson(d, it.value()));
        }
        node.size = quint32(object.size());
        node.offset = d.nodes.size();
        d.nodes.insert(d.nodes.end(), children.begin(), children.end());
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return node;
}

} // namespace

VTLStoredDocument::VTLStoredDocument() : d(std::make_unique<VTLStoredDocumentData>()) {}

VTLStoredDocument::VTLStoredDocument(const QByteArray& json) : VTLStoredDocument()
{
    // Kept for the document's whole life, since strings without escapes are read from it.
    d->text = json;
    // Stored forms spend well over four bytes a value; room reserved and not used is never touched,
    // and growing the node list later would copy all of it.
    d->nodes.reserve(size_t(json.size()) / 6 + 16);
    // The result may be ignored: a failure shows in the empty node list and the error text.
    VTLStoredParser(*d).parse();
}

VTLStoredDocument::VTLStoredDocument(const QJsonValue& value) : VTLStoredDocument()
{
    // Leaves the node list empty, so the document is not valid.
    if (value.isUndefined())
        return;
    const Node root = nodeFromJson(*d, value);
    d->nodes.push_back(root);
}

VTLStoredDocument::~VTLStoredDocument() = default;
// The data sits behind a unique_ptr and keeps its address, so values taken earlier remain usable
// through the new owner. The moved-from document has no data and may only be assigned to or
// destroyed.
VTLStoredDocument::VTLStoredDocument(VTLStoredDocument&&) noexcept = default;
VTLStoredDocument& VTLStoredDocument::operator=(VTLStoredDocument&&) noexcept = default;

bool VTLStoredDocument::isValid() const
{
    return !d->nodes.empty();
}

VTLStoredValue VTLStoredDocument::root() const
{
    return isValid() ? VTLStoredValue(d.get(), &d->nodes.back()) : VTLStoredValue();
}

QString VTLStoredDocument::errorString() const
{
    return d->error;
}

// ---------------------------------------------------------------------------------------------
// Values

bool VTLStoredValue::toBool() const
{
    return isBool() && m_node->flag;
}

double VTLStoredValue::toDouble() const
{
    if (!isDouble())
        return 0;
    // Tested before kInteger, which such nodes carry too; read as signed, 18446744073709551615
    // would come out as -1.
    if (m_node->flags & kUnsigned)
        return double(quint64(m_node->integer));
    return (m_node->flags & kInteger) ? double(m_node->integer) : m_node->number;
}

bool VTLStoredValue::isUnsignedInteger() const
{
    return isInteger() && ((m_node->flags & kUnsigned) || m_node->integer >= 0);
}

quint64 VTLStoredValue::toUnsignedInteger() const
{
    return isUnsignedInteger() ? quint64(m_node->integer) : 0;
}

bool VTLStoredValue::isInteger() const
{
    return isDouble() && (m_node->flags & kInteger);
}

qint64 VTLStoredValue::toInteger() const
{
    if (!isDouble())
        return 0;
    // Larger than any qint64 by construction, so the result is the maximum.
    if (m_node->flags & kUnsigned)
        return std::numeric_limits<qint64>::max();
    if (m_node->flags & kInteger)
        return m_node->integer;
    // Clamped: converting a double outside the range is undefined and wrapped in practice.
    const double d = m_node->number;
    if (std::isnan(d))
        return 0;
    // This constant is 2^63, one above the largest qint64, hence >=. The lower limit, -2^63, is
    // itself a valid qint64, hence a plain < there. Values in between lose their fraction: -2.7
    // gives -2.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

QString VTLStoredValue::toString() const
{
    if (!isString())
        return QString();
    const char* bytes = m_document->stringBytes(*m_node);
    const int size = int(m_node->size);
    // Latin-1 and ASCII agree below 0x80, so no decoding is needed.
    if (m_node->flags & kAscii)
        return QString::fromLatin1(bytes, size);
    // QString::fromUtf8 drops a leading U+FEFF as a byte order mark; inside a value it is a character,
    // as is each of several in a row.
    int marks = 0;
    // Counts leading marks of three bytes each. For two marks and "a", 7 bytes in all, it stops at
    // 2 because one byte is left, and only that byte is decoded below.
    while (size - 3 * marks >= 3 && uchar(bytes[3 * marks]) == 0xEF && uchar(bytes[3 * marks + 1]) == 0xBB
           && uchar(bytes[3 * marks + 2]) == 0xBF)
        ++marks;
    if (marks > 0)
        return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(bytes + 3 * marks, size - 3 * marks);
    return QString::fromUtf8(bytes, size);
}

QStringView VTLStoredValue::toStringView(VTLStoredStringBuffer& buffer) const
{
    if (!isString())
        return QStringView();
    const char* bytes = m_document->stringBytes(*m_node);
    const int size = int(m_node->size);
    // Short ASCII strings are widened into the caller's array without allocating; others are held
    // by buffer.text. Either way the view lasts only until the buffer is reused or destroyed.
    if ((m_node->flags & kAscii) && size <= int(std::size(buffer.chars))) {
        for (int i = 0; i < size; ++i)
            buffer.chars[i] = char16_t(uchar(bytes[i]));
        return QStringView(buffer.chars, size);
    }
    buffer.text = toString();
    return buffer.text;
}

const char* VTLStoredValue::utf8() const
{
    // Not null-terminated: in the source text the closing quote comes next. Use it with
    // utf8Size().
    return isString() ? m_document->stringBytes(*m_node) : nullptr;
}

int VTLStoredValue::utf8Size() const
{
    return isString() ? int(m_node->size) : 0;
}

bool VTLStoredValue::isAscii() const
{
    return isString() && (m_node->flags & kAscii);
}

bool VTLStoredValue::equalsNonAscii(QStringView text) const
{
    return toString() == text;
}

bool VTLStoredValue::equals(QLatin1String text) const
{
    if (!isString())
        return false;
    // ASCII bytes equal their Latin-1 form and can be compared directly. Other strings are decoded
    // first, since a character such as U+00E9 takes two bytes in UTF-8 and one in Latin-1.
    if (m_node->flags & kAscii)
        return int(m_node->size) == text.size() &&
               (m_node->size == 0 || std::memcmp(m_document->stringBytes(*m_node), text.data(), m_node->size) == 0);
    return toString() == text;
}

VTLStoredValue VTLStoredValue::at(int index) const
{
    if (!isArray() || index < 0 || quint32(index) >= m_node->size)
        return {};
    // An array's elements lie side by side, so the index is simply added to the offset.
    return VTLStoredValue(m_document, m_document->nodes.data() + m_node->offset + quint64(index));
}

int VTLStoredValue::indexOfKey(QStringView key) const
{
    // Searched from the end so that the last of several equal names wins: {"a":1,"a":2} gives
    // index 1. This agrees with toJsonObject(), where a later insert replaces the earlier one. A
    // value that is no object starts at -1 and finds nothing.
    for (int i = isObject() ? size() - 1 : -1; i >= 0; --i) {
        if (keyAt(i).equals(key))
            return i;
    }
    return -1;
}

VTLStoredValue::Iterator VTLStoredValue::begin() const
{
    // end() gives the same null position, so a loop over something that is no array runs zero
    // times.
    if (!isArray())
        return Iterator(m_document, nullptr);
    return Iterator(m_document, m_document->nodes.data() + m_node->offset);
}

VTLStoredValue::Iterator VTLStoredValue::end() const
{
    if (!isArray())
        return Iterator(m_document, nullptr);
    return Iterator(m_document, m_document->nodes.data() + m_node->offset + m_node->size);
}

QJsonValue VTLStoredValue::toJsonValue() const
{
    switch (type()) {
    case QJsonValue::Null:
        return QJsonValue::Null;
    case QJsonValue::Bool:
        return toBool();
    case QJsonValue::Double:
        // Values above the signed range become doubles and may be rounded; toInteger() would have
        // turned them all into the maximum.
        return isInteger() && !(m_node->flags & kUnsigned) ? QJsonValue(toInteger()) : QJsonValue(toDouble());
    case QJsonValue::String:
        return toString();
    case QJsonValue::Array:
        return toJsonArray();
    case QJsonValue::Object:
        return toJsonObject();
    case QJsonValue::Undefined:
        break;
    }
    return QJsonValue::Undefined;
}

QJsonObject VTLStoredValue::toJsonObject() const
{
    QJsonObject object;
    for (int i = 0, n = isObject() ? size() : 0; i < n; ++i)
        object.insert(keyAt(i).toString(), valueAt(i).toJsonValue());
    return object;
}

QJsonArray VTLStoredValue::toJsonArray() const
{
    QJsonArray array;
    // Elements are converted recursively through toJsonValue(); a value that is no array gives an
    // empty one.
    for (const VTLStoredValue element : *this)
        array.append(element.toJsonValue());
    return array;
}

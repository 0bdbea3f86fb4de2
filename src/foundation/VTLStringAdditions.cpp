/*
 * Helpers on QString for trimming, HTML entities, runs of characters, prefixes and suffixes,
 * relative paths and free names. Two character tests at the top decide what counts as white space;
 * trimming uses them directly, and the run searches take them wrapped as a VTLCharacterSet.
 * Trimming and escaping hand a null string back as null, so a missing string stays missing through
 * them. No state is kept between calls apart from constants built on first use.
 */
#include "foundation/VTLStringAdditions.h"
#include "foundation/VTLAttributedStringAdditions.h"
#include "foundation/VTLDrawing.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

// The tab needs its own test because Unicode files it under control characters, not space
// separators. The category takes in the no-break space but not the zero-width space.
bool isWhitespace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(QChar c)
{
    if (isWhitespace(c))
        return true;
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Converts unit by unit so that growth can be tied to a source position. Uppercasing "straße"
// turns the ß at index 4 into "SS", which records {5, 1} and gives "STRASSE".
QString caseChanged(const QString& s, QList<VTLRange>* changedRanges, bool upper)
{
    if (changedRanges)
        changedRanges->clear();
    if (s.isEmpty())
        return s;
    QString result;
    result.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        const QString unit(s.at(i));
        const QString converted = upper ? unit.toUpper() : unit.toLower();
        // The location counts units of s, not of the result, so earlier growth does not shift it.
        if (converted.size() > 1 && changedRanges)
            changedRanges->append(VTLMakeRange(i + 1, converted.size() - 1));
        result += converted;
    }
    return result;
}

// Splits a path for comparison by component. The root becomes a component "/" of its own, so an
// absolute and a relative path differ from the first entry on; doubled and trailing slashes leave
// no trace.
QStringList pathComponents(const QString& path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    QStringList parts;
    if (expanded.startsWith(QLatin1Char('/')))
        parts.append(QStringLiteral("/"));
    for (const QString& part : expanded.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(part);
    return parts;
}

} // namespace

VTLCharacterSet VTLCharacterSetWhitespace()
{
    return isWhitespace;
}

VTLCharacterSet VTLCharacterSetWhitespaceAndNewline()
{
    return isWhitespaceOrNewline;
}

const QString& VTLCharacterSetTextAssetStrippingCharacters()
{
    static const QString characters = QStringLiteral("\u00AD\u2028\u200B");
    return characters;
}

bool VTLStringIsEmptyString(const QString& s)
{
    // Null is ruled out before trimming, because Qt's isEmpty() is true for a null string as well.
    return !s.isNull() && VTLStringTrimmedString(s).isEmpty();
}

bool VTLStringIsNotEmptyString(const QString& s)
{
    return !s.isNull() && !VTLStringIsEmptyString(s);
}

bool VTLStringIsNotEqualToString(const QString& s, const QString& other)
{
    return s != other;
}

bool VTLStringContainsNonBreakingSpace(const QString& s)
{
    return s.contains(QChar(0x00A0));
}

bool VTLStringContainsOnlySpacesAndNonBreakingSpaces(const QString& s)
{
    for (QChar c : s) {
        if (c != QLatin1Char(' ') && c != QChar(0x00A0))
            return false;
    }
    return true;
}

QString VTLStringTrimmedString(const QString& s)
{
    int start = 0;
    int end = s.size();
    while (start < end && isWhitespaceOrNewline(s.at(start)))
        ++start;
    while (end > start && isWhitespaceOrNewline(s.at(end - 1)))
        --end;
    return s.isNull() ? s : s.mid(start, end - start);
}

QString VTLStringByTrimmingTrailingWhitespace(const QString& s)
{
    int end = s.size();
    while (end > 0 && isWhitespaceOrNewline(s.at(end - 1)))
        --end;
    return s.isNull() ? s : s.left(end);
}

QString VTLStringByTrimmingNumericCountSuffix(const QString& s)
{
    // The Unicode option widens \s to characters such as the no-break space, while [0-9] stays
    // ASCII. White space before the digits is required: "Page3" is unchanged, and "Page 3 4" loses
    // just " 4".
    static const QRegularExpression suffix(QStringLiteral("\\s+[0-9]+$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString result = s;
    const QRegularExpressionMatch match = suffix.match(s);
    if (match.hasMatch())
        result.remove(match.capturedStart(), match.capturedLength());
    return result;
}

// Works in one pass over the source, so the ampersand of an inserted entity is not escaped again.
QString VTLStringByEscapingHTMLEntities(const QString& s)
{
    QString result;
    result.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': result += QLatin1String("&amp;"); break;
        case '<': result += QLatin1String("&lt;"); break;
        case '>': result += QLatin1String("&gt;"); break;
        case '"': result += QLatin1String("&quot;"); break;
        case '\'': result += QLatin1String("&apos;"); break;
        default: result += c;
        }
    }
    return s.isNull() ? s : result;
}

int VTLStringIndexOfHTMLTagEnd(const QString& html, int from)
{
    const int n = int(html.size());
    // Null means the scan is outside a quoted value; otherwise this is the mark that must close
    // it, so an apostrophe inside double quotes is plain text. In a t="x>y"> the '>' at 6 is
    // skipped and 9 is answered. An unclosed quote runs to the end.
    QChar quote;
    int j = std::max(from, 0);
    for (; j < n; ++j) {
        const QChar c = html[j];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            break;
        }
    }
    return j;
}

// Inserted text is not scanned again, so "&amp;lt;" becomes "&lt;" and stops there. Unknown names
// do not match and stay as written.
QString VTLStringByUnescapingHTMLEntities(const QString& s)
{
    static const QRegularExpression entity(QStringLiteral("&(amp|lt|gt|quot|apos|#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6});"));
    QString result;
    int last = 0;
    QRegularExpressionMatchIterator it = entity.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += s.midRef(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        QString replacement;
        if (name == QLatin1String("amp")) replacement = QStringLiteral("&");
        else if (name == QLatin1String("lt")) replacement = QStringLiteral("<");
        else if (name == QLatin1String("gt")) replacement = QStringLiteral(">");
        else if (name == QLatin1String("quot")) replacement = QStringLiteral("\"");
        else if (name == QLatin1String("apos")) replacement = QStringLiteral("'");
        else {
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            bool ok = false;
            // "#x41" is read from its third character in base 16, "#65" from its second in base
            // 10; both give 65, the letter A.
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // A reference to no character stays as it is.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            else
                replacement = m.captured(0);
        }
        result += replacement;
        last = m.capturedEnd();
    }
    result += s.midRef(last);
    return s.isNull() ? s : result;
}

VTLRange VTLStringRangeOfCoherentWhitespaceChainFromIndex(const QString& s, int64_t index)
{
    return VTLStringRangeOfCoherentRunOfCharactersFromSet(s, VTLCharacterSetWhitespace(), index);
}

// Extends forward from index while the set accepts: with white space, index 1 in "a  b" gives {1,
// 2}. When the character at index is outside the set the answer is {index, 0}, which is not the
// same as not found.
VTLRange VTLStringRangeOfCoherentRunOfCharactersFromSet(const QString& s, const VTLCharacterSet& set, int64_t index)
{
    if (index < 0 || index >= s.size() || !set)
        return VTLMakeRange(VTLNotFound, 0);
    int64_t end = index;
    while (end < s.size() && set(s.at(int(end))))
        ++end;
    return VTLMakeRange(index, end - index);
}

VTLRange VTLStringRangeOfCoherentWhitespaceChainEndingAtIndex(const QString& s, int64_t endIndex)
{
    return VTLStringRangeOfCoherentRunOfCharactersFromSetEndIndex(s, VTLCharacterSetWhitespace(), endIndex);
}

// The end is exclusive: the character at endIndex is not tested, and the scan runs backwards from
// the one before it. With white space, end index 3 in "a  b" gives {1, 2}.
VTLRange VTLStringRangeOfCoherentRunOfCharactersFromSetEndIndex(const QString& s, const VTLCharacterSet& set,
                                                                int64_t endIndex)
{
    if (endIndex < 0 || endIndex >= s.size() || !set)
        return VTLMakeRange(VTLNotFound, 0);
    int64_t start = endIndex;
    while (start > 0 && set(s.at(int(start - 1))))
        --start;
    return VTLMakeRange(start, endIndex - start);
}

QString VTLStringSafeSubstringWithRange(const QString& s, VTLRange range)
{
    const int64_t length = s.size();
    // The location is clamped first because the room left for the count depends on it: {3, 10} in
    // "hello" becomes 3 and 2, giving "lo".
    const int64_t location = qBound<int64_t>(0, range.location, length);
    const int64_t count = qBound<int64_t>(0, range.length, length - location);
    return s.mid(int(location), int(count));
}

bool VTLStringIsPositiveNumberString(const QString& s)
{
    for (QChar c : VTLStringTrimmedString(s)) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

bool VTLStringContainsString(const QString& s, const QString& other, Qt::CaseSensitivity cs)
{
    // Qt finds an empty string in every string, so the empty cases are settled first.
    if (s.isEmpty() || other.isEmpty())
        return false;
    return s.contains(other, cs);
}

bool VTLStringEndsWithString(const QString& s, const QString& suffix)
{
    return !suffix.isEmpty() && s.endsWith(suffix);
}

QString VTLStringByDeletingBeginningComponent(const QString& s, const QString& prefix)
{
    // A string equal to the prefix comes back whole, not empty. Otherwise the rest loses one
    // joining slash: "a/b/c" without "a" gives "b/c".
    if (prefix.isEmpty() || !s.startsWith(prefix) || s.size() <= prefix.size())
        return s;
    QString rest = s.mid(prefix.size());
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return rest;
}

QString VTLStringByReplacingPrefix(const QString& s, const QString& oldPrefix, const QString& newPrefix, bool ignoringCase)
{
    // An empty prefix is never a prefix (the platform's rule).
    if (oldPrefix.isEmpty() || !s.startsWith(oldPrefix, ignoringCase ? Qt::CaseInsensitive : Qt::CaseSensitive))
        return s;
    return newPrefix + s.mid(oldPrefix.size());
}

QString VTLStringByReplacingSuffix(const QString& s, const QString& oldSuffix, const QString& newSuffix, bool ignoringCase)
{
    if (oldSuffix.isEmpty() || !s.endsWith(oldSuffix, ignoringCase ? Qt::CaseInsensitive : Qt::CaseSensitive))
        return s;
    return s.left(s.size() - oldSuffix.size()) + newSuffix;
}

// The round trip swaps what UTF-8 cannot hold, such as a surrogate without its partner, for a
// substitute character.
QString VTLStringByForcingUTF8Encoding(const QString& s)
{
    if (s.isNull())
        return s;
    // Qt answers a null string for no bytes; an empty string stays an empty one.
    const QString converted = QString::fromUtf8(s.toUtf8());
    return converted.isNull() ? QString(QLatin1String("")) : converted;
}

QString VTLStringLowercaseStringRecordingChangedCharacterRanges(const QString& s, QList<VTLRange>* changedRanges)
{
    return caseChanged(s, changedRanges, false);
}

QString VTLStringUppercaseStringRecordingChangedCharacterRanges(const QString& s, QList<VTLRange>* changedRanges)
{
    return caseChanged(s, changedRanges, true);
}

// Drops the shared leading components, then climbs once for each one left in the base. For
// "/a/b/c" and "/a/d", "/" and "a" go, "b", "c" and "d" remain, and one ".." is put in front.
QString VTLStringRelativePathFromBaseDirPath(const QString& path, const QString& baseDirPath)
{
    QStringList mine = pathComponents(path);
    QStringList base = pathComponents(baseDirPath);
    while (!mine.isEmpty() && !base.isEmpty() && mine.first() == base.first()) {
        mine.removeFirst();
        base.removeFirst();
    }
    for (int i = 0; i < base.size(); ++i)
        mine.prepend(QStringLiteral(".."));
    if (mine.isEmpty())
        return QStringLiteral(".");
    // The root marker is still here when the base had no components. Joining it like the others
    // would double the first slash, so it is written separately.
    if (mine.first() == QLatin1String("/"))
        return QLatin1Char('/') + mine.mid(1).join(QLatin1Char('/'));
    return mine.join(QLatin1Char('/'));
}

// The count must go before the suffix is looked for: "Page copy 2" with " copy" becomes "Page
// copy", which already ends with the suffix. If that name is taken, "Page copy 2" is tried next,
// since the plain name counts as the first.
QString VTLStringNameForCopiedItemWithSuffix(const QString& name, const QString& suffix,
                                             const std::function<bool(const QString&)>& exists)
{
    if (!exists)
        return QString();
    QString base = VTLStringByTrimmingNumericCountSuffix(name);
    if (!suffix.isNull() && !base.endsWith(suffix))
        base += suffix;
    if (!exists(base))
        return base;
    // The loop has no upper limit, so the callback must answer false for some candidate.
    for (quint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!exists(candidate))
            return candidate;
    }
}

QString VTLStringUniqueIdentifierForItemWithPrefix(const QString& prefix,
                                                   const std::function<bool(const QString&)>& exists)
{
    if (!exists)
        return QString();
    for (quint64 n = 1;; ++n) {
        const QString candidate = prefix + QString::number(n);
        if (!exists(candidate))
            return candidate;
    }
}

// The attributes become the base of an attributed text, so placing and drawing are left to the
// attributed string code.
void VTLStringDrawCenteredInRect(QPainter* painter, const QString& s, const QRectF& rect,
                                 const VTLStringAttributes& attributes)
{
    VTLAttributedText text;
    text.string = s;
    text.base = attributes;
    VTLAttributedStringDrawCenteredInRect(painter, text, rect);
}

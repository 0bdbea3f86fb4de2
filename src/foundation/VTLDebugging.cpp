/*
 * Supplies debugging helpers whose switches answer constants, plus a tag highlighter, an object
 * dumper, a test-run probe and a balanced-call log. The shorter highlighter functions fill in a
 * default and delegate to the longest one, which edits the text first and then computes colour
 * ranges over it. The call log reduces stack frames to caller names through callerOfFrame and
 * stores them per identifier, with one mutex guarding the table for writers and readers alike.
 */
#include "foundation/VTLDebugging.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLUncaughtException.h"
#include "platform/VTLClassRegistry.h"
#include "platform/VTLKeyValue.h"

#include <QRegularExpression>
#include <QTextCharFormat>

#include <cxxabi.h>
#include <cstdlib>

bool VTLDebuggingFeaturesEnabled()
{
    return false;
}

void VTLDebuggingInitialize() {}

bool VTLDebuggingPreferencesBooleanForKey(const QString& key)
{
    Q_UNUSED(key);
    return false;
}

QColor VTLDebuggingHighlightColor()
{
    return QColor::fromRgbF(0.98, 0.01, 0.5, 1.0);
}

std::optional<VTLAttributedText> VTLDebuggingHighlightTagsInHTMLStringWithColorAndInsertDivNewlines(
    const QString& html, const QColor& color, bool insertDivNewlines)
{
    // Empty but non-null html passes this check and yields a result with no colour ranges.
    if (html.isNull() || !color.isValid())
        return std::nullopt;
    VTLAttributedText result;
    // The line feeds go in before the scan, because the ranges are offsets into the final text and
    // a later insertion would shift them.
    result.string = html;
    if (insertDivNewlines)
        result.string.replace(QStringLiteral("</div>"), QStringLiteral("</div>\n\n"));
    const QString& text = result.string;
    const int n = text.size();
    QTextCharFormat format;
    format.setForeground(color);
    auto colour = [&](int start, int length) {
        if (length > 0)
            result.formats.append(QTextLayout::FormatRange{start, length, format});
    };
    // A scanner that skips white space before each token.
    int pos = 0;
    auto skipSpace = [&] {
        while (pos < n && text.at(pos).isSpace())
            ++pos;
    };
    // Stops on the character without consuming it, and returns n when it is not found.
    auto scanUpTo = [&](QChar c) {
        skipSpace();
        while (pos < n && text.at(pos) != c)
            ++pos;
        return pos;
    };
    int lastOpen = 0;
    while (pos < n) {
        const int open = scanUpTo(QLatin1Char('<'));
        // Recorded before the search for ">", so that leaving the loop early still tells where the
        // unclosed tag began.
        lastOpen = open;
        const int close = scanUpTo(QLatin1Char('>'));
        if (pos >= n)
            break;
        // The length counts both brackets: in "<b>x</b>" the first tag has open 0 and close 2,
        // giving start 0 and length 3.
        colour(open, close - open + 1);
        ++pos;  // past the ">"
    }
    // An unclosed last tag is coloured to the end.
    if (lastOpen > 0 && lastOpen < n && text.at(lastOpen) == QLatin1Char('<'))
        colour(lastOpen, n - lastOpen);
    return result;
}

std::optional<VTLAttributedText> VTLDebuggingHighlightTagsInHTMLStringAndInsertDivNewlines(const QString& html,
                                                                                          bool insertDivNewlines)
{
    return VTLDebuggingHighlightTagsInHTMLStringWithColorAndInsertDivNewlines(html, VTLDebuggingHighlightColor(),
                                                                             insertDivNewlines);
}

std::optional<VTLAttributedText> VTLDebuggingHighlightTagsInHTMLString(const QString& html)
{
    return VTLDebuggingHighlightTagsInHTMLStringAndInsertDivNewlines(html, true);
}

QString VTLDebuggingDescribeObject(const VTLKeyValueObject& object)
{
    QString text = QStringLiteral("<%1:0x%2").arg(object.className()).arg(quintptr(&object), 0, 16);
    // Walks from the object's own class up to the root; each class lists the keys it declares,
    // while the values are all read from the same object.
    for (const VTLKeyValueClass* cls = &object.keyValueClass(); cls; cls = cls->superclass()) {
        text += QStringLiteral(" <%1>\n").arg(cls->name());
        for (const VTLKeyInfo& key : cls->declaration().keys) {
            const QVariant value = object.value(key.key);
            // Both texts go into a single arg call, so a "%1" or "%2" inside a value is not taken
            // for a placeholder.
            text += QStringLiteral("  %1=%2\n").arg(key.key, value.isValid() ? value.toString() : QStringLiteral("(null)"));
        }
    }
    return text + QLatin1Char('>');
}

void VTLDebuggingDumpObject(const VTLKeyValueObject& object)
{
    VTLLog(QStringLiteral("%@"), VTLDebuggingDescribeObject(object));
}

bool VTLTestingIsHappening()
{
    VTLClassRef probe = VTLClassRegistry::shared().classNamed(QStringLiteral("XCTestProbe"));
    if (!probe)
        return false;
    // The operation may be absent or hold an empty function; both are ruled out before the call,
    // since calling an empty std::function throws.
    const auto* isTesting = probe->operation<std::function<bool()>>(QStringLiteral("isTesting"));
    return isTesting && *isTesting && (*isTesting)();
}

namespace {

// The caller named by one frame of a call stack: the text after the address ("2 App 0x1f3a
// -[Page load] + 12") or, in the form "binary(symbol+0x1a) [0x55...]", the demangled symbol.
QString callerOfFrame(const QString& frame)
{
    static const QRegularExpression addressForm(QStringLiteral("0x[0-9a-fA-F]+ (.*)$"));
    static const QRegularExpression symbolForm(QStringLiteral("\\(([^+)]*)(\\+0x[0-9a-fA-F]+)?\\)"));
    // The parenthesised form is tried first: "app(_Z3foov+0x1a) [0x55]" gives "foo()". With no
    // symbol, as in "app(+0x1a) [0x55]", the address form finds no text either and the whole frame
    // is returned.
    const QRegularExpressionMatch symbol = symbolForm.match(frame);
    if (symbol.hasMatch() && !symbol.captured(1).isEmpty()) {
        int status = 0;
        const QByteArray mangled = symbol.captured(1).toUtf8();
        char* text = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
        // Names that are not mangled, such as plain C functions, fail to demangle and are kept as
        // they stand.
        const QString name = status == 0 && text ? QString::fromUtf8(text) : symbol.captured(1);
        // The demangler allocates its result with malloc, so it is released with free, which also
        // accepts null.
        std::free(text);
        return name;
    }
    const QRegularExpressionMatch address = addressForm.match(frame);
    return address.hasMatch() ? address.captured(1) : frame;
}

} // namespace

void VTLBalancedCallLog::logCallForIdentifier(const QString& identifier, const QString& extraMessage)
{
    logCallForIdentifierWithCallStack(identifier, extraMessage, VTLCallStackSymbols());
}

void VTLBalancedCallLog::logCallForIdentifierWithCallStack(const QString& identifier, const QString& extraMessage,
                                                           const QStringList& callStack)
{
    QMutexLocker lock(&m_mutex);
    QStringList& calls = m_log[identifier];
    if (callStack.size() < 4)
        return;
    // Indexes 2 and 3 skip the two innermost frames. For frames a, b, c, d the entry reads "d ->
    // c", and with the message "m" it reads "d : m -> c : m".
    QString frame2 = callerOfFrame(callStack.at(2));
    QString frame3 = callerOfFrame(callStack.at(3));
    if (!extraMessage.isNull()) {
        frame2 = frame2 + QStringLiteral(" : ") + extraMessage;
        frame3 = frame3 + QStringLiteral(" : ") + extraMessage;
    }
    calls.append(frame3 + QStringLiteral(" -> ") + frame2);
}

void VTLBalancedCallLog::clearLogForIdentifier(const QString& identifier)
{
    if (identifier.isNull())
        return;
    QMutexLocker lock(&m_mutex);
    m_log.remove(identifier);
}

QHash<QString, QStringList> VTLBalancedCallLog::log() const
{
    QMutexLocker lock(&m_mutex);
    // The copy is made under the lock and shares its data until the next write, so the caller can
    // read it without holding the mutex.
    return m_log;
}

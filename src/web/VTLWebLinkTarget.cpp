#include "web/VTLWebLinkTarget.h"

#include <QUrl>

#include "foundation/VTLLog.h"
#include "web/VTLWebLogEscaped.h"

#include <QMutex>
#include <QSet>

bool VTLLinkTargetIsAllowed(const QString& target)
{
    // Browsers drop control characters and blanks around and inside a URL's scheme
    // ("java\tscript:", " javascript:"), and read "\" as "/": compare what they would read.
    QString compact;
    compact.reserve(target.size());
    for (QChar c : target)
        if (c.unicode() > 0x20 && c.unicode() != 0x7F)
            compact.append(c == QLatin1Char('\\') ? QLatin1Char('/') : c);
    if (compact.isEmpty())
        return true;  // the page itself
    // "//host/..." leaves the bundle for whatever host it names.
    if (compact.startsWith(QLatin1String("//")))
        return false;
    for (int i = 0; i < compact.size(); ++i) {
        const QChar c = compact.at(i);
        if (c == QLatin1Char(':')) {
            const QString scheme = compact.left(i).toLower();
            return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")
                || scheme == QLatin1String("tel");
        }
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return true;  // relative: no scheme before the path
    }
    return true;
}

QString VTLLinkTargetForOutput(const QString& target, const char* where)
{
    if (target.isEmpty() || VTLLinkTargetIsAllowed(target))
        return target;
    static QMutex mutex;
    static QSet<QString> warned;
    QMutexLocker lock(&mutex);
    // Bounded: a hostile project with many targets gets its first warnings only.
    if (warned.size() < 1000 && !warned.contains(target)) {
        warned.insert(target);
        lock.unlock();
        VTLLog(QStringLiteral("left out a %@ link with a refused target: %@"), QString::fromLatin1(where),
               VTLWebLogEscaped(target, 200));
    }
    return {};
}

QString VTLWebRelativePathURLText(const QString& path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/@.-_~"));
}

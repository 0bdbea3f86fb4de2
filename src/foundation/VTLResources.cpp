/*
 * Finds the application's resource folder, loads string tables from it and fills printf-like
 * formats. A localized format goes through the table lookup first and then through the formatter.
 * The lookup merges a table's files when the table is first requested and keeps the result for the
 * life of the process, so later changes to the files are not seen. The resource folder is likewise
 * settled at the first call.
 */
#include "foundation/VTLResources.h"

#include "foundation/VTLCFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace {

QString resourceRoot()
{
    // Evaluated once, so the first call must come after the QCoreApplication exists: without it
    // appDir is empty, the candidates are skipped and the fallback below stays in force.
    static const QString root = [] {
        const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                            : QString();
        for (const QString& candidate : {appDir + QStringLiteral("/resources"),
                                         appDir + QStringLiteral("/../resources"),
                                         appDir + QStringLiteral("/../share/vantolo/resources")}) {
            // The "strings" subfolder is the test, so a resource folder without it is passed over.
            if (!appDir.isEmpty() && QFileInfo(candidate + QStringLiteral("/strings")).isDir())
                return QDir(candidate).canonicalPath();
        }
#ifdef VTL_SOURCE_RESOURCES_DIR
        return QStringLiteral(VTL_SOURCE_RESOURCES_DIR);
#else
        return appDir + QStringLiteral("/resources");
#endif
    }();
    return root;
}

using Table = QHash<QString, QString>;

Table loadTable(const QString& table)
{
    Table result;
    QDir dir(VTLResourcePath(QStringLiteral("strings")));
    // The dot in the second pattern keeps other tables out: for "Errors" it takes
    // "Errors.menu.json" but not "ErrorsExtra.json". Sorting by name fixes which file wins when a
    // key occurs twice: the later insert replaces the earlier.
    QStringList files = dir.entryList({table + QStringLiteral(".json"), table + QStringLiteral(".*.json")},
                                      QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A file that does not parse yields an empty object and so adds no keys; a value that is
        // not a string is stored as empty text.
        const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            result.insert(it.key(), it.value().toString());
    }
    return result;
}

QString formatNumberArg(const QVariant& v, QChar conv, int precision, bool isUnsigned)
{
    // An invalid variant converts to 0, so a number conversion whose argument is missing prints
    // zero.
    switch (conv.unicode()) {
    case 'f': case 'F':
        return VTLStringWithCFormat("%.*f", precision < 0 ? 6 : precision, v.toDouble());
    case 'g':
        return VTLStringWithCFormat("%.*g", precision < 0 ? 6 : precision, v.toDouble());
    case 'e':
        return VTLStringWithCFormat("%.*e", precision < 0 ? 6 : precision, v.toDouble());
    case 'x': return QString::number(v.toULongLong(), 16);
    case 'X': return QString::number(v.toULongLong(), 16).toUpper();
    case 'c': return QString(QChar(v.toInt()));
    default:
        if (isUnsigned)
            return QString::number(v.toULongLong());
        return QString::number(v.toLongLong());
    }
}

} // namespace

QString VTLResourcePath(const QString& relative)
{
    return resourceRoot() + QLatin1Char('/') + relative;
}

QString VTLLocalizedString(const QString& key, const QString& table)
{
    // A standard mutex: the thread checker sees it (Qt's own locks are not instrumented), and the
    // styles derivation asks for names off the main thread.
    static std::mutex mutex;
    static QHash<QString, Table> tables;
    // Held while the table loads, so threads that ask for a new table together load it once. A
    // table without files is cached empty and answers with the keys.
    std::lock_guard lock(mutex);
    auto it = tables.find(table);
    if (it == tables.end())
        it = tables.insert(table, loadTable(table));
    return it->value(key, key);
}

// Scans the format once, copying plain text and parsing each specifier with j while i stays on its
// '%'. For "%1$.2f" the index becomes 0, the precision 2, and j ends on 'f'.
QString VTLStringWithFormat(const QString& format, const QVariantList& args)
{
    QString out;
    out.reserve(format.size() + 16 * args.size());
    int nextArg = 0;
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        int j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        // Positional index "N$".
        int argIndex = -1;
        int k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        // Digits count as an index only when '$' follows. In "%5d" j stays before the 5, which is
        // then skipped as a width.
        if (k < n && k > j && format.at(k) == QLatin1Char('$')) {
            argIndex = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        // Flags and width are accepted and ignored, precision is kept.
        while (j < n && QStringLiteral("-+ #0").contains(format.at(j)))
            ++j;
        while (j < n && format.at(j).isDigit())
            ++j;
        // -1 means no precision was given; "%.f" gives 0, because the empty digit text converts to
        // 0.
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            int p0 = j;
            while (j < n && format.at(j).isDigit())
                ++j;
            precision = format.mid(p0, j - p0).toInt();
        }
        while (j < n && QStringLiteral("hlqLzjt").contains(format.at(j)))
            ++j;
        // The format ended inside a specifier, so the unfinished text is written as it stands,
        // from its '%' on.
        if (j >= n) {
            out.append(format.mid(i));
            break;
        }
        const QChar conv = format.at(j);
        // Positional specifiers leave nextArg alone: in "%2$@ %@" the second one takes the first
        // argument.
        if (argIndex < 0)
            argIndex = nextArg++;
        const QVariant arg = argIndex >= 0 && argIndex < args.size() ? args.at(argIndex) : QVariant();
        if (conv == QLatin1Char('@') || conv == QLatin1Char('s')) {
            out.append(arg.isValid() && !arg.isNull() ? arg.toString() : QStringLiteral("(null)"));
        } else if (QStringLiteral("diuoxXfFgecp").contains(conv)) {
            out.append(formatNumberArg(arg, conv, precision, conv == QLatin1Char('u')));
        } else {
            // An unknown conversion is copied unchanged, but without a positional index it has
            // still used up an argument.
            out.append(format.mid(i, j - i + 1));
        }
        i = j;
    }
    return out;
}

QString VTLLocalizedFormat(const QString& key, const QString& table, const QVariantList& args)
{
    return VTLStringWithFormat(VTLLocalizedString(key, table), args);
}

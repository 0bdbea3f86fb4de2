/*
 * Builds template folders for the export tests, inspects what an export wrote and prepares the
 * command line of a headless browser. A description goes from Qt values through a recursive
 * property list writer into a template's plist file, or an existing template is copied with its
 * description edited on the way. The check for missing references takes the sorted listing of an
 * export's files, reads the pages and style sheets among them and resolves what they name on disk.
 * Linking this code in also sets the rendering helper's path during static initialisation, before
 * a test body runs.
 */
#include "VTLExportTestTemplates.h"

#include "common/VTLTestSupport.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Appends one value as XML and calls itself for the entries of maps and lists, so nesting may go
// as deep as the description does. The enclosing plist element is left to exportTestPropertyList.
void appendPropertyListValue(QByteArray& out, const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QVariantMap: {
        out += "<dict>";
        // QVariantMap iterates in key order, so the same description gives the same bytes whatever
        // order it was filled in.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += "<key>" + it.key().toHtmlEscaped().toUtf8() + "</key>";
            appendPropertyListValue(out, it.value());
        }
        out += "</dict>";
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        out += "<array>";
        for (const QVariant& entry : value.toList())
            appendPropertyListValue(out, entry);
        out += "</array>";
        break;
    case QMetaType::Bool:
        out += value.toBool() ? "<true/>" : "<false/>";
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>";
        break;
    // A type without a case of its own is written as text: a double 1.5 becomes the string 1.5,
    // not a number.
    default:
        out += "<string>" + value.toString().toHtmlEscaped().toUtf8() + "</string>";
    }
}

} // namespace

QByteArray exportTestPropertyList(const QVariant& value)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    appendPropertyListValue(out, value);
    return out + "</plist>";
}

bool exportTestWriteTemplate(const QString& folder, const QVariantMap& description)
{
    // mkpath also succeeds for a folder that already exists; when it fails, no file is attempted.
    return QDir().mkpath(folder) && VTLTest::writeFile(QDir(folder).filePath(QStringLiteral("VTLTemplate.plist")),
                                              exportTestPropertyList(description));
}

QStringList exportTestFilesBelow(const QString& folder)
{
    QStringList files;
    // Hidden and System bring in dot files and links whose target is gone, so stray output shows
    // up when a test compares listings.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // isDir follows links, so a link to a folder needs the second test to be listed.
        if (!it.fileInfo().isDir() || it.fileInfo().isSymLink())
            files.append(QDir(folder).relativeFilePath(path));
    }
    files.sort();
    return files;
}

// Works file by file and stops at the first failure, leaving in `to` whatever was copied before
// it. The filter passes over dot files, and a folder without files gets no counterpart.
bool exportTestCopyTemplate(const QString& from, const QString& to, const QList<QPair<QString, QString>>& replacements)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray data = file.readAll();
        // The pairs run in order on the raw XML, so a later pair also sees text put in by an
        // earlier one, and the searched text must be spelled as in the file, entities included.
        if (path.endsWith(QLatin1String("VTLTemplate.plist")))
            for (const auto& replacement : replacements)
                data.replace(replacement.first.toUtf8(), replacement.second.toUtf8());
        if (!VTLTest::writeFile(to + QLatin1Char('/') + QDir(from).relativeFilePath(path), data))
            return false;
    }
    return true;
}

QStringList exportTestMissingReferences(const QString& folder)
{
    // The pattern takes double-quoted values; capture 1 is the attribute's name, which decides
    // below whether capture 2 is one reference or a list.
    static const QRegularExpression attribute(
        QStringLiteral("\\b(src|href|poster|data-urls|data-fullscreenUrls)\\s*=\\s*\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?([^'\")]*)['\"]?\\s*\\)"));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList missing;
    for (const QString& file : exportTestFilesBelow(folder)) {
        if (!file.endsWith(QLatin1String(".htm")) && !file.endsWith(QLatin1String(".html")) && !file.endsWith(QLatin1String(".css")))
            continue;
        QFile in(QDir(folder).filePath(file));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(in.readAll());
        QStringList references;
        for (auto it = attribute.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            // The subarticle lists join their entries with ':'.
            if (match.captured(1).startsWith(QLatin1String("data-"), Qt::CaseInsensitive))
                references += match.captured(2).split(QLatin1Char(':'), Qt::SkipEmptyParts);
            else
                references << match.captured(2);
        }
        for (auto it = url.globalMatch(text); it.hasNext();)
            references << it.next().captured(1);
        // A reference is relative to the file that holds it: ../img/b.png in css/a.css means
        // img/b.png of the export.
        const QDir base = QFileInfo(QDir(folder).filePath(file)).dir();
        for (const QString& reference : references) {
            // Fragment and query are cut before percent-decoding, so an encoded # stays part of
            // the name: a%20b.htm?x=1#top becomes "a b.htm".
            const QString path = QUrl::fromPercentEncoding(reference.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0).toUtf8());
            // Entries of the subarticle lists that are not paths (numbers of viewports and the like).
            if (path.isEmpty() || scheme.match(reference).hasMatch() || reference.startsWith(QLatin1String("//")) || !path.contains(QLatin1Char('.')))
                continue;
            if (!QFileInfo::exists(base.filePath(path)))
                missing << file + QStringLiteral(": ") + reference;
        }
    }
    return missing;
}

QString exportTestChromiumPath()
{
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QStringList exportTestChromiumArguments(const QString& profile, const QStringList& extra, const QUrl& url)
{
    QStringList arguments{QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                          QStringLiteral("--disable-default-apps"), QStringLiteral("--hide-scrollbars"),
                          QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
                          QStringLiteral("--proxy-server=127.0.0.1:9"), QStringLiteral("--proxy-bypass-list=127.0.0.1"),
                          QStringLiteral("--user-data-dir=") + profile};
    return arguments + extra + QStringList{url.toString()};
}

// Exports with thumbnail recipes render pages in the rendering helper built with the tests.
namespace {
// The constant exists for the side effect of its initialiser. The macro must expand to a string
// literal, as QStringLiteral accepts nothing else.
const bool kExportTestHelperPathSet = [] {
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    return true;
}();
} // namespace

#include "VTLExportTestTemplates.h"

#include "common/VTLTestSupport.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>

namespace {

void appendPropertyListValue(QByteArray& out, const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QVariantMap: {
        out += "<dict>";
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
    return QDir().mkpath(folder) && VTLTest::writeFile(QDir(folder).filePath(QStringLiteral("VTLTemplate.plist")),
                                              exportTestPropertyList(description));
}

QStringList exportTestFilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isDir() || it.fileInfo().isSymLink())
            files.append(QDir(folder).relativeFilePath(path));
    }
    files.sort();
    return files;
}

bool exportTestCopyTemplate(const QString& from, const QString& to, const QList<QPair<QString, QString>>& replacements)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray data = file.readAll();
        if (path.endsWith(QLatin1String("VTLTemplate.plist")))
            for (const auto& replacement : replacements)
                data.replace(replacement.first.toUtf8(), replacement.second.toUtf8());
        if (!VTLTest::writeFile(to + QLatin1Char('/') + QDir(from).relativeFilePath(path), data))
            return false;
    }
    return true;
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
const bool kExportTestHelperPathSet = [] {
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    return true;
}();
} // namespace

/*
 * Finds the faces the engine cannot reach by family name, converts each to a WOFF file and
 * describes them to pages as CSS rules. The face list is filtered first, then each remaining face
 * gets its file from a conversion cache. The finished rule text is cached beside it and rebuilt
 * when the face database's generation has changed. Both caches share one mutex, which is not
 * recursive, so code that walks the face list must not already hold it.
 */
#include "graphics/VTLFontEngineFaces.h"

#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"
#include "graphics/VTLFontWoffer.h"
#include "foundation/VTLFileSys.h"
#include "web/VTLWebEngineFontFaces.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

namespace {

// Process-wide state; the lock covers all the other members.
struct FaceFiles
{
    std::mutex lock;
    std::unique_ptr<QTemporaryDir> folder;
    QHash<QString, QString> files;  // file#index -> the WOFF's path; empty: conversion failed
    int rulesGeneration = -1;
    QString rules;
};

FaceFiles& faceFiles()
{
    static FaceFiles files;
    return files;
}

bool isSfntFace(const VTLFontFace& face)
{
    return !face.family().isEmpty() && !face.file.isEmpty() && !VTLFontFileIsType1(face.file);
}

// The face's WOFF file, converted on first use; empty when it cannot be made. Under the lock.
QString faceFileLocked(FaceFiles& files, const VTLFontFace& face)
{
    // One file can hold several faces, so the index is part of the key: faces 0 and 1 of a.ttc are
    // a.ttc#0 and a.ttc#1.
    const QString key = face.file + QLatin1Char('#') + QString::number(face.index);
    if (const auto known = files.files.constFind(key); known != files.files.constEnd())
        return *known;
    if (!files.folder) {
        files.folder = std::make_unique<QTemporaryDir>(QDir(VTLTemporaryDirectory()).filePath(QStringLiteral("vantolo-faces-XXXXXX")));
        if (files.folder->isValid())
            VTLWebNetworkAccessManager::addDefaultAllowedRoot(files.folder->path());
    }
    QString path;
    if (files.folder->isValid()) {
        // Failed conversions are entered in the hash too, so its size grows with each new key and
        // no file name is used twice: the third face gets 2.woff.
        path = files.folder->filePath(QStringLiteral("%1.woff").arg(files.files.size()));
        if (VTLFontWoffer().fontWoffFromFont(VTLFont(face, 12), QUrl::fromLocalFile(path)).isEmpty())
            path.clear();
    }
    files.files.insert(key, path);
    return path;
}

// The faces drawn from their files with their WOFF files, one per PostScript name: the first
// face of that name, as VTLFont::fontWithName resolves it.
QList<std::pair<QSharedPointer<const VTLFontFace>, QString>> facesDrawnFromFiles()
{
    QList<std::pair<QSharedPointer<const VTLFontFace>, QString>> drawn;
    QSet<QString> named;
    FaceFiles& files = faceFiles();
    for (const auto& face : VTLFontAllFaces()) {
        if (named.contains(face->postScriptName))
            continue;
        // The name is taken before the checks below, so a first face that the engine finds by
        // itself also rules out later faces of the same name.
        named.insert(face->postScriptName);
        if (!isSfntFace(*face) || VTLFontEngineFindsFamily(*face))
            continue;
        std::lock_guard guard(files.lock);
        const QString path = faceFileLocked(files, *face);
        if (!path.isEmpty())
            drawn.append({face, path});
    }
    return drawn;
}

// Every page asks for the rules as it starts loading.
const bool g_rulesProvided = [] {
    VTLWebSetEngineFontFaceRulesProvider(&VTLFontEngineFaceRules);
    return true;
}();

} // namespace

bool VTLFontEngineFindsFamily(const VTLFontFace& face)
{
    // QFontDatabase needs a GUI application, so it is not touched without one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    return !face.family().isEmpty() && QFontDatabase().hasFamily(face.family());
}

bool VTLFontEngineDrawsFaceFromFile(const VTLFontFace& face)
{
    if (!isSfntFace(face) || VTLFontEngineFindsFamily(face))
        return false;
    FaceFiles& files = faceFiles();
    std::lock_guard guard(files.lock);
    return !faceFileLocked(files, face).isEmpty();
}

QString VTLFontEngineFaceRules()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    // Read before the faces are walked: if the fonts change meanwhile, the text is stored under
    // the older number and the next call builds it again.
    const int generation = VTLFontFaceDatabaseGeneration();
    FaceFiles& files = faceFiles();
    {
        // The lock ends with this block because facesDrawnFromFiles takes it again. Two threads
        // may then both build the rules, but they share the converted files.
        std::lock_guard guard(files.lock);
        if (files.rulesGeneration == generation)
            return files.rules;
    }
    QStringList rules;
    for (const auto& [face, path] : facesDrawnFromFiles()) {
        const uint32_t traits = VTLFontManager::traitsOfFace(*face);
        rules.append(VTLFontFaceRule(face->postScriptName, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded),
                                     traits & kVTLBoldFontMask, traits & kVTLItalicFontMask));
    }
    std::lock_guard guard(files.lock);
    files.rules = rules.join(QLatin1Char('\n'));
    files.rulesGeneration = generation;
    return files.rules;
}

QString VTLFontEngineFacePreloadHTML()
{
    if (VTLFontEngineFaceRules().isEmpty())
        return {};
    QString html;
    for (const auto& drawn : facesDrawnFromFiles())
        html += QStringLiteral("<span style=\"%1\">x</span>")
                    .arg(VTLFontCSSFaceStringForFont(VTLFont(*drawn.first, 12), true).toHtmlEscaped());
    // Moved off the page and hidden but still laid out, which is what makes the engine load the
    // fonts; display:none would prevent that.
    return QStringLiteral("<div %1 style=\"position:absolute;left:-10000px;top:0;visibility:hidden\">%2</div>")
        .arg(QLatin1String(kVTLWebEngineFontFacesMarkerAttribute), html);
}

// Works on code points, so surrogate pairs stay whole. For example, a<b becomes a\3c b, with the
// space ending the escape.
QString VTLFontCSSStringContentEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\' || c == U'\'' || c == U'"') {
            out += QLatin1Char('\\');
            out += QChar(char16_t(c));
        } else if (c < 0x20 || c == 0x7f || c == U'<' || c == U'>') {
            // Hex escapes end with a space, which the parser consumes; NUL is not allowed in CSS.
            out += QStringLiteral("\\%1 ").arg(c == 0 ? 0xfffdu : uint(c), 0, 16);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

// One arg call fills in all four values, so a %2 inside a family name is not taken for a
// placeholder.
QString VTLFontFaceRule(const QString& family, const QString& fileName, bool bold, bool italic)
{
    return QStringLiteral("@font-face{font-family:'%1';src:url('%2');font-weight:%3;font-style:%4;}")
        .arg(VTLFontCSSStringContentEscaped(family), VTLFontCSSStringContentEscaped(fileName),
             bold ? QStringLiteral("bold") : QStringLiteral("normal"),
             italic ? QStringLiteral("italic") : QStringLiteral("normal"));
}

/*
 * Encodes the fonts of a tracker as WOFF files in a folder and builds the CSS rules that load
 * them. exportedFontNamesForFonts first gives each distinct font name its own file name;
 * exportFontsWithBaseURL then takes the fonts in tracker order, finds a platform font for each,
 * and encodes a file once however many tracked fonts share it. A rule is returned only for a font
 * whose file was written. writeFontsAndStyleSheet puts the checks on folder and sheet name before
 * this and joins the rules into the sheet.
 */
#include "export/VTLFontExporter.h"

#include "foundation/VTLError.h"
#include "foundation/VTLFileSys.h"
#include "graphics/VTLFontEngineFaces.h"

#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <utility>

const QString kVTLFontExporterDefaultStyleSheetName = QStringLiteral("custom-fonts.css");

namespace {

// Far below every file system's name limit, with room for the suffix and the extension.
constexpr int kMaxFontFileBaseLength = 160;
// A WOFF of a font the woffer accepted; bounds the read-back of the encoded file.
constexpr int64_t kMaxWoffFileSize = int64_t(1) << 30;

bool isSafeFontFileNameCharacter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-'
           || c == U'_' || c == U'.';
}

// Goes by code points, so a character outside the basic plane becomes one "_" and not two. A name
// arriving as "Käse Sans" gives "K_se_Sans", ".Hidden" gives "_Hidden", and an empty one gives
// "font". The result is plain ASCII, so the length limit counts bytes as well as characters.
QString safeFontFileBaseName(const VTLTrackedFont& font)
{
    QString safe;
    for (const char32_t c : font.fileSystemSafeFontName().toUcs4()) {
        if (safe.size() >= kMaxFontFileBaseLength)
            break;
        safe += isSafeFontFileNameCharacter(c) ? QChar(char16_t(c)) : QLatin1Char('_');
    }
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("font") : safe;
}

// The name the font is known by in the project and in its errors.
QString trackedFontSourceName(const VTLTrackedFont& font)
{
    // Also the key by which fonts share one exported file, so both uses must keep to the same
    // choice of name.
    return font.postscriptName().isEmpty() ? font.fontName() : font.postscriptName();
}

// Encodes into a private temporary folder, then renames the file into place.
bool writeFontWoffFile(const VTLFontWoffer& woffer, const VTLFont& font, const QString& target, VTLError* error)
{
    const QString work = VTLTemporaryUniqueDirectoryURL().toLocalFile();
    if (work.isEmpty() || !VTLFileSysDirectoryExistsAtPath(work, true)) {
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(work)));
        return false;
    }
    const QString encoded = work + QStringLiteral("/font.woff");
    VTLError conversionError;
    bool ok = !woffer.fontWoffFromFont(font, QUrl::fromLocalFile(encoded), &conversionError).isEmpty();
    if (!ok) {
        // Covers a failed encoding that set no error of its own, so the caller does not get an
        // empty error for a missing font.
        VTLError::set(error, conversionError ? conversionError
                                             : VTLError::fontConversionNotSupportedErrorForFontURL(font.fileURL(),
                                                                                                   font.fontName()));
    } else {
        int err = 0;
        // Read back so that the target gets its bytes from one atomic write; a null array means
        // the read failed, and the write is then not tried.
        const QByteArray bytes = VTLFileSysReadFileBelowRoot(work, QStringLiteral("font.woff"), &err, kMaxWoffFileSize);
        ok = !bytes.isNull() && VTLFileSysWriteFileAtomically(target, bytes, &err);
        if (!ok)
            VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err ? err : EIO, QUrl::fromLocalFile(target)));
    }
    // Reached on success and on failure of the encoding, so the encoded copy does not outlive the
    // call.
    VTLFileSysSafeDeleteFileAtPath(work);
    return ok;
}

bool isPlainStyleSheetName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

VTLFontExporter::VTLFontExporter(VTLFontTrackerPtr fontTracker, VTLFontWoffer fontWoffer)
    : m_fontTracker(std::move(fontTracker)), m_fontWoffer(fontWoffer)
{
}

QString VTLFontExporter::exportedFontNameForTrackedFont(const VTLTrackedFont& font)
{
    return safeFontFileBaseName(font) + QStringLiteral(".woff");
}

QHash<QString, QString> VTLFontExporter::exportedFontNames() const
{
    return m_fontTracker ? exportedFontNamesForFonts(m_fontTracker->allTrackedFonts()) : QHash<QString, QString>();
}

// Names are handed out in list order, so the same list gives the same names each time. Three
// different font names whose base names are A_B, A_B and a_b get A_B.woff, A_B-2.woff and
// a_b-3.woff: the last finds both "a_b.woff" and "a_b-2.woff" taken in lower case. Fonts with one
// source name skip the numbering and reuse its file.
QHash<QString, QString> VTLFontExporter::exportedFontNamesForFonts(const QList<VTLTrackedFontPtr>& fonts)
{
    QHash<QString, QString> names;
    QHash<QString, QString> fileBySource;
    QSet<QString> taken;  // lower-cased: exports are read on file systems that ignore case
    for (const VTLTrackedFontPtr& font : fonts) {
        const QString source = trackedFontSourceName(*font);
        auto known = fileBySource.constFind(source);
        if (known == fileBySource.constEnd()) {
            const QString base = safeFontFileBaseName(*font);
            QString file = base + QStringLiteral(".woff");
            for (int n = 2; taken.contains(file.toLower()); ++n)
                file = base + QStringLiteral("-%1.woff").arg(n);
            taken.insert(file.toLower());
            known = fileBySource.insert(source, file);
        }
        names.insert(font->identifier(), known.value());
    }
    return names;
}

QString VTLFontExporter::escapedCSSStringContent(const QString& text)
{
    return VTLFontCSSStringContentEscaped(text);
}

QString VTLFontExporter::fontFaceRule(const QString& family, const QString& fileName, bool bold, bool italic)
{
    // The editor's pages carry the same rule for the faces the engine draws from their files.
    return VTLFontFaceRule(family, fileName, bold, italic);
}

QStringList VTLFontExporter::exportFontsWithBaseURL(const QUrl& baseFolder, const QStringList& skippedFontNames,
                                                    QList<VTLError>* errors) const
{
    QStringList rules;
    QList<VTLError> failures;
    const QString folder = baseFolder.toLocalFile();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // Never a name resolved against some other folder.
        failures.append(VTLError::fileSystemDirectoryNotFoundErrorForURL(baseFolder));
        if (errors)
            *errors = failures;
        return rules;
    }
    const QList<VTLTrackedFontPtr> fonts = m_fontTracker ? m_fontTracker->allTrackedFonts() : QList<VTLTrackedFontPtr>();
    // Named from the full list, before any font is skipped or fails, so the names agree with
    // exportedFontNames.
    const QHash<QString, QString> names = exportedFontNamesForFonts(fonts);
    QHash<QString, bool> writtenFiles;  // file name -> written; fonts of one name share the file
    for (const VTLTrackedFontPtr& tracked : fonts) {
        VTLFont font = tracked->font();
        // A face this machine lacks (the text boxes' default among them) is drawn with the
        // substitute the tracker resolved it to, named by its PostScript name: that face is written.
        if (!font && !tracked->postscriptName().isEmpty())
            font = VTLFont::fontWithName(tracked->postscriptName(), 12);
        if (!font) {
            failures.append(VTLError::documentLoadingFontNotFoundErrorForFontName(trackedFontSourceName(*tracked)));
            continue;
        }
        // Compares the platform font's name, which for a substituted face is the substitute's.
        if (skippedFontNames.contains(font.fontName()))
            continue;
        const QString fileName = names.value(tracked->identifier());
        auto written = writtenFiles.constFind(fileName);
        if (written == writtenFiles.constEnd()) {
            VTLError error;
            const bool ok = writeFontWoffFile(m_fontWoffer, font, folder + QLatin1Char('/') + fileName, &error);
            if (!ok)
                failures.append(error);
            // A failure is remembered too: a later font sharing the file is not encoded again, but
            // adds an error of its own and gets no rule.
            written = writtenFiles.insert(fileName, ok);
        } else if (!written.value()) {
            failures.append(VTLError::fontConversionNotSupportedErrorForFontURL(font.fileURL(), font.fontName()));
        }
        if (written.value()) {
            // Each tracked font gets its own rule even when the file is shared, since bold and
            // italic come from the tracked font.
            const QString family = tracked->postscriptName().isEmpty() ? font.fontName() : tracked->postscriptName();
            rules.append(fontFaceRule(family, fileName, tracked->isBold(), tracked->isItalic()));
        }
    }
    if (errors)
        *errors = failures;
    return rules;
}

bool VTLFontExporter::writeFontsAndStyleSheet(const QUrl& folder, const QString& styleSheetName, bool writeStyleSheet,
                                              QList<VTLError>* errors) const
{
    QList<VTLError> failures;
    const QString path = folder.toLocalFile();
    // Checked before the folder is made, so a refused sheet name leaves nothing on disk;
    // "css/a.css" and ".." are refused. The name is not looked at when no sheet is wanted.
    if (writeStyleSheet && !isPlainStyleSheetName(styleSheetName)) {
        failures.append(VTLError::fileSystemInvalidArgumentsErrorWithDescription(styleSheetName));
    } else if (path.isEmpty() || !VTLFileSysDirectoryExistsAtPath(path, true)) {
        failures.append(VTLError::fileSystemDirectoryCreationErrorForURL(folder));
    } else {
        // Font failures do not stop the sheet: it is written with the rules of the fonts that
        // succeeded, and the method still returns false.
        const QStringList rules = exportFontsWithBaseURL(folder, {}, &failures);
        const QString sheet = path + QLatin1Char('/') + styleSheetName;
        int err = 0;
        if (writeStyleSheet && !VTLFileSysWriteFileAtomically(sheet, rules.join(QLatin1Char('\n')).toUtf8(), &err))
            failures.append(VTLError::fileSystemPOSIXErrorWithErrno(err ? err : EIO, QUrl::fromLocalFile(sheet)));
    }
    if (errors)
        errors->append(failures);
    return failures.isEmpty();
}

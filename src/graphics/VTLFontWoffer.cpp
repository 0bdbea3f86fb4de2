/*
 * Conversion goes through three stages: choose the file that holds the face, encode it, clean up.
 * `face` stays at the input path unless an extraction or unpacking finds a file for the wanted
 * font name, so a search without a result still leads to an attempt on the original. The metric
 * and gasp repairs touch only bytes in memory, while the retry reads a repaired copy from disk.
 * Cleanup waits until both attempts are over, because `face` may point into the working folder,
 * and it runs whether or not encoding worked.
 */
#include "graphics/VTLFontWoffer.h"

#include "foundation/VTLFileSys.h"
#include "graphics/VTLFontFiles.h"
#include "graphics/VTLMacFontResource.h"
#include "graphics/VTLSfnt.h"
#include "graphics/VTLWOFF.h"

#include <QFile>
#include <QFileInfo>
#include <limits>

namespace {

// Gives a null string when the folder does not exist, and callers then skip both the extraction
// and the deletion.
QString makeWorkingFolder()
{
    const QString folder = VTLTemporaryUniqueDirectoryURL().toLocalFile();
    return !folder.isEmpty() && VTLFileSysDirectoryExistsAtPath(folder, true) ? folder : QString();
}

bool readFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    // The encoder takes its length as int32_t, so a file above 2147483647 bytes is refused before
    // it is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > std::numeric_limits<int32_t>::max())
        return false;
    bytes = file.readAll();
    return true;
}

// One attempt: repair metrics and hinting in memory, then encode and write.
bool encodeAttempt(QByteArray& bytes, const QByteArray& targetPath)
{
    // The repairs and the encoder share this pointer: the edits land in the caller's `bytes`, keep
    // its length, and must come before the encoding to have an effect.
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    VTLFontFixVerticalMetricsForTTF_OTF_Font(p, size_t(bytes.size()));
    VTLFontFixOverzealousGaspTable(p, size_t(bytes.size()));
    return VTLc_convertFontData(p, int32_t(bytes.size()), targetPath.constData()) == 0;
}

} // namespace

QUrl VTLFontWoffer::fontWoffFromFont(const VTLFont& font, const QUrl& targetFile, VTLError* error) const
{
    const QUrl file = font.fileURL();
    if (file.isEmpty())
        return {};
    return fontWoffFromFontFile(file, targetFile, font.fontName(), error);
}

QUrl VTLFontWoffer::fontWoffFromFontFile(const QUrl& fontFile, const QUrl& targetFile, const QString& fontName,
                                         VTLError* error) const
{
    const QString path = fontFile.toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    const int64_t dataForkSize = VTLFileSysGetFileSizeForURL(fontFile);
    QString face = path;
    QString workingFolder;
    QString repairedCopy;

    enum class Route { Extract, Collection, Plain } route = Route::Plain;
    QString extractFrom = path;
    if (extension == QLatin1String("dfont")) {
        route = Route::Extract;
    } else if (dataForkSize == 0 && VTLFileSysGetSizeOfResourceForkAtURL(fontFile) > 0) {
        // With an empty data fork the fonts sit in the resource fork, reached through a path
        // suffix. A dfont is read by its plain path instead, which is why its extension is tested
        // first.
        route = Route::Extract;
        extractFrom = path + QStringLiteral("/..namedfork/rsrc");
    } else if (extension == QLatin1String("ttc")) {
        route = Route::Collection;
    }

    if (route == Route::Extract) {
        workingFolder = makeWorkingFolder();
        if (!workingFolder.isEmpty()) {
            // The folder is this extraction's own: overlapping extractions never share one.
            FindResourceFile(extractFrom.toUtf8().constData(), workingFolder.toUtf8().constData());
            const QUrl found = VTLFontFindURLOfFontForNameInDirectory(fontName, QUrl::fromLocalFile(workingFolder));
            if (!found.isEmpty())
                face = found.toLocalFile();
        }
    } else if (route == Route::Collection) {
        workingFolder = makeWorkingFolder();
        if (!workingFolder.isEmpty()
            && VTLFontUnpackTTCCollectionFromURLToTargetURL(fontFile, QUrl::fromLocalFile(workingFolder))) {
            const QUrl found = VTLFontFindURLOfFontForNameInDirectory(fontName, QUrl::fromLocalFile(workingFolder));
            if (!found.isEmpty())
                face = found.toLocalFile();
        }
    }

    const QByteArray target = targetFile.toLocalFile().toUtf8();
    bool done = false;
    QByteArray bytes;
    if (readFile(face, bytes)) {
        done = encodeAttempt(bytes, target);
        if (!done) {
            // The second attempt starts from the file again, as `bytes` already carries the first
            // attempt's edits.
            const QUrl copy = VTLFontFixUpTTF_OTF_FontAtURL(QUrl::fromLocalFile(face));
            // Noted before the copy is read, so that cleanup finds it even when reading fails.
            repairedCopy = copy.toLocalFile();
            QByteArray repaired;
            if (!copy.isEmpty() && readFile(repairedCopy, repaired))
                done = encodeAttempt(repaired, target);
        }
    }

    if (!workingFolder.isEmpty())
        VTLFileSysSafeDeleteFileAtPath(workingFolder);
    if (!repairedCopy.isEmpty()) {
        // The copy lives alone in a temporary folder made for it: remove the folder with it.
        VTLFileSysSafeDeleteFileAtPath(repairedCopy);
        VTLFileSysSafeDeleteFileAtPath(QFileInfo(repairedCopy).path());
    }
    if (done)
        return targetFile;
    VTLError::set(error, VTLError::fontConversionNotSupportedErrorForFontURL(fontFile, fontName));
    return {};
}

/*
 * Walks a template folder recursively and writes its items into an export folder under the same
 * relative paths. Each item takes exactly one route: skipped, reported as an error, made as a
 * folder, filled in by substitution, run through the HTML processor, or copied byte for byte. The
 * order of the tests decides which route wins when several would fit. A failing item adds to the
 * returned error list and the walk goes on, so an export can be partly written while errors are
 * returned.
 */
#include "export/VTLExportTemplateFileCopy.h"

#include "export/VTLExportTemplate.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLProcessor.h"
#include "foundation/VTLFileSys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kVTLHTMLExporterTargetIsQuillmerePlatformKey = QStringLiteral("VTLHTMLExporterTargetIsQuillmerePlatform");

namespace {

// The relative path fills the "%@" of the format; errors made here share one code and domain, so
// the text alone tells the cases apart.
VTLError templateItemError(const QString& format, const QString& relativePath)
{
    return VTLExportMakeError(kVTLErrorFileSystemCopyingErrorCode, format, {relativePath}, kVTLErrorDomain);
}

// Copies the regular file `relativePath` of `root` (opened without following a link) to `target`.
bool copyTemplateFileBelowRoot(const QString& root, const QString& relativePath, const QString& target)
{
    // Opening gives a descriptor, and the checks below look at that descriptor rather than at the
    // path again, so what is checked is what gets read.
    const int fd = VTLFileSysOpenBelowRoot(root, relativePath, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat info {};
    QFile source;
    // Until the QFile has opened the descriptor, this function owns it and must close it by hand;
    // after that AutoCloseHandle makes the QFile close it on each return. The type test refuses
    // folders, pipes and devices, which can be opened but are not files to copy.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QFile destination(target);
    // Opened only once the source is known to be readable, so a refused source does not truncate
    // an existing target.
    if (!destination.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Copies in blocks of 65536 bytes, so memory use does not grow with the file's size. A file of
    // 150000 bytes needs at least three reads with data and one that returns 0 to end the loop.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        if (destination.write(buffer.constData(), read) != read)
            return false;
    }
    // QFile buffers writes, so a full disk may show up only here; returning the flush result keeps
    // such a copy from counting as done.
    return destination.flush();
}

} // namespace

QList<VTLError> VTLExportCopyTemplateFiles(const VTLExportTemplate& exportTemplate, const QString& destination,
                                           const VTLExportTemplateFileProcessing& processing)
{
    QList<VTLError> errors;
    if (!exportTemplate.folderURL().isLocalFile())
        return errors;
    // The iterator's paths start with this absolute root. The private and preprocessed lists are
    // compared with them as whole strings, so an entry matches only when it is spelled the same
    // way.
    const QString root = QDir(exportTemplate.folderURL().toLocalFile()).absolutePath();
    const QStringList privatePaths = exportTemplate.privateFilePaths();
    const QStringList preprocessedPaths = exportTemplate.preprocessedFilePaths();
    const auto& serviceBlocks = VTLHTMLProcessorBlocksByFilenameSuffixForQuillmerePlatformExport();
    const QDir rootDir(root);
    // The iterator does not descend into linked folders; links are reported below.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo item = it.fileInfo();
        const QString relative = rootDir.relativeFilePath(path);
        if (path.endsWith(kVTLHTMLExporterTemplateInfoDictFileName) || privatePaths.contains(path))
            continue;
        const QString target = QDir(destination).filePath(relative);
        // Must come before the folder and file tests: QFileInfo follows links there, so a link to
        // a folder would pass as a folder.
        if (item.isSymLink()) {
            errors.append(templateItemError(
                QStringLiteral("The template item \"%@\" is a link: only files and folders are copied into an export."),
                relative));
        } else if (item.isDir()) {
            if (!QDir().mkpath(target))
                errors.append(templateItemError(QStringLiteral("The folder \"%@\" could not be made in the export."), relative));
        } else if (!item.isFile()) {
            errors.append(templateItemError(
                QStringLiteral("The template item \"%@\" is not a file: only files and folders are copied into an export."),
                relative));
        } else if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            // The parent folder is made for each file, so a file does not depend on its folder
            // having been visited first.
            errors.append(templateItemError(QStringLiteral("The folder of \"%@\" could not be made in the export."), relative));
        } else if (preprocessedPaths.contains(path)) {
            // Comes before the service test, so a preprocessed "index.html" is filled in by
            // substitution and does not reach the HTML processor.
            if (!VTLTextFileSubstitutionWriter(path, target, processing.substitutions).performCopyAndSubstitute())
                errors.append(templateItemError(
                    QStringLiteral("The template file \"%@\" could not be filled in and written into the export."), relative));
        } else if (const auto suffix = std::find_if(serviceBlocks.keyBegin(), serviceBlocks.keyEnd(),
                                                    [&](const QString& s) { return relative.endsWith(s); });
                   processing.processesServiceFiles && suffix != serviceBlocks.keyEnd()) {
            VTLHTMLProcessor processor;
            processor.stripComments = true;
            processor.prettyPrint = true;
            processor.lineWrapLength = 0;
            VTLError error;
            // The processor also receives the whole error list. If it fails without setting its
            // own error, the general message is used, so a failure still names the item.
            if (!processor.processHTMLFile(path, target, serviceBlocks.value(*suffix), &error, &errors))
                errors.append(error ? error
                                    : templateItemError(QStringLiteral("The template file \"%@\" could not be processed."), relative));
        } else if (!copyTemplateFileBelowRoot(root, relative, target)) {
            errors.append(templateItemError(QStringLiteral("The template file \"%@\" could not be copied into the export."),
                                            relative));
        }
    }
    return errors;
}

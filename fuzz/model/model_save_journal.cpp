// The save journal a killed save leaves beside a package, read as recovery reads it: whatever it
// holds, only names and paths of that package's own save may come out.
#include "model/VTLPackageSaveJournal.h"
#include "model/VTLPersistenceManager.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString package = QStringLiteral("Issue.vantoloproject");
    QString sibling, parts;
    QList<std::pair<QString, QString>> steps;
    if (!VTLPackageSaveJournalParse(bytes, package, &sibling, &parts, &steps))
        return 0;
    const QStringList roots = {package, sibling, parts};
    for (const auto& [from, to] : steps)
        for (const QString& path : {from, to})
            if (!VTLPersistenceIsSafeRelativePath(path) || !roots.contains(path.section(QLatin1Char('/'), 0, 0)))
                std::abort();  // a path outside the package's own save got through
    return 0;
}

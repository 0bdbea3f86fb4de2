// Mac resource forks and suitcases from outside: recognition and "sfnt" extraction into a
// temporary folder of this run, emptied after every input.
#include "graphics/VTLMacFontResource.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        return 0;
    const QByteArray fork(reinterpret_cast<const char*>(data), int(size));
    IsResourceFork(fork, 0, folder.path().toUtf8().constData());
    QDir dir(folder.path());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
    return 0;
}

// An IDML document from any bytes, imported from its file as a drop imports it: the stories are
// converted on helper threads while the reading goes on, so a document refused late (a damaged or
// oversized entry after many stories were handed on) must leave nothing behind that a conversion
// still reads. A refusal is one error naming the file with its reason; the stories of a document
// read whole lie within their texts, and none is over the bounds a project's files are read with.
#include "assets/VTLAsset.h"
#include "assets/VTLIDMLImportManager.h"
#include "common/VTLFuzzSupport.h"
#include "common/VTLFuzzZipEntries.h"
#include "foundation/VTLError.h"
#include "model/VTLPersistenceManager.h"
#include "text/VTLContentTextFormatList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return VTLFuzzMutateZipEntry(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTLFuzzEnsureApplication();
    const QString path = VTLFuzzWriteInputFile(QStringLiteral("input.idml"), data, size);
    if (path.isEmpty())
        return 0;
    VTLIDMLImportManager manager;
    manager.shouldImportPackagedFonts = false;
    const VTLIDMLImportResult result = manager.parseIDMLFile(QUrl::fromLocalFile(path));
    for (const VTLError& error : result.errors)
        if (error.code() == kVTLErrorAssetImportingDamagedAssetErrorCode
            && (!error.localizedDescription().contains(QLatin1String("input.idml")) || error.localizedFailureReason().isEmpty()))
            abort();
    for (const VTLIDMLImportedStory& story : result.stories) {
        for (const VTLIDMLTextRun& run : story.runs)
            if (run.start < 0 || run.end > story.text.size() || run.start > run.end)
                abort();
        if (!story.formats)
            continue;
        if (story.formats->children().size() > kVTLPersistenceMaximumListEntries)
            abort();
        for (const VTLContentTextFormatPtr& format : story.formats->formats())
            if (format->endIdx() > quint64(story.text.size()))
                abort();
    }
    return 0;
}

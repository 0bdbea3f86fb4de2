// An IDML document from any bytes, read as a drop reads it: the archive and its XML parts by our
// reader within its limits, then every story's style runs converted, its text cut into paragraphs
// and cleaned, and its runs made a collapsed format list, which must be the list the long way
// (a list of the runs, then collapsed) gives (links and fonts are files beside a document: not
// read here).
#include "assets/VTLIDMLImportManager.h"
#include "common/VTLFuzzSupport.h"
#include "common/VTLFuzzZipEntries.h"
#include "text/VTLContentTextFormatList.h"

#include <cstddef>
#include <cstdint>

// Byte mutations of a deflated archive rarely reach the XML: one entry is mutated at a time.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return VTLFuzzMutateZipEntry(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTLFuzzEnsureApplication();
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString reason;
    VTLcidml_File* file = VTLcidml_OpenIDMLData(input, &reason);
    if (!file)
        return 0;
    VTLIDMLStyleContext context;
    if (const VTLcidml_Preferences* preferences = VTLcidml_GetPreferences(file))
        context.baselineGridSpacing = preferences->baselineGridSpacing;
    for (const VTLcidml_TextAsset& story : VTLcidml_GetUsedTextAssets(file)) {
        const VTLIDMLImportedStory imported = VTLIDMLImportManager::storyFromTextAsset(story, context, story.count % 2 == 1);
        for (const VTLIDMLTextRun& run : imported.runs)
            if (run.start < 0 || run.end > imported.text.size() || run.start > run.end)
                abort();
        const VTLContentTextFormatList::FormatArray formats = VTLIDMLImportManager::formatListForStory(imported)->formats();
        for (const VTLContentTextFormatPtr& format : formats)
            if (format->endIdx() > quint64(imported.text.size()))
                abort();
        // The list made straight from the runs is the one the long way makes.
        VTLContentTextFormatList::FormatArray runs;
        for (const VTLIDMLTextRun& run : imported.runs)
            runs.append(VTLContentTextFormat::createFast(quint64(run.start), quint64(run.end), run.attributes));
        const VTLContentTextFormatListPtr longWay = VTLContentTextFormatList::create(runs);
        longWay->sortFormatsByStartIndex();
        const VTLContentTextFormatList::FormatArray expected = longWay->collapsedList()->formats();
        if (expected.size() != formats.size())
            abort();
        for (int i = 0; i < formats.size(); ++i)
            if (!formats.at(i)->isEqual(*expected.at(i)))
                abort();
    }
    VTLcidml_FreeIDML(file);
    return 0;
}

// An IDML document from any bytes, read as a drop reads it: the archive and its XML parts by our
// reader within its limits, then every story's style runs converted, its text cut into paragraphs
// and cleaned, and its runs made a collapsed format list, which must be the list the long way
// (a list of the runs, then collapsed) gives (links and fonts are files beside a document: not
// read here).
#include "assets/VTLIDMLImportManager.h"
#include "common/VTLFuzzSupport.h"
#include "text/VTLContentTextFormatList.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The archive's entries, or nothing when the bytes are no archive (each entry within maxSize).
bool fuzzReadEntries(const uint8_t* data, size_t size, size_t maxSize, std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool ok = count > 0 && count <= 256;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t stat;
        ok = zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size <= maxSize;
        zip_file_t* file = ok ? zip_fopen_index(archive, zip_uint64_t(i), 0) : nullptr;
        ok = file != nullptr;
        if (!ok)
            break;
        std::string bytes(size_t(stat.size), '\0');
        ok = zip_fread(file, bytes.data(), stat.size) == zip_int64_t(stat.size);
        zip_fclose(file);
        entries.emplace_back(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW), std::move(bytes));
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return ok;
}

// The entries as a stored (uncompressed) archive, so that later mutations of it stay readable.
std::string fuzzWriteEntries(const std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    std::string out;
    if (!target)
        return out;
    zip_source_keep(target);
    if (zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error)) {
        for (const auto& [name, bytes] : entries) {
            zip_source_t* entry = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            const zip_int64_t index = entry ? zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) : -1;
            if (index < 0) {
                if (entry)
                    zip_source_free(entry);
                continue;
            }
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        if (zip_close(archive) == 0 && zip_source_open(target) == 0) {
            char buffer[65536];
            zip_int64_t got;
            while ((got = zip_source_read(target, buffer, sizeof buffer)) > 0)
                out.append(buffer, size_t(got));
            zip_source_close(target);
        } else {
            zip_discard(archive);
        }
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

// Mutations of the bytes of a compressed archive mostly break its checksums, and the XML is never
// reached: one entry of the archive is mutated and the archive written again, stored.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (!LLVMFuzzerMutate)
        return size;
    std::vector<std::pair<std::string, std::string>> entries;
    std::minstd_rand random(seed);
    if (random() % 8 == 0 || !fuzzReadEntries(data, size, maxSize, entries))
        return LLVMFuzzerMutate(data, size, maxSize);
    auto& chosen = entries[random() % entries.size()].second;
    std::string mutated = chosen;
    mutated.resize(maxSize);
    mutated.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(mutated.data()), chosen.size(), maxSize));
    chosen = std::move(mutated);
    const std::string archive = fuzzWriteEntries(entries);
    if (archive.empty() || archive.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, archive.data(), archive.size());
    return archive.size();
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

// The custom mutation of the IDML targets (ZIP archives of XML parts): one entry of the archive
// is mutated and the archive written again, stored. Header only: each libFuzzer program is built
// from one file.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The archive's entries, or nothing when the bytes are no archive (each entry within maxSize).
inline bool VTLFuzzReadZipEntries(const uint8_t* data, size_t size, size_t maxSize, std::vector<std::pair<std::string, std::string>>& entries)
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
inline std::string VTLFuzzWriteStoredZip(const std::vector<std::pair<std::string, std::string>>& entries)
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

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

// Mutations of the bytes of a compressed archive mostly break its checksums, and the XML is never
// reached: one entry of the archive is mutated and the archive written again, stored.
inline size_t VTLFuzzMutateZipEntry(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (!LLVMFuzzerMutate)
        return size;
    std::vector<std::pair<std::string, std::string>> entries;
    std::minstd_rand random(seed);
    if (random() % 8 == 0 || !VTLFuzzReadZipEntries(data, size, maxSize, entries))
        return LLVMFuzzerMutate(data, size, maxSize);
    auto& chosen = entries[random() % entries.size()].second;
    std::string mutated = chosen;
    mutated.resize(maxSize);
    mutated.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(mutated.data()), chosen.size(), maxSize));
    chosen = std::move(mutated);
    const std::string archive = VTLFuzzWriteStoredZip(entries);
    if (archive.empty() || archive.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, archive.data(), archive.size());
    return archive.size();
}


/*
 * Recognises a Mac resource fork in a file's bytes, walks its resource map and writes the "sfnt"
 * data it finds as font files. Control runs from FindResourceFile, which picks the places, through
 * IsResourceInFile, which loads a file whole, to IsResourceFork, which checks the header and
 * follows the type and reference lists. extractResource then copies one resource to a temporary
 * file and renames it. The result tells whether a fork was recognised: a failed write is reported
 * on stderr and leaves the result at 1. The two process-wide counters are the state that calls
 * share.
 */
#include "graphics/VTLMacFontResource.h"

#include "graphics/VTLSfnt.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using VTLSfnt::readU16;
using VTLSfnt::readU32;

namespace {

// Both counters are incremented before use, so numbering starts at 1; being atomic, they give
// concurrent extractions different numbers.
std::atomic<int> gUnnamedResourceCounter{0};
std::atomic<int> gTemporaryNameCounter{0};

// A name record may announce up to 65535 bytes; file names stay well inside NAME_MAX.
constexpr size_t kMaxNameLength = 240;

constexpr size_t kChunkSize = 16384;

// Far more faces than any suitcase holds.
constexpr size_t kMaxFaces = 256;

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the face in an extracted font: best full name, else best family name; empty when
// the data is no sfnt or carries no ranked name.
std::string nameFromFont(const uint8_t* font, size_t length)
{
    // The sfnt header takes 12 bytes, and the 16-byte table records follow it directly.
    if (length < 12)
        return {};
    const uint32_t version = readU32(font);
    if (version != VTLSfnt::kVersionOTTO && version != VTLSfnt::kVersionTrueType && version != VTLSfnt::kVersionTrue)
        return {};
    const uint16_t numTables = readU16(font + 4);
    const uint8_t* name = nullptr;
    size_t nameLength = 0;
    // The second condition keeps a whole record inside the data, so a table count larger than the
    // data can hold just ends the loop.
    for (size_t i = 0; i < numTables && 12 + (i + 1) * 16 <= length; ++i) {
        const uint8_t* e = font + 12 + i * 16;
        if (readU32(e) != VTLSfnt::tag("name"))
            continue;
        const uint32_t offset = readU32(e + 8), tableLength = readU32(e + 12);
        // Comparing with length - offset avoids adding two 32-bit values from the font, a sum that
        // could wrap round and pass the test.
        if (offset <= length && tableLength <= length - offset) {
            name = font + offset;
            nameLength = tableLength;
        }
        break;
    }
    if (!name || nameLength < 6 || readU16(name + 2) == 0)
        return {};
    const uint16_t count = readU16(name + 2);
    const uint16_t storage = readU16(name + 4);
    // Higher ranks win: 1 is the Unicode platform, 2 is Windows Unicode in US English, 3 is Mac
    // Roman in any language, and 0 leaves the record out.
    auto rank = [](const uint8_t* rec) {
        const uint16_t platform = readU16(rec), encoding = readU16(rec + 2), language = readU16(rec + 4);
        if (platform == 0 && language == 0)
            return 1;
        if (platform == 3 && encoding == 1 && language == 0x0409)
            return 2;
        if (platform == 1 && encoding == 0)
            return 3;
        return 0;
    };
    const uint8_t* bestFull = nullptr;
    const uint8_t* bestFamily = nullptr;
    int fullRank = 0, familyRank = 0;
    for (size_t r = 0; r < count && 6 + (r + 1) * 12 <= nameLength; ++r) {
        const uint8_t* rec = name + 6 + r * 12;
        const int rk = rank(rec);
        // Name ID 4 is the full name and ID 1 the family. The first full name of rank 2 or 3 ends
        // the search, so a Windows name met first is kept even when a Mac one follows; a rank 1
        // name can still be replaced.
        if (readU16(rec + 6) == 4 && rk > fullRank) {
            bestFull = rec;
            fullRank = rk;
            if (rk == 2 || rk == 3)
                break;
        } else if (readU16(rec + 6) == 1 && rk > familyRank) {
            bestFamily = rec;
            familyRank = rk;
        }
    }
    // A full name of any rank beats a family name, even a family name of higher rank.
    const uint8_t* chosen = fullRank > 0 ? bestFull : familyRank > 0 ? bestFamily : nullptr;
    if (!chosen)
        return {};
    const int chosenRank = fullRank > 0 ? fullRank : familyRank;
    // The record's offset counts from the string storage, which itself counts from the start of
    // the name table.
    const size_t strOffset = size_t(storage) + readU16(chosen + 10);
    size_t strLength = readU16(chosen + 8);
    if (strOffset > nameLength)
        return {};
    strLength = std::min(strLength, nameLength - strOffset);
    const uint8_t* s = name + strOffset;
    std::string result;
    // Spaces fall outside the accepted range, so "Gill Sans" becomes "GillSans". The size cap
    // leaves room for the four-character extension: at most 244 characters in all.
    auto keep = [&](uint8_t c) {
        if (c >= 0x22 && c <= 0x7E && c != '*' && c != '/' && c != '?' && c != '\\' && result.size() < kMaxNameLength)
            result.push_back(char(c));
    };
    if (chosenRank == 3) {
        for (size_t i = 0; i < strLength; ++i)
            keep(s[i]);
    } else {
        // The other ranks store two bytes per character, high byte first; the low byte is taken,
        // so 00 41 gives "A". An odd last byte is ignored.
        for (size_t i = 0; 2 * (i + 1) <= strLength; ++i)
            keep(s[2 * i + 1]);
    }
    result += version == VTLSfnt::kVersionOTTO ? ".otf" : ".ttf";
    return result;
}

// Runs on the final name, whether it came from the font or from the resource, and also drops "[",
// which the filter in nameFromFont lets through.
std::string cleanName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x22 && c <= 0x7E && c != '*' && c != '/' && c != '?' && c != '[' && c != '\\')
            out.push_back(char(c));
    }
    return out;
}

// `dataStart` is where the fork's data area begins and `dataOffset` the resource's place in it,
// where a four-byte length precedes the bytes.
void extractResource(const uint8_t* fork, size_t forkLength, size_t dataStart, uint32_t dataOffset,
                     const std::string& resourceName, bool named, const std::string& folder)
{
    char proposedPath[PATH_MAX + 64];
    if (named)
        std::snprintf(proposedPath, sizeof proposedPath, "%s/%s.ttf", folder.c_str(), resourceName.c_str());
    else
        std::snprintf(proposedPath, sizeof proposedPath, "%s/Untitled-%d.ttf", folder.c_str(), ++gUnnamedResourceCounter);
    // A resource name may itself contain slashes; taking the last component keeps the file in
    // `folder`, so "a/b" gives "b.ttf".
    const std::string proposedName = lastComponent(proposedPath);

    int fd = -1;
    std::string temporary;
    // O_EXCL refuses an existing file, and that refusal alone leads to another number; any other
    // error ends the loop at once. The temporary file lies in the target folder so that the rename
    // stays within one file system.
    for (int attempts = 0; fd < 0 && attempts < 1000; ++attempts) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "/.vtl-%x-%d.tmp", unsigned(getpid()), ++gTemporaryNameCounter);
        temporary = folder + buffer;
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        std::fputs("Can't open temporary file for truetype output.\n", stderr);
        return;
    }

    // The copy: the resource's announced length, cut short where the fork ends.
    size_t start = dataStart + dataOffset;
    size_t length = 0;
    if (start <= forkLength && forkLength - start >= 4) {
        // With 10 bytes left in the fork and an announced length of 50, the copy is min(50, 10 -
        // 4) = 6 bytes. When not even the length prefix fits, the length stays 0.
        length = std::min<size_t>(readU32(fork + start), forkLength - start - 4);
        start += 4;
    }
    bool written = true;
    for (size_t done = 0; done < length && written;) {
        const size_t chunk = std::min(kChunkSize, length - done);
        // A short write counts as a failure and ends the loop, which leads to the temporary file
        // being removed below.
        written = ::write(fd, fork + start + done, chunk) == ssize_t(chunk);
        done += chunk;
    }
    ::close(fd);

    std::string name = length ? nameFromFont(fork + start, length) : std::string();
    if (name.empty())
        name = proposedName;
    name = cleanName(name);
    const std::string target = folder + "/" + name;
    // The final name appears after all the bytes are written, and the rename replaces a file that
    // already has it.
    if (!written || name.empty() || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "Could not create %s\n", target.c_str());
        ::unlink(temporary.c_str());
    }
}

// "resource.frk/<name>" beside the file, optionally with the name in lower-case 8.3 form.
std::string resourceFrkPath(const std::string& path, bool shortName)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (shortName) {
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t dot = name.find('.');
        std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
        // Example: "Helvetica.suit" has a base of nine characters and an extension of five with
        // its dot, so it becomes "helvet~1.sui"; "Times.ttf" fits and is just lower-cased.
        if (base.size() > 8 || ext.size() > 4) {
            ext = ext.substr(0, 4);
            base = base.substr(0, 6) + "~1";
            name = base + ext;
        }
    }
    return dir + "resource.frk/" + name;
}

} // namespace

int IsResourceFork(const QByteArray& bytes, size_t offset, const char* outputFolder)
{
    // An offset past the end is clamped to the end, which leaves a length of 0 and the answer 0.
    const auto* fork = reinterpret_cast<const uint8_t*>(bytes.constData()) + std::min<size_t>(offset, size_t(bytes.size()));
    const size_t length = size_t(bytes.size()) - std::min<size_t>(offset, size_t(bytes.size()));
    if (length < 16)
        return 0;
    const uint32_t dataOffset = readU32(fork), mapOffset = readU32(fork + 4), dataLength = readU32(fork + 8);
    // The data area must end exactly where the map begins, for example 256 + 1000 = 1256. The sum
    // is made in 64 bits so that it can't wrap round.
    if (uint64_t(dataOffset) + dataLength != mapOffset)
        return 0;
    if (mapOffset > length || length - mapOffset < 16)
        return 0;
    const uint8_t* map = fork + mapOffset;
    static const uint8_t zeros[16] = {};
    // The map opens with 16 bytes that are either zero or a copy of the fork's header; anything
    // else is not taken for a resource fork.
    if (std::memcmp(map, zeros, 16) != 0 && std::memcmp(map, fork, 16) != 0)
        return 0;

    // Recognised from here on; what follows only decides which fonts are written.
    const size_t mapLength = length - mapOffset;
    // The two list offsets end at byte 28 of the map. A null folder turns the call into a pure
    // recognition test.
    if (mapLength < 28 || !outputFolder)
        return 1;
    const std::string folder(outputFolder);
    const size_t typeList = readU16(map + 24);
    const size_t nameList = readU16(map + 26);
    if (typeList + 2 > mapLength)
        return 1;
    // Counts are stored less one, here and for the references, so a stored 0 means one entry.
    // Oversized counts end at the bounds checks in the loops.
    const int types = int(readU16(map + typeList)) + 1;
    // Every "sfnt" type entry may name the same references: each resource's data is written once,
    // and no suitcase holds more faces than kMaxFaces.
    std::set<uint32_t> written;
    for (int t = 0; t < types && written.size() < kMaxFaces; ++t) {
        const size_t typeEntry = typeList + 2 + size_t(t) * 8;
        if (typeEntry + 8 > mapLength)
            break;
        if (readU32(map + typeEntry) != VTLSfnt::tag("sfnt"))
            continue;
        const int count = int(readU16(map + typeEntry + 4)) + 1;
        // The reference list's offset counts from the type list, not from the start of the map.
        const size_t refList = typeList + readU16(map + typeEntry + 6);
        for (int r = 0; r < count && written.size() < kMaxFaces; ++r) {
            const size_t ref = refList + size_t(r) * 12;
            if (ref + 12 > mapLength)
                break;
            const int16_t nameOffset = int16_t(readU16(map + ref + 2));
            // The top byte of this field is not part of the offset: 0x20000100 gives 0x100.
            const uint32_t resourceData = readU32(map + ref + 4) & 0x00FFFFFF;
            if (!written.insert(resourceData).second)
                continue;
            std::string resourceName;
            const bool named = nameOffset != -1;
            if (named) {
                // A name is a length byte followed by its characters, cut where the map ends. An
                // offset outside the map leaves the name empty but still counts as named.
                const size_t at = nameList + size_t(uint16_t(nameOffset));
                if (at < mapLength) {
                    const size_t n = std::min<size_t>(map[at], mapLength - at - 1);
                    resourceName.assign(reinterpret_cast<const char*>(map + at + 1), n);
                }
            }
            extractResource(fork, length, dataOffset, resourceData, resourceName, named, folder);
        }
    }
    return 1;
}

int IsResourceInFile(const char* path, const char* outputFolder)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Recognition and extraction are one step, so the "/rsrc" place is tried when this file opened
    // but was not recognised, and nothing has been written by then.
    if (IsResourceFork(file.readAll(), 0, outputFolder))
        return 1;
    QFile named(QString::fromUtf8(path) + QStringLiteral("/rsrc"));
    return named.open(QIODevice::ReadOnly) ? IsResourceFork(named.readAll(), 0, outputFolder) : 0;
}

int FindResourceFile(const char* path, const char* outputFolder)
{
    if (!path)
        return 0;
    const std::string p(path);
    for (const std::string& place : {p, resourceFrkPath(p, false), resourceFrkPath(p, true)}) {
        if (IsResourceInFile(place.c_str(), outputFolder))
            return 1;
    }
    return 0;
}

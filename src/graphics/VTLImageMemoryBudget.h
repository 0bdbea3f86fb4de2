// The memory that the decoding of imported pictures may hold at once, all imports together. Each
// import reserves what its picture needs at its peak (from the size its file declares) before it
// decodes, and waits while the running ones hold too much: a drop of many huge pictures decodes
// them a few at a time instead of all at once, and a picture that alone needs more than the whole
// budget is refused with an error before anything is allocated.
//
// The budget is 2 GiB: a 250-megapixel picture, the largest any decoder accepts, fits once.
#pragma once

#include "foundation/VTLError.h"

#include <QSize>
#include <QUrl>
#include <cstdint>

inline constexpr uint64_t kVTLImageImportMemoryBudgetBytes = uint64_t(2) << 30;

// What an import of a picture of `pixelSize` holds at its peak: the decoded picture and one
// converted or scaled copy of it (four bytes a pixel each); at least 64 MiB (drawn documents and
// files that declare no size).
uint64_t VTLImageImportMemoryNeededForPixelSize(const QSize& pixelSize);
// What an import that decodes the whole picture at `url` (of the `declared` size) holds at its
// peak: as above, but a PNG of 16 bits a channel is decoded at eight bytes a pixel before its copy.
// (An interlaced PNG is always decoded whole: its rows arrive in seven passes over the picture.)
uint64_t VTLImageImportMemoryNeededToDecodeFileAtURL(const QUrl& url, const QSize& declared);
// The bytes the reservations hold now.
uint64_t VTLImageImportMemoryInUse();

// A reservation of import memory, released on destruction. Any thread; the wait is a marked one
// (VTLDispatchWaitScope), so a managed block gives its share of the running blocks back meanwhile.
class VTLImageImportMemoryReservation
{
public:
    // Waits until what a picture of `pixelSize` needs fits beside the other reservations; a
    // picture needing more than the whole budget is refused at once with an error naming `url`.
    VTLImageImportMemoryReservation(const QSize& pixelSize, const QUrl& url);
    // The same for an import whose peak is known otherwise (a reduced decoding): `bytes`, with
    // `pixelSize` only for the refusal's message.
    VTLImageImportMemoryReservation(uint64_t bytes, const QSize& pixelSize, const QUrl& url);
    ~VTLImageImportMemoryReservation();
    VTLImageImportMemoryReservation(const VTLImageImportMemoryReservation&) = delete;
    VTLImageImportMemoryReservation& operator=(const VTLImageImportMemoryReservation&) = delete;

    bool isGranted() const { return m_granted; }
    VTLError error() const { return m_error; }

private:
    uint64_t m_bytes = 0;
    bool m_granted = false;
    VTLError m_error;
};

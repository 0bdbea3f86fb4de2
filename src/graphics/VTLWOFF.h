// WOFF 1.0 encoder: one sfnt font in memory becomes a WOFF file (44-byte header, 20-byte directory
// entries in the sfnt's directory order, zlib-compressed or stored table blocks in the sfnt's data
// order). The table directory is validated on the way; wrong checksums are repaired by decoding the
// output and encoding it again. Plain functions without state, safe on several threads at once.
//
// Results are reported through a status word: its low byte is 0 or one of the failures below, the
// higher bits are warnings that never stop encoding.
#pragma once

#include <cstdint>

constexpr uint32_t kVTLWOFFErrOutOfMemory = 1;
constexpr uint32_t kVTLWOFFErrInvalid = 2;
constexpr uint32_t kVTLWOFFErrCompression = 3;
constexpr uint32_t kVTLWOFFErrBadSignature = 4;
constexpr uint32_t kVTLWOFFWarnUnknownVersion = 0x0100;
constexpr uint32_t kVTLWOFFWarnChecksumMismatch = 0x0200;
constexpr uint32_t kVTLWOFFWarnMisalignedTable = 0x0400;
constexpr uint32_t kVTLWOFFWarnTrailingData = 0x0800;
constexpr uint32_t kVTLWOFFWarnUnpaddedTable = 0x1000;
constexpr uint32_t kVTLWOFFWarnRemovedDSIG = 0x2000;

inline bool VTLWOFFFailure(uint32_t status) { return (status & 0xFF) != 0; }

// Newly allocated WOFF bytes (release with free()), or null. A status already holding a failure
// returns null at once. `woffLength` and `status` may be null.
uint8_t* woffEncode(const uint8_t* sfnt, uint32_t sfntLength, uint16_t majorVersion, uint16_t minorVersion,
                    uint32_t* woffLength, uint32_t* status);

// The sfnt a WOFF describes (release with free()), or null; used by the encoder's repair pass.
uint8_t* woffDecode(const uint8_t* woff, uint32_t woffLength, uint32_t* sfntLength, uint32_t* status);

// Encodes `length` bytes and writes the WOFF to `outputPath`: 0 written; -1 null bytes; -2 the
// encoder failed (also for a negative length); -7 the encoder gave no data; -5 the file cannot be
// opened for writing; -6 the file could not be written whole.
int VTLc_convertFontData(const uint8_t* bytes, int32_t length, const char* outputPath);

// Extraction of the TrueType and OpenType faces that legacy Mac fonts keep as "sfnt" resources:
// in a font suitcase (".dfont", the resource map in the data fork) or in a file's resource fork.
// Every "sfnt" resource is written as a stand-alone font file into the output folder, named after
// the font's full name; all other resource types are skipped. References to the same data are
// written once, and at most 256 faces are written from one fork. MacBinary and BinHex files are not
// unpacked. Linux files have no resource forks, so the named-fork places tried below ("/rsrc")
// simply do not open.
//
// Each call takes its own output folder, so extractions on several threads never write into each
// other's folder. The two counters (unnamed resources, temporary names) are process-wide and only
// grow.
#pragma once

#include <QByteArray>
#include <cstddef>

// 1 when a resource fork was recognised at one of the places tried for `path` (whether or not it
// held "sfnt" resources), 0 otherwise. The extracted fonts appear in `outputFolder` (an existing
// folder, no trailing slash).
int FindResourceFile(const char* path, const char* outputFolder);

// One place: the file itself as a resource fork, then its named resource fork ("<path>/rsrc").
int IsResourceInFile(const char* path, const char* outputFolder);

// Recognises a resource fork in `fork` starting at `offset` and extracts its "sfnt" resources.
int IsResourceFork(const QByteArray& fork, size_t offset, const char* outputFolder);

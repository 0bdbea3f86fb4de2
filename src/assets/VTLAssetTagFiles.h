// The files of the tags: "tags.json" and the tag sets hold the stored form of a tag collection.
// They come from outside (a tag set is any file the user opens), so they are read by hand and never
// through the general decoder: only a tag collection with tag children is accepted, checked before
// any object is made, with names, colours, orders and counts bounded. Writes go aside and are then
// renamed over the file.
#pragma once

#include "assets/VTLAssetTagCollection.h"

#include <optional>

extern const QString kVTLTagSetFileExtension;  // "quillmere-tagset"

// Bounds of what a tag file may hold.
constexpr qint64 kVTLAssetTagFileMaximumSize = 8 * 1024 * 1024;
constexpr int kVTLAssetTagMaximumCount = 10000;
constexpr int kVTLAssetTagMaximumNameLength = 1024;

struct VTLAssetTagFileContents
{
    QList<VTLAssetTagPtr> tags;  // the tags that could be read, in file order
    bool damaged = false;        // something could not be read (the whole file or some entries)
    QString problem;             // why, for the message to the user
};

// Reads the stored form of a tag collection. Strict: any fault refuses the whole file (tag sets);
// else the entries that can be read are kept and `damaged` tells that some were not ("tags.json").
// A file that is not a tag collection at all gives no tags and damaged.
VTLAssetTagFileContents VTLAssetTagsFromJSONData(const QByteArray& data, bool strict);
// Reads a file (bounded in size); a missing file gives no tags and not damaged.
VTLAssetTagFileContents VTLAssetTagsFromFile(const QString& path, bool strict);
// A collection holding exactly these tags (the default tags when the list is empty).
VTLAssetTagCollectionPtr VTLAssetTagCollectionWithTags(const QList<VTLAssetTagPtr>& tags);

// Writes the bytes aside in the file's folder (made with its parents) and renames them over the
// file; NO with the reason in `error` when that fails.
bool VTLAssetTagWriteFile(const QString& path, const QByteArray& data, QString* error);
// Moves a damaged file (or whatever stands at the path) aside, next to it, under a new name; answers
// that path, empty when it could not be moved.
QString VTLAssetTagKeepDamagedFile(const QString& path);

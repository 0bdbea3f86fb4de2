// What the asset window takes from a pasteboard. Assets and asset folders there are outside input
// (any program can put those types on the clipboard or into a drag): an asset is taken only when
// its identifier is one safe name and it names an asset of a project open in this process, and
// then that project's own asset is used (its files lie in that project's working copy), never
// what the pasteboard says about files. Folders are taken only with safe identifiers within the
// bounds of a paste. Anything else refuses the whole paste with an error; nothing is read or
// written then. Main thread.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QStringList>
#include <memory>

class VTLAsset;
class VTLDocument;
class VTLPasteboard;

// Bounds of one paste: entries of one type, identifiers in one folder.
constexpr int kVTLAssetPasteMaximumAssetCount = 10000;
constexpr int kVTLAssetPasteMaximumFolderIdentifierCount = 10000;

// The open projects' assets the pasteboard's "vtlAssetPBoard" entries name, in order; an error
// (and no assets) when any entry is refused.
VTLError VTLAssetPasteboardReadAssets(const VTLPasteboard* pasteboard, QList<std::shared_ptr<VTLAsset>>* assets);
// Whether the "vtlAssetHierarchyItemPBoard" entries may be pasted; an error when not.
VTLError VTLAssetPasteboardCheckFolders(const VTLPasteboard* pasteboard);

// For drops of asset folders elsewhere (the project structure list): the "representedIdentifiers"
// of each folder entry on the pasteboard, in order (empty when the folders are refused).
QList<QStringList> VTLAssetPasteboardFolderIdentifierLists(const VTLPasteboard* pasteboard);
// The assets of `document`'s own library those folders stand for, each once, in order; identifiers
// it does not hold are passed over.
QList<std::shared_ptr<VTLAsset>> VTLAssetPasteboardAssetsOfFolders(const VTLPasteboard* pasteboard,
                                                                   const std::shared_ptr<VTLDocument>& document);

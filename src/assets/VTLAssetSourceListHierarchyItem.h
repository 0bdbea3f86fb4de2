// The asset browser's folder item (root of "assets-hierarchy.json"): roles 0 folder, 1 header, 3 all
// assets, 4 with sub-role 500 the last import. What the asset collection needs of it: the class, its
// folder tree and the default tree of a new collection; the browser's behaviour comes with the
// browser.
#pragma once

#include "model/VTLSourceListHierarchyItem.h"

constexpr quint64 kVTLAssetSourceListHierarchyItemLastImportSubRole = 500;

class VTLAssetSourceListHierarchyItem : public VTLSourceListHierarchyItem
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLAssetSourceListHierarchyItem(const VTLKeyValueClass& cls = staticClass());

    // A root with the header, the all-assets item and the last-import item, in that order.
    static std::shared_ptr<VTLAssetSourceListHierarchyItem> createDefaultTree();
    quint64 traitsForRepresentedIdentifiersUndoOperation() const override { return 8; }
};

/*
 * Defines the pasteboard type strings and builds the list of types to clear when a document
 * closes. The constants are dynamically initialised globals, while the list is built from its own
 * literals at each call. The two sets of strings are therefore tied only by their spelling, and
 * changing a cleared type means editing both places.
 */
#include "foundation/VTLPasteboardTypes.h"

const QString kVTLPasteboardMagazineItemsPBoardType = QStringLiteral("vtlMagazineItemsPBoard");
const QString kVTLPasteboardContentElementsPBoardType = QStringLiteral("vtlContentElementsPBoard");
const QString kVTLPasteboardTextBoxConnectingPBoardType = QStringLiteral("vtlTextBoxConnectingPBoard");
const QString kVTLPasteboardAssetsPBoardType = QStringLiteral("vtlAssetPBoard");
const QString kVTLPasteboardAssetHierarchyItemsPBoardType = QStringLiteral("vtlAssetHierarchyItemPBoard");
const QString kVTLPasteboardImageBoxPBoardType = QStringLiteral("vtlImageBoxItemsPBoard");
const QString kVTLPasteboardAssetTagPBoardType = QStringLiteral("vtlAssetTagPBoard");
const QString kVTLPasteboardUploadDestinationPBoardType = QStringLiteral("vtlUploadDestinationPBoard");
const QString kVTLPasteboardUploadIssueDescriptionPBoardType = QStringLiteral("vtlUploadIssueDescriptionPBoard");
const QString kVTLPasteboardFlowLayoutStructureItemsPBoardType = QStringLiteral("vtlFlowLayoutStructureItemsPBoard");
// Unlike the vtl names, this is the system-wide identifier for UTF-8 plain text, so changing it
// would break exchange with other programs.
const QString kVTLPasteboardURLPBoardType = QStringLiteral("public.utf8-plain-text");
const QString kVTLPasteboardTemplatesPBoardType = QStringLiteral("vtlTemplatePBoard");
const QString kVTLPasteboardTemplateHierarchyItemsPBoardType = QStringLiteral("vtlTemplateHierarchyItemPBoard");
// Shares its string with kVTLPasteboardMagazineItemsPBoardType, so the closing list's first entry
// clears data written under either constant.
const QString kVTLPasteboardGenericModelObjectPBoardType = QStringLiteral("vtlMagazineItemsPBoard");
const QString kVTLPasteboardInspectorSlideshowPBoardType = QStringLiteral("vtlSlideshowPBoard");

QStringList VTLPasteboardTypesToRemoveOnDocumentClosing()
{
    // Literals, not the constants: this may run while other files' statics are still being made.
    return {QStringLiteral("vtlMagazineItemsPBoard"), QStringLiteral("vtlContentElementsPBoard"),
            QStringLiteral("vtlAssetPBoard"), QStringLiteral("vtlAssetHierarchyItemPBoard"),
            QStringLiteral("vtlImageBoxItemsPBoard"), QStringLiteral("vtlFlowLayoutStructureItemsPBoard")};
}

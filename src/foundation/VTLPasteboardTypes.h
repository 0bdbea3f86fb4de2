// Names of the private pasteboard types, and the types cleared when a project document closes.
// The model-object and issue-tree types are the same string on purpose: data written under one
// is found under the other.
#pragma once

#include <QString>
#include <QStringList>

extern const QString kVTLPasteboardMagazineItemsPBoardType;             // "vtlMagazineItemsPBoard"
extern const QString kVTLPasteboardContentElementsPBoardType;           // "vtlContentElementsPBoard"
extern const QString kVTLPasteboardTextBoxConnectingPBoardType;         // "vtlTextBoxConnectingPBoard"
extern const QString kVTLPasteboardAssetsPBoardType;                    // "vtlAssetPBoard"
extern const QString kVTLPasteboardAssetHierarchyItemsPBoardType;       // "vtlAssetHierarchyItemPBoard"
extern const QString kVTLPasteboardImageBoxPBoardType;                  // "vtlImageBoxItemsPBoard"
extern const QString kVTLPasteboardAssetTagPBoardType;                  // "vtlAssetTagPBoard"
extern const QString kVTLPasteboardUploadDestinationPBoardType;         // "vtlUploadDestinationPBoard"
extern const QString kVTLPasteboardUploadIssueDescriptionPBoardType;    // "vtlUploadIssueDescriptionPBoard"
extern const QString kVTLPasteboardFlowLayoutStructureItemsPBoardType;  // "vtlFlowLayoutStructureItemsPBoard"
extern const QString kVTLPasteboardURLPBoardType;                       // "public.utf8-plain-text"
extern const QString kVTLPasteboardTemplatesPBoardType;                 // "vtlTemplatePBoard"
extern const QString kVTLPasteboardTemplateHierarchyItemsPBoardType;    // "vtlTemplateHierarchyItemPBoard"
extern const QString kVTLPasteboardGenericModelObjectPBoardType;        // "vtlMagazineItemsPBoard"
extern const QString kVTLPasteboardInspectorSlideshowPBoardType;        // "vtlSlideshowPBoard"

// A new list of the six types a closing project clears, in a fixed order.
QStringList VTLPasteboardTypesToRemoveOnDocumentClosing();

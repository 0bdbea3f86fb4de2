// One row of the flow structure outline (VTLFlowLayoutStructureViewController.h): a main text of
// the article's flow, or a box at its flow position. A box standing between the paragraphs of a
// main text names that text and shows as its child. Made by the outline's rebuild and alive until
// the next; main thread only (a row picture made elsewhere is handed over on the main thread).
#pragma once

#include "model/VTLModelObject.h"

#include <QImage>
#include <QString>

extern const QString kVTLFlowLayoutStructureViewControllerSelectedBoxIdentifiersKey;              // "selectedBoxIdentifiers"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeBoxClassNameKey;                // "boxClassName"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeTitleKey;                       // "title"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeImageKey;                       // "image"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeElementTagNameKey;              // "elementTag"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeMainTextAssetIdentifierKey;     // "mainTextAssetIdentifier"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeBoxIdentifierKey;               // "boxIdentifier"
extern const QString kVTLFlowLayoutStructureViewControllerItemNodeBoxIsHiddenKey;                 // "hidden"

struct VTLFlowLayoutStructureNode
{
    // Main-text row: its text asset; box row: the main text it stands in, empty outside every one.
    QString mainTextAssetIdentifier;
    // Box row: the box; empty for a main-text row.
    QString boxIdentifier;
    // The class of the box's element; empty for a main text and for a box whose element is missing.
    QString boxClassName;
    // Empty: the cell shows the kind's name.
    QString title;
    // 52 × 52 points (a picture of the box) or an icon.
    QImage image;
    VTLModelObjectPtr elementTag;
    bool hidden = false;

    bool isBox() const { return !boxIdentifier.isEmpty(); }
    bool isMainText() const { return boxIdentifier.isEmpty() && !mainTextAssetIdentifier.isEmpty(); }
    // A box standing between a main text's paragraphs.
    bool isChild() const { return !boxIdentifier.isEmpty() && !mainTextAssetIdentifier.isEmpty(); }
    QString description() const
    {
        return QStringLiteral("%1:<VTLFlowLayoutStructureNode: mainText: %2, boxIdentifier: %3>")
            .arg(QString::asprintf("%p", static_cast<const void*>(this)), mainTextAssetIdentifier, boxIdentifier);
    }
};

using VTLFlowLayoutStructureNodePtr = std::shared_ptr<VTLFlowLayoutStructureNode>;

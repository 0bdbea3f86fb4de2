// The fonts a chain of text boxes uses, for the document's font tracking: one tracked font per
// distinct face, weight and style that the text's runs give over each box's base attributes, and
// one for each box's own base attributes, each naming the boxes that use it.
//
// The chain and its text belong to the main thread; the fonts are computed on the global serial
// queue. So the main thread takes a snapshot (the text's runs and each box's identifier and base
// format) and the queue computes on that snapshot alone, changing no model value.
#pragma once

#include "graphics/VTLFontTracker.h"
#include "graphics/VTLTrackedFont.h"
#include "text/VTLContentTextBox.h"

#include <QStringList>
#include <functional>
#include <optional>

class VTLContentTextFormat;
class VTLContentTextFormatList;

struct VTLContentTextChainFontsSnapshot
{
    bool hasTextAsset = false;
    std::shared_ptr<VTLContentTextFormatList> formatList;  // a copy of the asset's runs
    // Box identifier and base format, in chain order.
    QList<QPair<QString, std::shared_ptr<VTLContentTextFormat>>> baseFormats;
};

// Main thread: the chain of `box` as the computation needs it.
VTLContentTextChainFontsSnapshot VTLContentTextChainFontsSnapshotForBox(const VTLContentTextBox& box);
// Any thread: the fonts, sorted by hash; the box identifiers ordered by the start of their base
// formats go to `boxIdentifiers`. Nothing without a text asset.
std::optional<QList<VTLTrackedFontPtr>> VTLContentTextTrackedFontsForSnapshot(const VTLContentTextChainFontsSnapshot& snapshot,
                                                                             QStringList* boxIdentifiers);
// Both at once (main thread).
std::optional<QList<VTLTrackedFontPtr>> VTLContentTextBoxTrackedFontsForBoxChainWithBox(const VTLContentTextBox& box,
                                                                                       QStringList* boxIdentifiers);
// How the font tracker of a box's document is found (main thread); by default the document's
// "fontTracker" part when it is a VTLFontTracker.
void VTLContentTextSetFontTrackerResolver(std::function<VTLFontTrackerPtr(const VTLModelDocumentContextPtr& document)> resolver);
// Snapshot now (main thread), compute on the global serial queue, hand the result to the box
// document's font tracker, then call `completion` there. Without a box `completion` is called at once.
void VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(const VTLContentTextBox::Ptr& box,
                                                                       std::function<void()> completion);

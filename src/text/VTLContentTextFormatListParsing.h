// Parsing of edited HTML back into runs: the editor's DOM of a text (paragraph divs whose text
// begins with "\n", inline elements, no two adjacent text nodes) becomes the runs of that range.
// The container is read in one snapshot (web/VTLDOMTextSnapshot.h); the walk runs over the
// snapshot, so its cases can run on snapshots made by hand. Main thread only (the DOM).
#pragma once

#include "text/VTLContentTextFormatList.h"
#include "web/VTLDOMTextSnapshot.h"

#include <functional>

// What the snapshot must hold for the parser: the attributes and inline style properties read.
const QStringList& VTLContentTextFormatListParsedAttributeNames();
const QStringList& VTLContentTextFormatListParsedStyleProperties();

// The runs of every element inside `container` (the container itself gives none), positions
// offset by `offset`; `overwritingFormat` (container positions) overrides the keys an element of
// exactly its range already has. `document` splits "font" shorthands (the only further page call).
VTLContentTextFormatListPtr VTLContentTextFormatListForContainerSnapshot(const VTLDOMTextSnapshotNode& container,
                                                                          const VTLDOMDocument& document, quint64 offset,
                                                                          const VTLContentTextFormatPtr& overwritingFormat);
// The same with the document asked for only when a "font" shorthand needs it (most edits have
// none, and asking costs a page call).
VTLContentTextFormatListPtr VTLContentTextFormatListForContainerSnapshotAskingDocument(const VTLDOMTextSnapshotNode& container,
                                                                                        const std::function<VTLDOMDocument()>& document,
                                                                                        quint64 offset,
                                                                                        const VTLContentTextFormatPtr& overwritingFormat);

// The runs alone, in document order (what the list above is made of), for a caller that shifts or
// merges them itself. Any thread when `document` is never asked for or asks no page (a snapshot
// read off the main thread: a caller whose `document` is asked must parse again where a page is).
VTLContentTextFormatList::FormatArray VTLContentTextFormatRunsForContainerSnapshot(const VTLDOMTextSnapshotNode& container,
                                                                                  const std::function<VTLDOMDocument()>& document,
                                                                                  quint64 offset,
                                                                                  const VTLContentTextFormatPtr& overwritingFormat);

// Whether the container's own computed font names a known font: the parser then reads no
// computed font below it (a snapshot may hold the container's alone).
bool VTLContentTextFormatListContainerFontIsKnown(const VTLDOMTextSnapshotNode& container);

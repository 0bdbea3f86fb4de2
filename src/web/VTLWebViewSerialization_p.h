// The serialising steps of VTLWebView::htmlStringFromRootElement (without options), for callers
// that serialise in the same call into the page as their own last steps (the HTML emitter).
#pragma once

#include "web/VTLWebScriptRuntime.h"

#include <QString>

// Adds the steps serialising `root` (an element handle or a reference to one): each changed
// style element's rules written back as its text, then the root handed to the engine's element
// API. Run the batch with VTLWebScriptRuntime::run(batch, nativeElements).
void VTLWebAddSerializationSteps(VTLWebScriptBatch& batch, const QVariant& root, bool inner = false);

// The HTML of the serialised root (a document type in front where the root is the document's),
// from the answer of the last step VTLWebAddSerializationSteps added and the elements the run
// handed over; null when there is none.
QString VTLWebHTMLFromSerialization(const QVariant& answer, const QList<QWebElement>& nativeElements = {});

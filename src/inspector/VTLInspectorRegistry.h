// One inspector manager per open project: made when the project's window is made, dropped when
// the project closes (after its models are unbound). VTLInspectorRegister() (start-up) lets the
// earlier folders reach the manager of a document: the page editor's inspector look-up, the
// change stream's unbinding of removed models, and the value transformers.
#pragma once

#include "inspector/VTLInspectorManager.h"

class VTLDocument;

void VTLInspectorRegister();
// The project's manager, made on the first call with the project as its document; nullptr for
// no document.
VTLInspectorManager::Ptr VTLInspectorMakeManagerForDocument(const std::shared_ptr<VTLDocument>& document);
// The project's manager when it has one.
VTLInspectorManager::Ptr VTLInspectorManagerForDocument(const VTLModelDocumentContext* document);

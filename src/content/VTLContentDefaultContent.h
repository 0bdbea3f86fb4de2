// The default content of a new project: an issue with two ressorts, the first holding an article
// with two pages, the first page titled "Hello!". The text boxes that fill "Hello!" come from the
// text subsystem through the first-page filler; without one the page stays empty. Nothing of it
// is an undo step.
#pragma once

#include <functional>

class VTLMagazineDocument;
class VTLPage;

// Fills `document` with the default tree (what VTLMagazineDocument::fillDocumentWithDefaultData runs).
void VTLContentMakeDefaultContent(VTLMagazineDocument& document);
// Registers VTLContentMakeDefaultContent as the projects' default content maker.
void VTLContentRegisterDefaultContentMaker();
// Fills the first page of a new project (the page's document is set; registered by the text boxes).
void VTLContentSetDefaultFirstPageFiller(std::function<void(VTLPage& page)> filler);

// The project's active page: observable, held weakly, a repeated set announces nothing.
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"

#include <gtest/gtest.h>

TEST(VTLDocumentActivePageTest, ChangesAreAnnouncedOnceAndADeletedPageIsNotAnswered)
{
    auto document = VTLDocument::create<VTLMagazineDocument>();
    int changes = 0;
    VTLModelObjectPtr seen;
    // Reads the page back by its key instead of from the change, so the test also covers what an
    // observer sees at that moment.
    const VTLKeyValueObservation observation = document->observe(kVTLDocumentActivePageKey, [&](const VTLKeyValueChange&) {
        ++changes;
        seen = VTLObjectFromVariant<VTLModelObject>(document->value(kVTLDocumentActivePageKey));
    });
    auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
    document->setActivePage(page);
    document->setActivePage(page);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen, page);
    document->setActivePage(nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(seen);

    document->setActivePage(page);
    // The observer stored a strong reference in `seen`. Both references must go, or the page would
    // stay alive and the weak one still answer it.
    seen.reset();
    page.reset();
    EXPECT_FALSE(document->activePage());
    // Passes for an invalid variant as well as for a valid one that holds no object.
    EXPECT_FALSE(document->value(kVTLDocumentActivePageKey).isValid() &&
                 VTLObjectFromVariant<VTLModelObject>(document->value(kVTLDocumentActivePageKey)));
    document->close();
}

// The first page of a new project: three text boxes side by side, one chain, so a new user sees
// text flowing from box to box.
#include "text/VTLContentTextBox.h"

#include "content/VTLContentDefaultContent.h"
#include "content/VTLPage.h"

void VTLContentTextBoxRegisterDefaultContent()
{
    VTLContentSetDefaultFirstPageFiller([](VTLPage& page) {
        QList<VTLContentTextBox::Ptr> boxes;
        for (const double x : {20.0, 140.0, 260.0}) {
            auto box = VTLModelObject::create<VTLContentTextBox>();
            box->setFrame(QRectF(x, 20, 100, 200));
            page.addContentElement(box);
            boxes.append(box);
        }
        // Linked once all three stand on the page, so every path resolves.
        const VTLPage::ManagerPtr manager = page.acquireContentElementsManager();
        for (int i = 1; i < boxes.size(); ++i)
            boxes.at(i)->connectToPrecedingTextBox(boxes.at(i - 1));
        // The chain shows the project's default text (nothing without an asset library).
        boxes.first()->assignDefaultAsset();
        if (manager)
            page.unrefContentElementsManager();
    });
}

// Pasting a page from clipboard bytes: the page's pasteboard reader (the page and the elements it
// carries under "___contentElements"), the paste hooks, and the first use after the paste, which
// writes the pasted elements into the page's own file of a real project's working copy.
#include "common/VTLFuzzSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTLFuzzProjectWorld& w = VTLFuzzProjectWorld::shared();
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (!json.isObject())
        return 0;
    const auto page = std::dynamic_pointer_cast<VTLPage>(VTLModelObject::modelForPasteboardDictionary(json.object(), QStringLiteral("page")));
    if (!page)
        return 0;
    VTLChangeStream::disableUndoRegistrationGlobally();
    page->prepareForPastingIntoContainer(w.article, page, w.project);
    page->setDocument(w.project);
    w.article->appendChild(page);
    page->finishPastingIntoContainer(w.article, page, w.project);
    if (const auto manager = page->acquireContentElementsManager())
        (void)manager->children().size();
    page->unrefContentElementsManager();
    w.article->removeChild(page);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return 0;
}

#include "content/VTLContentDefaultContent.h"

#include "content/VTLArticle.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"

#include <mutex>

namespace {
std::mutex g_fillerLock;
std::function<void(VTLPage&)> g_firstPageFiller;
} // namespace

void VTLContentSetDefaultFirstPageFiller(std::function<void(VTLPage& page)> filler)
{
    std::lock_guard guard(g_fillerLock);
    g_firstPageFiller = std::move(filler);
}

void VTLContentMakeDefaultContent(VTLMagazineDocument& document)
{
    // A new project has no history: nothing made here may become an undo step, not even one the
    // change stream would commit on the next turn of the main loop.
    VTLChangeStream::disableUndoRegistrationGlobally();
    const auto issue = VTLModelObject::create<VTLIssue>();
    const auto ressort = VTLModelObject::create<VTLRessort>();
    const auto article = VTLModelObject::create<VTLArticle>();
    const auto firstPage = VTLModelObject::create<VTLPage>();
    firstPage->setTitle(QStringLiteral("Hello!"));

    issue->setDocument(std::static_pointer_cast<VTLModelDocumentContext>(document.shared_from_this()));
    document.setSelectedStructureRoot(issue);
    issue->appendChild(ressort);
    ressort->appendChild(article);
    article->appendChild(firstPage);
    issue->appendChild(VTLModelObject::create<VTLRessort>());
    article->appendChild(VTLModelObject::create<VTLPage>());

    std::function<void(VTLPage&)> filler;
    {
        std::lock_guard guard(g_fillerLock);
        filler = g_firstPageFiller;
    }
    if (filler) {
        // Loaded once around the filler, so that its boxes land in the page's file together.
        firstPage->acquireContentElementsManager();
        filler(*firstPage);
        firstPage->unrefContentElementsManager();
    }
    VTLChangeStream::enableUndoRegistrationGlobally();
}

void VTLContentRegisterDefaultContentMaker()
{
    VTLMagazineDocumentSetDefaultContentMaker(&VTLContentMakeDefaultContent);
}

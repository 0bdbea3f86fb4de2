// A page's elements file from a project package ("page-elements/<page id>/elements.json"): bytes
// written into a real project's working copy, read when the page's elements are first used (the
// persistence manager's sub-tree reading, its loading errors, the elements' own reading), and
// written back when the last user lets go.
#include "common/VTLFuzzSupport.h"
#include "content/VTLArticle.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLPersistenceManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTLFuzzProjectWorld& w = VTLFuzzProjectWorld::shared();
    VTLChangeStream::disableUndoRegistrationGlobally();
    auto page = VTLModelObject::create<VTLPage>();
    page->setDocument(w.project);
    w.article->appendChild(page);
    const QString relative =
        VTLPersistenceSubtreeRelativePath(QStringLiteral("page-elements"), page->identifier(), QStringLiteral("elements.json"));
    const QString path = QDir(w.project->activeDocumentURL().toLocalFile()).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(reinterpret_cast<const char*>(data), qint64(size));
        file.close();
        if (const auto manager = page->acquireContentElementsManager()) {
            for (const VTLModelObjectPtr& element : manager->children())
                (void)element->identifier();
        }
        page->unrefContentElementsManager();
    }
    w.article->removeChild(page);
    QFile::remove(path);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return 0;
}

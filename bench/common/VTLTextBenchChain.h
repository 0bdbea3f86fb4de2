// The set-up the text editing benchmarks share: the process as the editor runs it, and a new
// project whose article holds a chain of three text boxes, one a page, filled with generated text.
#pragma once

#include "common/VTLBenchSupport.h"
#include "../tests/text/VTLTextBoxTestSupport.h"

#include "content/VTLArticle.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace VTLBench {

// `count` words of a fixed sentence, a new paragraph every `paragraphEvery` words (the text starts
// with one).
inline QString generatedWords(int count, int paragraphEvery)
{
    static const QStringList words = QStringLiteral("the quick brown fox jumps over lazy dogs while seven wizards quietly "
                                                    "judge boxing matches near old harbour walls")
                                         .split(QLatin1Char(' '));
    QString text;
    for (int i = 0; i < count; ++i) {
        text += (i % paragraphEvery == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
        text += words[i % words.size()];
    }
    return text;
}

// The web engine's process settings come before the QApplication, so that they are measured as the
// editor runs; the offscreen platform unless another is chosen.
inline bool configureTextBenchProcess()
{
    VTLWebEngineConfigureProcess();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// The application with the text classes and shared text resources set up, active documents in a
// temporary folder, and an in-memory text library as the content services' asset library.
class TextBenchApplication
{
public:
    TextBenchApplication(int& argc, char** argv) : m_configured(configureTextBenchProcess()), m_app(argc, argv)
    {
        VTLDocumentSetActiveDocumentStorageBaseOverride(m_dir.filePath(QStringLiteral("active")));
        VTLTextRegisterClasses();
        VTLContentTextFlowRegister();
        VTLContentTextBoxSetUpSharedResources();
        m_library = std::make_unique<VTLTextTest::TextLibrary>();
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return m_library.get(); }, nullptr});
    }
    ~TextBenchApplication()
    {
        VTLContentSetServices({});
        // A closed project's working copy is removed in the background; the folder can go once it has.
        const QDir active(m_dir.filePath(QStringLiteral("active")));
        spinUntil([&] { return active.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }, 10000);
    }
    TextBenchApplication(const TextBenchApplication&) = delete;
    TextBenchApplication& operator=(const TextBenchApplication&) = delete;

    VTLTextTest::TextLibrary& library() { return *m_library; }

private:
    bool m_configured;
    QApplication m_app;
    QTemporaryDir m_dir;
    std::unique_ptr<VTLTextTest::TextLibrary> m_library;
};

// How the chain's pages keep their elements loaded: held, as a page editor holds the page it shows,
// or by the project's cache of element managers.
enum class TextBenchPages { Held, Cached };

// A new project whose article has a chain of `boxCount` text boxes (700 x 1000 at 40, 40; DejaVu
// Sans 16 on 24-point lines), one a page from `firstPage` on, the pages before them empty.
// The chain holds `text` as one asset of the application's library, laid out; building it records
// no undo step. Closes the project when it goes.
class TextBenchChain
{
public:
    TextBenchChain(TextBenchApplication& application, const QString& text, int firstPage = 0,
                   TextBenchPages keeping = TextBenchPages::Held, int boxCount = 3)
        : m_keeping(keeping)
    {
        project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        const auto issue = std::dynamic_pointer_cast<VTLIssue>(project->selectedStructureRoot());
        const auto ressort = std::dynamic_pointer_cast<VTLRessort>(issue->children().first());
        const auto article = std::dynamic_pointer_cast<VTLArticle>(ressort->children().first());
        while (article->children().size() < firstPage + boxCount)
            article->appendChild(VTLModelObject::create<VTLPage>());
        if (keeping == TextBenchPages::Cached)
            VTLPage::setContentElementsManagerCacheEnabled(true, project);
        for (int p = firstPage; p < firstPage + boxCount; ++p) {
            pages << std::dynamic_pointer_cast<VTLPage>(article->children().at(p));
            if (keeping == TextBenchPages::Held)
                pages.last()->acquireContentElementsManager();
        }

        VTLChangeStream::disableUndoRegistrationGlobally();
        for (const auto& page : pages) {
            auto box = VTLModelObject::create<VTLContentTextBox>();
            box->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 40, 700, 1000));
            box->setValue(kVTLInspectorTextFontKey, QVariantMap{{"font-name", "DejaVuSans"}, {"font-size", 16.0}});
            box->setValue(kVTLInspectorTextLineSpacingKey, 24.0);
            page->addContentElement(box);
            if (!boxes.isEmpty())
                box->connectToPrecedingTextBox(boxes.last());
            boxes << box;
        }
        asset = application.library().add(text);
        asset->setDocument(project);
        boxes.first()->assignAsset(asset);
        VTLContentTextBoxUpdateBoxTextRangesForEntireChain(*boxes.first(), asset);
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
    ~TextBenchChain()
    {
        if (m_keeping == TextBenchPages::Held)
            for (const auto& page : pages)
                page->unrefContentElementsManager();
        else
            VTLPage::setContentElementsManagerCacheEnabled(false, project);
        project->close();
    }
    TextBenchChain(const TextBenchChain&) = delete;
    TextBenchChain& operator=(const TextBenchChain&) = delete;

    VTLDocumentController documents;
    std::shared_ptr<VTLMagazineDocument> project;
    QList<std::shared_ptr<VTLPage>> pages;  // the pages of the chain, in chain order
    QList<VTLContentTextBox::Ptr> boxes;
    VTLTextTest::TextAsset asset;

private:
    TextBenchPages m_keeping;
};

} // namespace VTLBench

// A real project whose first article has `PageCount` empty pages, with an in-memory text library,
// and makers of main texts, chained text boxes and boxes on the pages: the fixture of the flow
// configuration, rendering and editor tests.
#pragma once

#include "content/VTLContentImageBox.h"
#include "content/VTLIssueTreeTestSupport.h"
#include "flow/VTLFlowClasses.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextBoxTestSupport.h"
#include "text/VTLTextClasses.h"

#include <gtest/gtest.h>

namespace VTLFlowTest {

using namespace VTLIssueTreeTest;

// SetUp pads the project's first article to `PageCount` pages and strips them, so a test starts
// from bare pages and adds only what it needs. The usual path is mainText for a text asset in
// `library`, paragraphRange to cut out a part of it, then textBox or place to put boxes on
// `pages`, and last initialized for a configuration made from the article. The helpers rely on the
// members SetUp fills, so none of them may run before it.
template <int PageCount>
class ArticleFixture : public ProjectFixture
{
protected:
    using Box = VTLContentTextBox::Ptr;

    void SetUp() override
    {
        ProjectFixture::SetUp();
        VTLTextRegisterClasses();
        VTLFlowRegisterClasses();
        project = newProject();
        ASSERT_TRUE(project);
        article = firstArticle(project);
        // Counts from 1 because the article already has its first page: with `PageCount` 2, one
        // page is appended.
        for (int i = 1; i < PageCount; ++i)
            article->appendChild(VTLModelObject::create<VTLPage>());
        for (int i = 0; i < PageCount; ++i)
            pages[i] = pageAt(project, i);
        ASSERT_TRUE(pages[PageCount - 1]);
        // The services hold a bare pointer to this fixture's own library, so TearDown has to
        // replace them before the fixture is destroyed.
        VTLContentSetServices({[this](const VTLModelDocumentContextPtr&) -> VTLContentAssetLibrary* { return &library; }, nullptr});
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
        // The pages start empty.
        for (const auto& page : pages) {
            // Paired with the unref after the loop; an early exit between the two would leave the
            // manager referenced.
            const auto manager = page->acquireContentElementsManager();
            for (const VTLModelObjectPtr& element : manager->children())
                page->deleteElementWithIdentifier(element->identifier());
            page->unrefContentElementsManager();
        }
    }
    void TearDown() override
    {
        // Needs `project`, so it comes before the base class's tear-down.
        VTLPage::setContentElementsManagerCacheEnabled(false, project);
        VTLContentSetServices({});
        ProjectFixture::TearDown();
    }

    // A text asset of the paragraphs (each one run, identifiers "<prefix>-<i>").
    VTLTextTest::TextAsset mainText(const QStringList& paragraphs, const QString& prefix = QStringLiteral("para"))
    {
        QString content;
        VTLContentTextFormatList::FormatArray runs;
        for (int i = 0; i < paragraphs.size(); ++i) {
            // Runs are half-open and include the newline, so they join without gaps: "ab" and
            // "cde" give [0, 3) and [3, 7).
            const int start = content.size();
            content += paragraphs[i] + QLatin1Char('\n');
            runs.append(VTLContentTextFormat::createFast(quint64(start), quint64(content.size()),
                                                         {{kVTLContentTextFormatParagraphWrapped, QStringLiteral("%1-%2").arg(prefix).arg(i)}}));
        }
        auto asset = library.add(content);
        asset->setTextFormatList(VTLContentTextFormatList::create(runs));
        return asset;
    }
    // The character range of paragraphs [first, last] of an asset.
    static VTLRange paragraphRange(const VTLTextTest::TextAsset& asset, int first, int last)
    {
        // Run i is paragraph i only for assets built like mainText's. The result is a start and a
        // length: paragraph 1 of "ab", "cde" gives 3 and 4. Indexes are not checked.
        const auto runs = asset->textFormatList()->formats();
        return VTLMakeRange(int64_t(runs[first]->startIdx()), int64_t(runs[last]->endIdx() - runs[first]->startIdx()));
    }
    template <class T = VTLContentTextBox>
    std::shared_ptr<T> textBox(int page, const QRectF& frame, const VTLTextTest::TextAsset& asset, const VTLRange& range,
                               const Box& after = nullptr)
    {
        auto box = VTLModelObject::create<T>();
        box->setFrame(frame);
        pages[page]->addContentElement(box);
        if (after)
            box->connectToPrecedingTextBox(after);
        // Each box of a chain is given the asset by its own call, then its own part of the text.
        box->assignAssetNoChainPropagation(asset);
        box->setTextRange(range);
        return box;
    }
    template <class T = VTLContentImageBox>
    std::shared_ptr<T> place(int page, const QRectF& frame)
    {
        auto box = VTLModelObject::create<T>();
        box->setFrame(frame);
        pages[page]->addContentElement(box);
        return box;
    }
    VTLFlowLayoutArticleConfiguration::Ptr initialized()
    {
        auto config = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
        config->setDocument(project);
        config->initializeWithArticle(*article);
        return config;
    }

    VTLTextTest::TextLibrary library;
    VTLMagazineDocumentPtr project;
    VTLArticle::Ptr article;
    VTLPage::Ptr pages[PageCount];
};

} // namespace VTLFlowTest

/*
 * Follows a magazine page into a template pack, through a restart of the template store, over a
 * pasteboard and into another project, and checks what arrives: boxes, chain links, pictures,
 * fonts and text. One test instead edits a pack's structure file by hand and checks what a restart
 * makes of it. In the round trips the order matters: background stores end first, page references
 * are given back, and only the template's identifier is carried across the restart, since the
 * restart replaces the shared manager. The pasteboard is filled from the template looked up
 * afterwards, and the page made from it is then pasted into the target's first article.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "assets/VTLAssetImportTestSupport.h"

#include "assets/VTLImageAsset.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "common/VTLMagazinePages.h"
#include "content/VTLContentImageBox.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLDispatchQueue.h"
#include "templates/VTLTemplatesAppServices.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLDocumentStructureSourceList.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLContentTextFormatKeys.h"

#include <algorithm>

using namespace VTLTemplateTest;

namespace {

class VTLTemplatePageTest : public TemplateStoreFixture
{
protected:
    // Plain strings copied out of the model, so a reading can still be compared after the page has
    // been templated or the store restarted.
    struct Content
    {
        QStringList boxIdentifiers;
        QList<std::pair<QString, QString>> links;  // (box, predecessor) of chained text boxes
        QStringList imageFiles;                    // the original image files of the image boxes
        QStringList textAssetIdentifiers;
    };
    // What a page holds, read through a held reference to its elements.
    Content contentOf(const VTLPage::Ptr& page)
    {
        Content content;
        const auto manager = page->acquireContentElementsManager();
        // The reference acquired above is not given back here. The page is noted once per call, so
        // a page read twice is listed twice and later released twice, which keeps acquires and
        // releases even.
        heldPages.append(page);
        for (const VTLModelObjectPtr& child : manager->children()) {
            content.boxIdentifiers << child->identifier();
            if (const auto text = std::dynamic_pointer_cast<VTLContentTextBox>(child)) {
                // The first box of a chain has no predecessor and adds no link: two chained boxes
                // give exactly one pair, (second, first).
                if (text->predecessorPath())
                    content.links << std::make_pair(text->identifier(), text->predecessorPath()->modelIdentifier());
                // Nothing removes duplicates: an asset assigned to two boxes is listed once for
                // each.
                for (const VTLModelObjectPtr& asset : text->assignedAssets())
                    content.textAssetIdentifiers << asset->identifier();
            }
            if (const auto image = std::dynamic_pointer_cast<VTLContentImageBox>(child))
                for (const VTLModelObjectPtr& asset : image->assignedAssets())
                    if (const auto picture = std::dynamic_pointer_cast<VTLImageAsset>(asset))
                        content.imageFiles << picture->originalImageURL().toLocalFile();
        }
        return content;
    }
    // The page as the render helper draws it.
    static QImage rendering(const VTLPage::Ptr& page)
    {
        QImage image;
        bool done = false;
        VTLPageThumbnailRenderer::create(page)->renderAtSize(QSizeF(512, 512), VTLManagedDispatchQueue::globalQueue(),
                                                             [&](const QImage& made) {
                                                                 // The picture is handed to the main queue by value,
                                                                 // because the callback only has a reference to it.
                                                                 // There the image is set before the flag, so whoever
                                                                 // sees the flag also sees the image.
                                                                 VTLDispatchQueue::main().async([&, made] {
                                                                     image = made;
                                                                     done = true;
                                                                 });
                                                             });
        // A timeout fails the expectation but does not end the test. The image is then still null,
        // which meanDifference() turns into the worst score.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
        return image;
    }
    static double meanDifference(const QImage& a, const QImage& b)
    {
        // Pictures that can't be compared score 255, the largest mean a channel can reach, so a
        // null or wrongly sized rendering can't pass for a match. Two null images have equal
        // sizes, hence the separate null check.
        if (a.size() != b.size() || a.isNull())
            return 255;
        // One common format without alpha, so that only the colour channels count.
        const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        for (int row = 0; row < x.height(); ++row)
            for (int column = 0; column < x.width(); ++column) {
                const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            }
        // The mean is per channel, not per pixel. Two pixels of which one differs by 12 in red and
        // 6 in green give 18 / (3 * 2 * 1) = 3.0.
        return sum / (3.0 * x.width() * x.height());
    }
    // As the structure source list pastes a dropped page: at the end of the project's first article.
    static void pasteIntoFirstArticle(const VTLMagazineDocumentPtr& project, const VTLModelObjectPtr& page)
    {
        const auto article = firstArticle(project);
        // The context is made current before the page is prepared and stays so until waiting has
        // begun, so the whole paste runs under it.
        const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({page}, page->document(), project);
        page->prepareForPastingIntoContainer(article, page, project);
        // The page changes its document between the prepare and finish steps, and before it
        // becomes a child of the article, so the article receives a page that already belongs to
        // its own project.
        page->setDocument(project);
        article->appendChild(page);
        page->finishPastingIntoContainer(article, page, project);
        bool finished = false;
        // Added before the waiting begins, so a paste that has nothing left to wait for still
        // reports its end to this block.
        context->addFinishBlock([&](VTLAsyncTaskObjectsContext&) { finished = true; });
        context->beginWaitingForTaskFinish();
        context->unsetAsCurrentContext();
        EXPECT_TRUE(VTLTest::waitUntil([&] { return finished; }, 30000));
    }
    static QByteArray hashOf(const QString& path) { return QCryptographicHash::hash(bytes(path), QCryptographicHash::Sha256); }
};

} // namespace

TEST_F(VTLTemplatePageTest, APageBecomesATemplateWithItsAssetsAndComesBackAsAPageOfAnotherProject)
{
    // A page with a text chain across two boxes, its text asset and two pictures.
    VTLMagazineDocumentPtr source = newProject();
    const auto pictures = VTLMagazinePagesImportPictures(source, dir.path(), 2);
    ASSERT_EQ(pictures.size(), 2);
    const auto page = VTLMagazinePagesMake(source, 1, pictures).first();
    {
        // The switch is global, not per document, so it must be turned back on at the end of this
        // block or later edits would go unrecorded too.
        VTLChangeStream::disableUndoRegistrationGlobally();
        // Holds the elements while the box is added; paired with the unref below. This reference
        // is not entered in heldPages, so the release loop does not cover it.
        page->acquireContentElementsManager();
        auto second = VTLModelObject::create<VTLContentImageBox>();
        second->setValue(kVTLInspectorMetricsFrameKey, QRectF(40, 600, 300, 120));
        page->addContentElement(second);
        // The second picture goes into this box, which brings the page to the two image files
        // asserted below.
        second->assignAsset(pictures[1]);
        page->unrefContentElementsManager();
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
    const Content before = contentOf(page);
    ASSERT_EQ(before.links.size(), 1);
    ASSERT_EQ(before.imageFiles.size(), 2);
    ASSERT_FALSE(before.textAssetIdentifiers.isEmpty());
    const QString pageIdentifier = page->identifier();
    // Taken before any template is made, to show later that templating adds no asset to the source
    // project.
    const int sourceAssets = collectionOf(source)->allAssets().size();

    const auto pack = manager().defaultTemplatePack();
    const auto made = VTLTemplatePage::templateFromPage(page, pack);
    ASSERT_TRUE(made);
    // Twice from the same page: two templates.
    const auto again = VTLTemplatePage::templateFromPage(page, pack);
    ASSERT_TRUE(again);
    EXPECT_NE(again->identifier(), made->identifier());
    // The exact list also shows that the pack held no template before, and that templates are kept
    // in the order they were made.
    EXPECT_EQ(pack->allTemplateIdentifiers(), (QStringList{made->identifier(), again->identifier()}));
    EXPECT_TRUE(made->canHaveSubarticles());
    // Files are copied into the pack in the background; reading them before this wait could find
    // them absent or incomplete.
    waitForStores();

    // The template's boxes are its own, chained to each other; its pictures are files of the pack.
    const Content inPack = contentOf(made);
    ASSERT_EQ(inPack.boxIdentifiers.size(), before.boxIdentifiers.size());
    for (const QString& identifier : inPack.boxIdentifiers)
        EXPECT_FALSE(before.boxIdentifiers.contains(identifier));
    // Both ends of the link are looked up among the new boxes, because a link copied unchanged
    // would still name a box of the source page.
    ASSERT_EQ(inPack.links.size(), 1);
    EXPECT_TRUE(inPack.boxIdentifiers.contains(inPack.links.first().first));
    EXPECT_TRUE(inPack.boxIdentifiers.contains(inPack.links.first().second));
    ASSERT_EQ(inPack.imageFiles.size(), 2);
    // Pictures are paired by position, so this also relies on the copy keeping the order of the
    // page's elements.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(inPack.imageFiles[i].startsWith(storePath(pack->identifier()))) << inPack.imageFiles[i].toStdString();
        // Paths differ between project and pack, so sameness is judged by the content of the
        // files.
        EXPECT_EQ(hashOf(inPack.imageFiles[i]), hashOf(before.imageFiles[i]));
    }
    // The source is as it was.
    EXPECT_EQ(page->identifier(), pageIdentifier);
    const Content after = contentOf(page);
    EXPECT_EQ(after.boxIdentifiers, before.boxIdentifiers);
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.imageFiles, before.imageFiles);
    EXPECT_EQ(collectionOf(source)->allAssets().size(), sourceAssets);
    // Drawn now and kept as the reference for the pasted page at the end of the test.
    const QImage sourcePicture = rendering(page);
    ASSERT_FALSE(sourcePicture.isNull());

    // After a restart the template comes from the store.
    for (const VTLPage::Ptr& held : std::as_const(heldPages))
        held->unrefContentElementsManager();
    // Emptied together with the releases, so that no reference is given back twice.
    heldPages.clear();
    // The only thing carried over the restart: the manager and its packs are replaced, so the
    // template has to be looked up again by its identifier.
    const QString templateIdentifier = made->identifier();
    restart();
    const auto stored = manager().defaultTemplatePack()->templateWithIdentifier(templateIdentifier);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->canHaveSubarticles());

    // Dropped on another project's structure list: a page of that project with that project's assets.
    VTLTemplatesRegisterAppServices();
    // Looked up only after the registration above, which is expected to have put an instance in
    // place.
    auto* services = VTLMagazineSourceListDropServicesInstance();
    ASSERT_TRUE(services);
    const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    VTLModelObjectsPBoardManager().writeModelItems({stored}, pasteboard.get(), kVTLPasteboardTemplatesPBoardType);
    VTLMagazineDocumentPtr target = newProject();
    const QList<VTLModelObjectPtr> pages = services->pagesFromTemplatesOnPasteboard(pasteboard.get(), target);
    ASSERT_EQ(pages.size(), 1);
    const auto instance = std::dynamic_pointer_cast<VTLPage>(pages.first());
    ASSERT_TRUE(instance);
    // The result must be an ordinary page; a template page is also a VTLPage, so the cast above
    // would not tell them apart.
    EXPECT_FALSE(instance->isKindOf(VTLTemplatePage::staticClass()));
    pasteIntoFirstArticle(target, instance);
    EXPECT_EQ(instance->document(), target);
    const Content dropped = contentOf(instance);
    ASSERT_EQ(dropped.links.size(), 1);
    EXPECT_TRUE(dropped.boxIdentifiers.contains(dropped.links.first().second));
    ASSERT_EQ(dropped.imageFiles.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The files must lie inside the target's own document. A path into the pack would make the
        // project depend on the template store.
        EXPECT_TRUE(dropped.imageFiles[i].startsWith(target->activeDocumentURL().toLocalFile())) << dropped.imageFiles[i].toStdString();
        EXPECT_EQ(hashOf(dropped.imageFiles[i]), hashOf(before.imageFiles[i]));
    }
    for (const QString& identifier : dropped.textAssetIdentifiers)
        EXPECT_TRUE(collectionOf(target)->assetForIdentifier(identifier)) << identifier.toStdString();
    // A snapshot taken under heavy load may come before a picture has decoded (the helper's
    // deadline): the page renders like the source when one of three snapshots does.
    double difference = 255;
    // Starting at 255 guarantees a first attempt, and the minimum keeps the best score. With 7.5
    // and then 1.2 the loop stops after two renderings and 1.2 passes.
    for (int attempt = 0; attempt < 3 && difference >= 2.0; ++attempt)
        difference = std::min(difference, meanDifference(rendering(instance), sourcePicture));
    EXPECT_LT(difference, 2.0);

    // Templates of packs this process has not registered are refused: the pasteboard names only.
    const auto foreign = VTLPasteboard::pasteboardWithUniqueName();
    // Starts from the entry of a real template and changes nothing but the identifier, so an empty
    // result can only come from the identifier not being found.
    QJsonObject entry = stored->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    entry.insert(QStringLiteral("identifier"), QStringLiteral("id-not-a-template"));
    foreign->setData(QJsonDocument(QJsonArray{entry}).toJson(), kVTLPasteboardTemplatesPBoardType);
    EXPECT_TRUE(services->pagesFromTemplatesOnPasteboard(foreign.get(), target).isEmpty());
}

TEST_F(VTLTemplatePageTest, AStructureFileOfAnotherClassIsReadAsTheTemplatesRootAndUnknownClassesStayUnknown)
{
    const auto pack = manager().registerAndAddTemplatePackWithName(QStringLiteral("Foreign"));
    // Puts the structure file on disk, so that there is something to edit below.
    ASSERT_TRUE(manager().saveTemplatesStateToPersistenceStore());
    const QString identifier = pack->identifier();
    const QString structure = storePath(identifier) + QStringLiteral("/structure.json");
    QJsonObject root = json(structure);
    // Two separate changes: the root claims another class, which reading is expected to put right,
    // and its only child has a class nobody knows, with an extra key to show whether its data
    // survives.
    root.insert(QStringLiteral("___objc_cls_name"), QStringLiteral("VTLIssue"));
    root.insert(QStringLiteral("children"),
                QJsonArray{QJsonObject{{QStringLiteral("___objc_cls_name"), QStringLiteral("VTLNoSuchPage")},
                                       {QStringLiteral("identifier"), QStringLiteral("id-unknown")},
                                       {QStringLiteral("secret"), QStringLiteral("kept")}}});
    ASSERT_TRUE(VTLFileSysWriteFileAtomically(structure, QJsonDocument(root).toJson()));

    restart();
    const auto reopened = manager().templatePackByIdentifier(identifier);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->templatesRoot());
    // Looks at the file, not at the object in memory: after reopening, the root's class name on
    // disk is the right one again.
    EXPECT_EQ(json(structure).value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLTemplatesStructureRoot"));
    EXPECT_TRUE(reopened->allTemplates().isEmpty());
    // What this version cannot read is never written over: the save fails once, with the reason.
    const QByteArray stored = bytes(structure);
    // Both saves must return false, yet only one failure may be collected, so the second refusal
    // is silent. The count also shows that nothing else was reported since the fixture started.
    EXPECT_FALSE(manager().saveTemplatesStateToPersistenceStore());
    EXPECT_FALSE(manager().saveTemplatesStateToPersistenceStore());
    ASSERT_EQ(failures.size(), 1);
    // Each collected entry is message and info joined by a bar, so the pack's name and the reason
    // may stand in either half.
    EXPECT_TRUE(failures.first().contains(QStringLiteral("Foreign")) && failures.first().contains(QStringLiteral("not written over")));
    // Compared with the bytes read after reopening, not with those written by hand above, since
    // the root's class name has changed in between.
    EXPECT_EQ(bytes(structure), stored);
    const QJsonArray children = json(structure).value(QStringLiteral("children")).toArray();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().toObject().value(QStringLiteral("secret")).toString(), QStringLiteral("kept"));
}

TEST_F(VTLTemplatePageTest, AFontOfThePageTravelsThroughThePackIntoAnotherProjectByteForByte)
{
    VTLFontCreateApplicationCollection();
    VTLContentTextFlowRegister();
    VTLAssetTest::FastFontCollation fast;
    // A family name of the test's own, by which fontIn() below recognises the font in the pack and
    // in the target project.
    const QString family = QStringLiteral("VtlTemplateTripSans");
    const QString postScript = family + QStringLiteral("-Regular");
    const QString fontFile = dir.filePath(QStringLiteral("Trip.ttf"));
    ASSERT_TRUE(VTLAssetTest::writeRenamedFont(fontFile, VTLAssetTest::kTrueTypeFont, family));
    // Read before the import, as the reference for both later copies.
    const QByteArray fontBytes = bytes(fontFile);

    // A page whose chained text is set in a font asset of its project.
    VTLMagazineDocumentPtr source = newProject();
    const auto font = std::dynamic_pointer_cast<VTLFontAsset>(VTLAssetTest::importFontFile(collectionOf(source), fontFile));
    ASSERT_TRUE(font);
    const auto page = VTLMagazinePagesMake(source, 1, {}).first();
    {
        const QList<std::shared_ptr<VTLContentTextBox>> boxes = textBoxesOf(page);
        ASSERT_EQ(boxes.size(), 2);
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(boxes.first()->textAssetObject());
        ASSERT_TRUE(text);
        VTLContentTextFormatListPtr list = text->textFormatList();
        // One format from 0 over the full length, so the whole text uses the font and the template
        // can't be complete without it.
        list->insertFormat(VTLContentTextFormat::createFast(0, quint64(text->textContent().size()), {{kVTLContentTextFormatFontFace, postScript}}));
        text->setTextFormatList(list);
    }

    // The template's pack holds a copy of the font file.
    const auto pack = manager().defaultTemplatePack();
    const auto made = VTLTemplatePage::templateFromPage(page, pack);
    ASSERT_TRUE(made);
    waitForStores();
    // References are given back before the restart, which closes the packs the held pages may
    // belong to.
    for (const VTLPage::Ptr& held : std::as_const(heldPages))
        held->unrefContentElementsManager();
    heldPages.clear();
    const auto fontIn = [&](const VTLDocumentPtr& document) {
        for (const VTLAssetPtr& asset : collectionOf(document)->allAssets())
            if (const auto found = std::dynamic_pointer_cast<VTLFontAsset>(asset); found && found->fontFamilyName() == family)
                return found;
        // Both returns must have the same type for the lambda's return type to be deduced, so the
        // empty result is spelled out instead of a plain nullptr.
        return std::shared_ptr<VTLFontAsset>();
    };
    const auto packFont = fontIn(pack);
    ASSERT_TRUE(packFont);
    EXPECT_TRUE(packFont->fontFileURL().toLocalFile().startsWith(storePath(pack->identifier()))) << packFont->fontFileURL().toString().toStdString();
    // Compared byte for byte: a font that was written anew on the way could still load under the
    // same name and yet differ.
    EXPECT_EQ(bytes(packFont->fontFileURL().toLocalFile()), fontBytes);

    // Pasted into another project: the font is that project's asset, its file byte for byte.
    const QString templateIdentifier = made->identifier();
    restart();
    const auto stored = manager().defaultTemplatePack()->templateWithIdentifier(templateIdentifier);
    ASSERT_TRUE(stored);
    VTLTemplatesRegisterAppServices();
    const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    VTLModelObjectsPBoardManager().writeModelItems({stored}, pasteboard.get(), kVTLPasteboardTemplatesPBoardType);
    VTLMagazineDocumentPtr target = newProject();
    const QList<VTLModelObjectPtr> pages = VTLMagazineSourceListDropServicesInstance()->pagesFromTemplatesOnPasteboard(pasteboard.get(), target);
    ASSERT_EQ(pages.size(), 1);
    const auto instance = std::dynamic_pointer_cast<VTLPage>(pages.first());
    ASSERT_TRUE(instance);
    pasteIntoFirstArticle(target, instance);
    // The page's elements (and with them their assets) arrive in the project when the page is loaded.
    const QList<std::shared_ptr<VTLContentTextBox>> boxes = textBoxesOf(instance);
    ASSERT_EQ(boxes.size(), 2);
    // Reading the boxes has loaded the page and with it started the arrival of its assets, so a
    // second wait is needed after the one in the paste.
    waitForStores();
    const auto targetFont = fontIn(target);
    ASSERT_TRUE(targetFont);
    EXPECT_TRUE(targetFont->fontFileURL().toLocalFile().startsWith(target->activeDocumentURL().toLocalFile()))
        << targetFont->fontFileURL().toString().toStdString();
    EXPECT_EQ(bytes(targetFont->fontFileURL().toLocalFile()), fontBytes);

    // The pasted chain links the page's own boxes, and its text is this project's.
    ASSERT_EQ(boxes.last()->predecessorPath() ? boxes.last()->predecessorPath()->modelIdentifier() : QString(), boxes.first()->identifier());
    const auto text = std::dynamic_pointer_cast<VTLTextAsset>(boxes.first()->textAssetObject());
    ASSERT_TRUE(text);
    // Found by identifier in the target's collection: the box's text must be registered there and
    // not merely reachable through the box.
    EXPECT_TRUE(collectionOf(target)->assetForIdentifier(text->identifier()));
}

TEST_F(VTLTemplatePageTest, APastedTemplatesChainFlowsFromItsFirstBoxIntoItsSecondWhenTypedInto)
{
    VTLContentTextFlowRegister();
    VTLMagazineDocumentPtr source = newProject();
    const auto page = VTLMagazinePagesMake(source, 1, {}).first();
    const auto made = VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
    ASSERT_TRUE(made);
    // The template must be stored before the restart, which closes packs without saving them.
    waitForStores();
    for (const VTLPage::Ptr& held : std::as_const(heldPages))
        held->unrefContentElementsManager();
    heldPages.clear();
    const QString templateIdentifier = made->identifier();
    restart();
    const auto stored = manager().defaultTemplatePack()->templateWithIdentifier(templateIdentifier);
    ASSERT_TRUE(stored);
    VTLTemplatesRegisterAppServices();
    const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    VTLModelObjectsPBoardManager().writeModelItems({stored}, pasteboard.get(), kVTLPasteboardTemplatesPBoardType);
    VTLMagazineDocumentPtr target = newProject();
    const QList<VTLModelObjectPtr> pages = VTLMagazineSourceListDropServicesInstance()->pagesFromTemplatesOnPasteboard(pasteboard.get(), target);
    ASSERT_EQ(pages.size(), 1);
    const auto instance = std::dynamic_pointer_cast<VTLPage>(pages.first());
    ASSERT_TRUE(instance);
    pasteIntoFirstArticle(target, instance);
    const QList<std::shared_ptr<VTLContentTextBox>> boxes = textBoxesOf(instance);
    ASSERT_EQ(boxes.size(), 2);

    // Both links name the page, so the walk from either box reaches the other.
    for (const auto& link : {boxes.first()->successorPath(), boxes.last()->predecessorPath()}) {
        // A missing link ends the test here, before it is dereferenced.
        ASSERT_TRUE(link);
        // The container must be the pasted page. A path still naming the template's page would
        // lead the walk out of the project's page.
        EXPECT_EQ(link->immediateModelContainerIdentifier(), instance->identifier());
    }
    int walked = 0;
    // Walks forward from the first box. The count includes the starting box, so 2 means that the
    // second was reached and the walk ended there.
    boxes.first()->iterateOverConnectedTextBoxesInReverse(false, [&](const auto&, const auto&, bool&) { ++walked; });
    EXPECT_EQ(walked, 2);

    // Typing into the first box: the text that no longer fits goes on in the second.
    const auto text = std::dynamic_pointer_cast<VTLTextAsset>(boxes.first()->textAssetObject());
    ASSERT_TRUE(text);
    QString content = text->textContent();
    // Goes in after the first character, so the text grows by 12 characters from within: "Abc"
    // would become "Atyped words bc".
    content.insert(1, QStringLiteral("typed words "));
    // The format list is built from the changed string, and the same string is set right after, so
    // formats and text agree in length.
    text->setTextFormatList(VTLContentTextFormatList::defaultListForString(&content));
    text->setTextContent(content);
    // Asked of the first box, but renews the ranges of both; the ranges are read only after this.
    boxes.first()->updateBoxTextRangesForEntireChain();
    const VTLRange first = boxes.first()->textRange(), second = boxes.last()->textRange();
    EXPECT_EQ(first.location, 0);
    EXPECT_GT(first.length, 0);
    // The second range starts where the first ends: if the first box holds 0 to 300, the second
    // starts at 300, with no character lost or shown twice. Both lengths must be above zero, or
    // the text would not have flowed on at all.
    EXPECT_EQ(second.location, first.location + first.length);
    EXPECT_GT(second.length, 0);
}

// Magazine pages for the thumbnail benchmark and the end-to-end tests' projects: pages as editors
// make them (text chains, photographs, shapes), each unlike the others.
#pragma once

#include "common/VTLBenchPictures.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "model/VTLChangeStream.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormatList.h"

#include <QDir>
#include <QStringList>
#include <QTransform>

// `count` photographs of a magazine (each its own), imported into the project from `folder`.
inline QList<VTLImageAssetPtr> VTLMagazinePagesImportPictures(const VTLMagazineDocumentPtr& project, const QString& folder, int count)
{
    QList<VTLImageAssetPtr> pictures;
    const auto collection = VTLAssetCollectionOfDocument(project);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("picture-%1.jpg").arg(i));
        // Widths cycle through 1200 to 1500, turned by quarter turns and mirrored for every second
        // group of four. Picture 5 starts as 1300 x 800, is turned by 450 degrees (a quarter turn)
        // and mirrored, ending 800 x 1300. Sizes and orientations repeat after eight.
        VTLBenchPhotographLikePicture(1200 + i % 4 * 100, 800).transformed(QTransform().rotate(90 * i).scale(i % 8 < 4 ? 1 : -1, 1)).save(path, "JPEG", 85);
        auto asset = VTLModelObject::create<VTLImageAsset>();
        QList<VTLError> errors;
        // A picture whose import fails is left out, so the list can be shorter than `count`. It
        // holds what the collection returned, not the asset created here.
        if (asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collection, true, true, &errors))
            pictures << std::dynamic_pointer_cast<VTLImageAsset>(collection->addAsset(asset));
    }
    return pictures;
}

// The project's tree becomes one section of `count` magazine pages, ten to an article: each has a
// coloured background, a text of its own flowing through a chain of two columns, one of the
// pictures and a coloured shape. Records no undo step.
inline QList<std::shared_ptr<VTLPage>> VTLMagazinePagesMake(const VTLMagazineDocumentPtr& project, int count,
                                                     const QList<VTLImageAssetPtr>& pictures)
{
    static const QStringList words = QStringLiteral("the quick brown fox jumps over lazy dogs while seven wizards quietly "
                                                    "judge boxing matches near old harbour walls")
                                         .split(QLatin1Char(' '));
    QList<std::shared_ptr<VTLPage>> pages;
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(project->selectedStructureRoot());
    const auto collection = VTLAssetCollectionOfDocument(project);
    // Stays off until the tree is finished, removal of the old children included. An early return
    // added in between would leave undo registration disabled.
    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const VTLModelObjectPtr& child : root->children())
        root->removeChild(child);
    auto ressort = VTLModelObject::create<VTLRessort>();
    root->appendChild(ressort);
    std::shared_ptr<VTLArticle> article;
    for (int number = 0; number < count; ++number) {
        // 25 pages give three articles of 10, 10 and 5; with a count of 0 the section stays empty.
        if (number % 10 == 0) {
            article = VTLModelObject::create<VTLArticle>();
            ressort->appendChild(article);
        }
        auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(1);
        page->setWidth(1024);
        page->setHeight(768);
        article->appendChild(page);
        // 47 shares no factor with 360, so no hue returns within 360 pages: page 0 has 0, page 1
        // has 47, page 8 has 376 - 360 = 16.
        page->setPageBackgroundColor(QColor::fromHsv(number * 47 % 360, 40, 250));
        // Held while the boxes are added and chained; the unref at the end of the loop body must
        // stay paired with it.
        page->acquireContentElementsManager();

        QString content = QStringLiteral("\nPage %1").arg(number + 1);
        // Steps of 7 through 19 words reach every word before repeating, and the page number
        // shifts the start: page 0 begins "the dogs matches", page 1 "quick while near". Every
        // 45th word starts a new line.
        for (int w = 0; w < 260; ++w)
            content += ((w + 1) % 45 == 0 ? QStringLiteral("\n") : QStringLiteral(" ")) + words[(w * 7 + number) % words.size()];
        auto text = VTLModelObject::create<VTLTextAsset>();
        // The format list receives the string by address and could change it, so the content is
        // set only afterwards.
        text->setTextFormatList(VTLContentTextFormatList::defaultListForString(&content));
        text->setTextContent(content);
        text = std::dynamic_pointer_cast<VTLTextAsset>(collection->addAsset(text));
        QList<std::shared_ptr<VTLContentTextBox>> columns;
        for (int c = 0; c < 2; ++c) {
            auto column = VTLModelObject::create<VTLContentTextBox>();
            // The columns cover x 40 to 270 and 290 to 520, leaving the area from 560 on to the
            // picture and the shape.
            column->setValue(kVTLInspectorMetricsFrameKey, QRectF(40 + c * 250, 60, 230, 660));
            page->addContentElement(column);
            if (!columns.isEmpty())
                column->connectToPrecedingTextBox(columns.last());
            columns << column;
        }
        // Only the first box gets the asset; the second receives its part through the chain. The
        // ranges are updated last, once both the link and the text exist.
        if (text)
            columns.first()->assignAsset(text);
        columns.first()->updateBoxTextRangesForEntireChain();

        auto picture = VTLModelObject::create<VTLContentImageBox>();
        // The left edge moves through 560, 570 and 580, so the right edge reaches at most 1000 of
        // the page's 1024.
        picture->setValue(kVTLInspectorMetricsFrameKey, QRectF(560 + number % 3 * 10, 60, 420, 300));
        page->addContentElement(picture);
        // Pictures are reused in turn: with three of them, page index 5 takes number 2. Without
        // any, the box stays empty.
        if (!pictures.isEmpty())
            picture->assignAsset(pictures.at(number % pictures.size()));

        auto shape = VTLModelObject::create<VTLContentBox>();
        // The top runs from 400 to 480 in steps of 20, which keeps the shape below the picture's
        // lower edge at 360 and above the page's end.
        shape->setValue(kVTLInspectorMetricsFrameKey, QRectF(560, 400 + number % 5 * 20, 420, 200));
        shape->setValue(kVTLInspectorBoxBackgroundTypeKey, 1);
        shape->setValue(kVTLInspectorBoxBackgroundColorKey, QColor::fromHsv(number * 13 % 360, 160, 200));
        page->addContentElement(shape);
        page->unrefContentElementsManager();
        pages << page;
    }
    VTLChangeStream::enableUndoRegistrationGlobally();
    return pages;
}


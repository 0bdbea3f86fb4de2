// Random sequences of the edits users make over two open projects with the asset library's own text
// and image assets: chain connects and disconnects, typing, box moves, slideshow images added,
// removed, reordered, captions and slideshows deleted, pages deleted and boxes placed on a deleted
// page by an import that ends late. Undone and redone at random: after every undo and redo each
// project equals the state recorded when that step was made, the other project is untouched, and
// every change a step makes is one undo step.
//
// Every run takes 20 seeds of 300 steps; VTL_RANDOM_UNDO_SEED=<n> replays one seed and VTL_RANDOM_UNDO_STEPS=<n>
// sets the steps per seed (VTL_RANDOM_UNDO_STEPS=500 for the long run of every seed).
#include "VTLAssetTestSupport.h"

#include "assets/VTLImageAsset.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentIndicatorBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentTestSupport.h"
#include "model/VTLChangeActionChangeTextOperation.h"
#include "model/VTLChangeStream.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextChainFonts.h"
#include "text/VTLContentTextFormatList.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace VTLAssetTest;
using RandomUndoTextBox = std::shared_ptr<VTLContentTextBox>;

class VTLAssetRandomUndoTest : public AssetProjectFixture
{
protected:
    struct Side
    {
        VTLMagazineDocumentPtr project;
        QList<VTLPage::Ptr> removedPages;  // pages deleted by a step, still held for late imports
        std::vector<std::string> done;     // the state after each step still done
        std::vector<std::string> undone;   // the states the redo stack brings back
        int made = 0;
        VTLChangeStreamPtr stream() const { return project->changeStream(); }
    };

    static VTLPage::Ptr livePage(const VTLMagazineDocumentPtr& project, int index) { return pageAt(project, index); }

    static QList<VTLModelObjectPtr> elementsOf(const VTLPage::Ptr& page)
    {
        const auto manager = page->acquireContentElementsManager();
        QList<VTLModelObjectPtr> elements;
        for (const VTLModelObjectPtr& child : manager ? manager->children() : VTLTreeModelObject::ChildList())
            elements.append(child);
        page->unrefContentElementsManager();
        return elements;
    }

    // Deletes the element from its page, as the page editor does; one step.
    static void removeFromPage(const VTLPage::Ptr& page, const VTLModelObjectPtr& element)
    {
        const auto manager = page->acquireContentElementsManager();
        manager->removeChild(element);
        page->unrefContentElementsManager();
    }

    static QString describeAsset(const VTLModelObjectPtr& asset)
    {
        if (!asset)
            return QStringLiteral("(missing)");
        if (const VTLContentTextAsset* text = VTLContentTextAssetFromObject(asset)) {
            const auto* content = dynamic_cast<const VTLContentAsset*>(asset.get());
            if (content && content->isDefaultAsset())
                return QStringLiteral("(placeholder)");
            QStringList runs;
            if (const VTLContentTextFormatListPtr list = text->textFormatList())
                for (const VTLContentTextFormatPtr& format : list->formats())
                    runs.append(QStringLiteral("%1-%2").arg(format->startIdx()).arg(format->endIdx()));
            return QLatin1Char('"') + text->textContent().trimmed() + QStringLiteral("\" {") + runs.join(QLatin1Char(' ')) + QLatin1Char('}');
        }
        return asset->value(QStringLiteral("globalIdentifier")).toString();
    }

    static QString describeElement(const VTLModelObjectPtr& element)
    {
        const auto* content = dynamic_cast<const VTLContentElement*>(element.get());
        QString line = element->keyValueClass().name() + QLatin1Char(' ') + element->identifier();
        const QRectF frame = element->value(kVTLInspectorMetricsFrameKey).toRectF();
        line += QStringLiteral(" @%1,%2").arg(frame.x()).arg(frame.y());
        if (content) {
            QStringList assets;
            for (const QString& identifier : content->assignedAssetIdentifiers())
                assets.append(describeAsset(content->assetForIdentifier(identifier)));
            line += QStringLiteral(" [") + assets.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        if (const auto* box = dynamic_cast<const VTLContentTextBox*>(element.get())) {
            const auto id = [](const std::shared_ptr<VTLConnectedTextBoxPath>& path) {
                return path ? path->modelIdentifier() : QStringLiteral("-");
            };
            line += QStringLiteral(" <%1 >%2").arg(id(box->connectedPredecessorPath()), id(box->connectedSuccessorPath()));
        }
        if (const auto* slideshow = dynamic_cast<const VTLContentSlideShowBox*>(element.get())) {
            const QVariantMap mapping = slideshow->slideShowAssetIdToTextBoxAssetIdMapping();
            const auto caption = slideshow->captionBox();
            QStringList captions;
            for (const QString& image : slideshow->assignedAssetIdentifiers()) {
                const VTLModelObjectPtr text = caption ? caption->assetForIdentifier(mapping.value(image).toString()) : nullptr;
                captions.append(text ? describeAsset(text) : QStringLiteral("-"));
            }
            line += QStringLiteral(" captions (") + captions.join(QStringLiteral(", ")) + QLatin1Char(')');
            // Each image's record of how it is shown, by the image's place in the box.
            const QStringList assigned = slideshow->assignedAssetIdentifiers();
            const VTLContentSlideShowBox::ViewportTable records = slideshow->slideShowImageViewports();
            QStringList shown;
            for (auto it = records.cbegin(); it != records.cend(); ++it)
                shown.append(QStringLiteral("%1:%2").arg(assigned.indexOf(it.key())).arg(it.value().scale()));
            line += QStringLiteral(" records (") + shown.join(QStringLiteral(", ")) + QLatin1Char(')');
            if (caption) {
                QStringList texts;
                for (const QString& identifier : caption->assignedAssetIdentifiers())
                    texts.append(describeAsset(caption->assetForIdentifier(identifier)));
                // What each image shows is compared above; the caption's list counts as a set of
                // entries (an undo may put an entry back at another place in it).
                texts.sort();
                line += QStringLiteral(" texts (") + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
            }
        }
        return line;
    }

    static std::string stateOf(const Side& side)
    {
        QStringList lines;
        const auto article = firstArticle(side.project);
        for (const VTLModelObjectPtr& child : article ? article->children() : VTLTreeModelObject::ChildList()) {
            const auto page = std::dynamic_pointer_cast<VTLPage>(child);
            if (!page)
                continue;
            lines.append(QStringLiteral("page ") + page->identifier());
            for (const VTLModelObjectPtr& element : elementsOf(page))
                if (!dynamic_cast<const VTLContentIndicatorBox*>(element.get()))  // remade with its slideshow
                    lines.append(QStringLiteral("  ") + describeElement(element));
        }
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // A prepared project whose page elements stay loaded; its first slideshow.
    std::shared_ptr<VTLContentSlideShowBox> preparedSlideshow(Side& side)
    {
        prepare(side);
        if (HasFatalFailure())
            return nullptr;
        VTLPage::setContentElementsManagerCacheEnabled(true, side.project);
        return all<VTLContentSlideShowBox>(side).value(0);
    }

    // A prepared project whose page elements stay loaded; its page at the index.
    VTLPage::Ptr preparedPage(Side& side, int index)
    {
        prepare(side);
        if (HasFatalFailure())
            return nullptr;
        VTLPage::setContentElementsManagerCacheEnabled(true, side.project);
        return livePage(side.project, index);
    }

    // The page's text boxes in a chain, or those outside every chain.
    static QList<RandomUndoTextBox> textBoxesOn(const VTLPage::Ptr& page, bool chained)
    {
        QList<RandomUndoTextBox> boxes;
        for (const VTLModelObjectPtr& element : elementsOf(page))
            if (auto box = std::dynamic_pointer_cast<VTLContentTextBox>(element);
                box && bool(box->connectedPredecessorPath() || box->connectedSuccessorPath()) == chained)
                boxes.append(box);
        return boxes;
    }

    // One undo and the work it posts.
    static void undoStep(Side& side)
    {
        side.stream()->undo();
        VTLContentTest::endEventLoopIteration();
    }

    static void type(Side& side, const RandomUndoTextBox& box, int at, const QString& typed)
    {
        typeAsTheEditorRecords(side.stream(), box, at, typed);
    }

    static std::shared_ptr<VTLImageAsset> addImage(Side& side)
    {
        auto image = VTLModelObject::create<VTLImageAsset>();
        const int n = ++side.made;
        image->setValue(kVTLImageAssetOriginalImageSizeKey, QSizeF(3000, 2000));
        image->setValue(kVTLImageAssetWorkingImageSizeKey, QSizeF(1024, 683));
        image->setValue(kVTLImageAssetWorkingImageURLKey, QUrl::fromLocalFile(QStringLiteral("/nowhere/working/image-%1.jpg").arg(n)));
        image->setValue(kVTLImageAssetOriginalImageURLKey, QUrl::fromLocalFile(QStringLiteral("/nowhere/original/image-%1.jpg").arg(n)));
        image->setValue(QStringLiteral("globalIdentifier"), QStringLiteral("image %1").arg(n));
        return std::dynamic_pointer_cast<VTLImageAsset>(collectionOf(side.project)->addAsset(image));
    }

    // Three pages, each with two text boxes showing texts of their own and a slideshow of two
    // images; nothing of it is an undo step.
    void prepare(Side& side)
    {
        side.project = newProject();
        ASSERT_TRUE(side.project);
        const auto article = firstArticle(side.project);
        ASSERT_TRUE(article);
        while (article->children().size() < 3)
            article->appendChild(VTLModelObject::create<VTLPage>());
        for (int p = 0; p < 3; ++p) {
            const VTLPage::Ptr page = livePage(side.project, p);
            textBoxesOf(page);  // the page's elements stay loaded
            for (int i = 0; i < 2; ++i) {
                auto box = VTLModelObject::create<VTLContentTextBox>();
                box->setValue(kVTLInspectorMetricsFrameKey, QRectF(20 + 300 * i, 20, 260, 200));
                page->addContentElement(box);
                const auto t = addText(side.project, QStringLiteral("Text %1 of page %2").arg(i).arg(p));
                box->assignAsset(t);
            }
            auto slideshow = VTLModelObject::create<VTLContentSlideShowBox>();
            slideshow->setValue(kVTLInspectorMetricsFrameKey, QRectF(20, 300, 400, 300));
            page->addContentElement(slideshow);
            for (int i = 0; i < 2; ++i)
                slideshow->assignAsset(addImage(side));
        }
        // Every box's fonts tracked, as for boxes the editor made.
        QList<RandomUndoTextBox> texts = all<VTLContentTextBox>(side);
        for (const auto& slideshow : all<VTLContentSlideShowBox>(side))
            if (auto caption = std::dynamic_pointer_cast<VTLContentTextBox>(slideshow->captionBox()))
                texts.append(caption);
        for (const RandomUndoTextBox& box : texts)
            VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(box, nullptr);
        waitForFontTracking();
        VTLContentTest::endEventLoopIteration();
        side.stream()->removeAllActions();
        side.stream()->setLevelsOfUndo(0);  // every step stays undoable
        side.done = {stateOf(side)};
    }

    template<class T>
    static QList<std::shared_ptr<T>> all(const Side& side)
    {
        QList<std::shared_ptr<T>> found;
        const auto article = firstArticle(side.project);
        for (const VTLModelObjectPtr& child : article ? article->children() : VTLTreeModelObject::ChildList())
            if (const auto page = std::dynamic_pointer_cast<VTLPage>(child))
                for (const VTLModelObjectPtr& element : elementsOf(page))
                    if (auto typed = std::dynamic_pointer_cast<T>(element))
                        found.append(typed);
        return found;
    }

    // One random user action on the side; false when it had nothing to act on.
    bool act(Side& side, QRandomGenerator& random, QString& name)
    {
        const auto article = firstArticle(side.project);
        const QList<RandomUndoTextBox> boxes = all<VTLContentTextBox>(side);
        QList<std::shared_ptr<VTLContentSlideShowBox>> slideshows = all<VTLContentSlideShowBox>(side);
        const auto pick = [&random](const auto& list) { return list.at(random.bounded(int(list.size()))); };
        switch (random.bounded(12)) {
        case 0:
        case 1: {
            if (boxes.size() < 2)
                return false;
            const RandomUndoTextBox a = pick(boxes), b = pick(boxes);
            name = QStringLiteral("connect %1 after %2").arg(a->identifier(), b->identifier());
            a->connectToPrecedingTextBox(b);
            return true;
        }
        case 2: {
            if (boxes.isEmpty())
                return false;
            const RandomUndoTextBox a = pick(boxes);
            name = QStringLiteral("disconnect ") + a->identifier();
            a->disconnectFromConnectedTextBoxes();
            return true;
        }
        case 3:
        case 4: {
            if (boxes.isEmpty())
                return false;
            const RandomUndoTextBox a = pick(boxes);
            name = QStringLiteral("type into ") + a->identifier();
            type(side, a, int(random.bounded(40)), QStringLiteral(" typed%1").arg(++side.made));
            return true;
        }
        case 5: {
            const QList<VTLModelObjectPtr> elements = [&] {
                QList<VTLModelObjectPtr> list;
                for (const RandomUndoTextBox& box : boxes)
                    list.append(box);
                for (const auto& slideshow : slideshows)
                    list.append(slideshow);
                return list;
            }();
            if (elements.isEmpty())
                return false;
            const VTLModelObjectPtr element = pick(elements);
            name = QStringLiteral("move ") + element->identifier();
            // As the page editor moves a box: one step recorded in the box's own project.
            const VTLChangeStreamPtr stream = side.stream();
            stream->beginDefaultActionWithLabel(QStringLiteral("Move"));
            element->beginRecordingValueChangesIntoChangeStream(stream);
            element->setValue(kVTLInspectorMetricsFrameKey, QRectF(random.bounded(500), random.bounded(500), 200, 150));
            element->finishRecordingValueChangesIntoChangeStream();
            return true;
        }
        case 6: {
            if (slideshows.isEmpty())
                return false;
            const auto slideshow = pick(slideshows);
            name = QStringLiteral("add an image to ") + slideshow->identifier();
            slideshow->assignAsset(addImage(side));
            return true;
        }
        case 7: {
            if (slideshows.isEmpty())
                return false;
            const auto slideshow = pick(slideshows);
            const QStringList images = slideshow->assignedAssetIdentifiers();
            if (images.size() < 2)
                return false;
            const VTLModelObjectPtr image = slideshow->assetForIdentifier(pick(images));
            if (random.bounded(2)) {
                name = QStringLiteral("remove an image from ") + slideshow->identifier();
                slideshow->unassignAsset(image);
            } else {
                name = QStringLiteral("move an image in ") + slideshow->identifier();
                slideshow->unassignAsset(image);
                slideshow->assignAssetAtIndex(image, random.bounded(int(images.size())));
            }
            return true;
        }
        case 8: {
            if (slideshows.isEmpty())
                return false;
            const auto slideshow = pick(slideshows);
            if (!slideshow->captionBox() || slideshow->assignedAssetIdentifiers().isEmpty())
                return false;
            name = QStringLiteral("caption in ") + slideshow->identifier();
            slideshow->captionBox()->assignAsset(addText(side.project, QStringLiteral("Caption %1").arg(++side.made)));
            return true;
        }
        case 9: {
            QList<VTLModelObjectPtr> elements;
            for (const auto& slideshow : slideshows)
                elements.append(slideshow);
            if (!boxes.isEmpty() && random.bounded(2))
                elements = {pick(boxes)};
            if (elements.isEmpty())
                return false;
            const VTLModelObjectPtr element = pick(elements);
            const auto page = std::dynamic_pointer_cast<VTLPage>(
                side.project->modelManager()->objectWithIdentifier(element->modelObjectPath()->immediateModelContainerIdentifier()));
            if (!page)
                return false;
            name = QStringLiteral("delete ") + element->identifier();
            removeFromPage(page, element);
            return true;
        }
        case 10: {
            if (!article || article->children().size() < 2)
                return false;
            const auto page = std::dynamic_pointer_cast<VTLPage>(pick(article->children()));
            name = QStringLiteral("delete page ") + page->identifier();
            side.removedPages.append(page);
            article->removeChild(page);
            return true;
        }
        default: {
            // An import that ends after its page was deleted places its box there.
            if (side.removedPages.isEmpty())
                return false;
            const VTLPage::Ptr page = pick(side.removedPages);
            if (page->document())
                return false;  // brought back by an undo
            auto box = VTLModelObject::create<VTLContentTextBox>();
            name = QStringLiteral("late import of %1 on %2").arg(box->identifier(), page->identifier());
            page->addContentElement(box);
            return true;
        }
        }
    }

    // Font tracking computes on the global serial queue: what was asked before has been handed over.
    static void waitForFontTracking()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([done](VTLManagedDispatchQueue&) { *done = true; });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done->load(); }, 30000));
    }

    // The stored form of a set: its lists of assignment records in one order.
    static QByteArray withSortedAssignments(const QByteArray& stored)
    {
        QJsonObject root = QJsonDocument::fromJson(stored).object();
        QJsonObject assignments = root.value(QStringLiteral("assetAssignments")).toObject();
        for (auto it = assignments.begin(); it != assignments.end(); ++it) {
            QStringList records;
            for (const QJsonValue& record : it.value().toArray())
                records.append(QString::fromUtf8(QJsonDocument(record.toObject()).toJson(QJsonDocument::Compact)));
            records.sort();
            QJsonArray sorted;
            for (const QString& record : records)
                sorted.append(QJsonDocument::fromJson(record.toUtf8()).object());
            it.value() = sorted;
        }
        root.insert(QStringLiteral("assetAssignments"), assignments);
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }

    // The project saved as a new package: each file's path in it with its bytes.
    QMap<QString, QByteArray> savedPackage(Side& side, const QString& name)
    {
        VTLContentTest::endEventLoopIteration();
        waitForFontTracking();
        const QString path = dir.filePath(name);
        QMap<QString, QByteArray> files;
        if (!saveAs(side.project, path))
            return files;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = file.mid(path.size() + 1);
            // Thumbnails are drawn when the helpers get to them (an added asset's ahead of its
            // first sight): pictures of the state, not the state.
            if (relative.startsWith(QLatin1String("cache/")))
                continue;
            QByteArray stored = bytes(file);
            if (relative == QLatin1String("asset-assignments.json"))
                stored = withSortedAssignments(stored);
            files.insert(relative, stored);
        }
        QDir(path).removeRecursively();
        return files;
    }

    static std::string packageDifference(const QMap<QString, QByteArray>& expected, const QMap<QString, QByteArray>& actual)
    {
        QStringList lines;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!actual.contains(it.key()))
                lines.append(QStringLiteral("missing ") + it.key());
            else if (const QByteArray now = actual.value(it.key()); now != it.value()) {
                // Around the first byte that differs.
                int at = 0;
                while (at < now.size() && at < it.value().size() && now.at(at) == it.value().at(at))
                    ++at;
                const int from = std::max(0, at - 400);
                lines.append(QStringLiteral("differs ") + it.key() + QStringLiteral(" at %1\n  was: ").arg(at)
                             + QString::fromUtf8(it.value().mid(from, 800)) + QStringLiteral("\n  now: ") + QString::fromUtf8(now.mid(from, 800)));
            }
        for (auto it = actual.begin(); it != actual.end(); ++it)
            if (!expected.contains(it.key()))
                lines.append(QStringLiteral("extra ") + it.key());
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // The run of one seed; fails at the first state that differs.
    void runSeed(quint32 seed, int steps)
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (VTL_RANDOM_UNDO_SEED=" << seed << " replays it)");
        Side sides[2];
        prepare(sides[0]);
        prepare(sides[1]);
        if (HasFatalFailure())
            return;
        // The first project is the frontmost: tree changes without a project go to its stream.
        VTLChangeStream::setCurrentChangeStreamProvider([&] { return sides[0].stream(); });
        const std::shared_ptr<void> resetProvider(nullptr, [](void*) { VTLChangeStream::setCurrentChangeStreamProvider({}); });
        for (Side& side : sides)
            VTLPage::setContentElementsManagerCacheEnabled(true, side.project);
        QRandomGenerator random(seed);
        QMap<QString, QByteArray> firstPackage[2];
        for (int s = 0; s < 2; ++s)
            firstPackage[s] = savedPackage(sides[s], QStringLiteral("seed-%1-project-%2-first").arg(seed).arg(s));
        QStringList log;  // the steps so far, shown with a failure
        const auto fail = [&](const std::string& what) {
            return testing::Message() << what << "\nsteps:\n" << log.join(QLatin1Char('\n')).toStdString();
        };
        for (int step = 0; step < steps; ++step) {
            const int s = int(random.bounded(2));
            Side& side = sides[s];
            Side& other = sides[1 - s];
            const std::string otherBefore = stateOf(other);
            const int otherCount = other.stream()->undoCount() + other.stream()->redoCount();
            const int kind = int(random.bounded(10));
            if (kind < 2 && side.done.size() > 1) {
                log.append(QStringLiteral("%1: project %2 undo").arg(step).arg(s));
                side.stream()->undo();
                VTLContentTest::endEventLoopIteration();
                side.undone.push_back(side.done.back());
                side.done.pop_back();
                ASSERT_EQ(stateOf(side), side.done.back()) << fail("undo");
            } else if (kind < 4 && !side.undone.empty()) {
                log.append(QStringLiteral("%1: project %2 redo").arg(step).arg(s));
                side.stream()->redo();
                VTLContentTest::endEventLoopIteration();
                side.done.push_back(side.undone.back());
                side.undone.pop_back();
                ASSERT_EQ(stateOf(side), side.done.back()) << fail("redo");
            } else {
                const int before = side.stream()->undoCount();
                const std::string stateBefore = stateOf(side);
                QString name;
                if (!act(side, random, name))
                    continue;
                VTLContentTest::endEventLoopIteration();
                log.append(QStringLiteral("%1: project %2 %3").arg(step).arg(s).arg(name));
                const int added = side.stream()->undoCount() - before;
                const std::string after = stateOf(side);
                ASSERT_LE(added, 1) << fail("one action, one step");
                if (added == 0) {
                    ASSERT_EQ(after, stateBefore) << fail("a change without an undo step");
                } else {
                    side.done.push_back(after);
                    side.undone.clear();
                }
            }
            ASSERT_EQ(stateOf(other), otherBefore) << fail("the other project changed");
            ASSERT_EQ(other.stream()->undoCount() + other.stream()->redoCount(), otherCount) << fail("the other project's history changed");
        }
        // Everything undone brings back the start, everything redone the furthest state: the
        // states above and the saved packages, byte for byte.
        for (Side& side : sides) {
            const int s = &side == &sides[0] ? 0 : 1;
            while (!side.undone.empty()) {
                side.stream()->redo();
                VTLContentTest::endEventLoopIteration();
                side.done.push_back(side.undone.back());
                side.undone.pop_back();
            }
            ASSERT_EQ(stateOf(side), side.done.back()) << fail("redo to the last");
            QMap<QString, QByteArray> lastPackage = savedPackage(side, QStringLiteral("seed-%1-project-%2-last").arg(seed).arg(s));
            while (side.done.size() > 1) {
                log.append(QStringLiteral("final: project %1 undo %2").arg(&side == &sides[0] ? 0 : 1).arg(side.stream()->undoActionName()));
                side.stream()->undo();
                VTLContentTest::endEventLoopIteration();
                side.undone.push_back(side.done.back());
                side.done.pop_back();
                ASSERT_EQ(stateOf(side), side.done.back()) << fail("final undo");
            }
            QMap<QString, QByteArray> undone = savedPackage(side, QStringLiteral("seed-%1-project-%2-undone").arg(seed).arg(s));
            EXPECT_TRUE(undone == firstPackage[s]) << fail("everything undone saves as the first package:\n" + packageDifference(firstPackage[s], undone));
            while (!side.undone.empty()) {
                log.append(QStringLiteral("final: project %1 redo %2").arg(&side == &sides[0] ? 0 : 1).arg(side.stream()->redoActionName()));
                side.stream()->redo();
                VTLContentTest::endEventLoopIteration();
                side.done.push_back(side.undone.back());
                side.undone.pop_back();
                ASSERT_EQ(stateOf(side), side.done.back()) << fail("final redo");
            }
            QMap<QString, QByteArray> redone = savedPackage(side, QStringLiteral("seed-%1-project-%2-redone").arg(seed).arg(s));
            EXPECT_TRUE(redone == lastPackage) << fail("everything redone saves as the last package:\n" + packageDifference(lastPackage, redone));
        }
        for (Side& side : sides) {
            VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
            controller.closeDocument(side.project);
        }
    }
};

TEST_F(VTLAssetRandomUndoTest, RandomEditsInTwoProjectsUndoAndRedoToTheirRecordedStates)
{
    const int steps = qEnvironmentVariableIsSet("VTL_RANDOM_UNDO_STEPS") ? qEnvironmentVariableIntValue("VTL_RANDOM_UNDO_STEPS") : 300;
    if (qEnvironmentVariableIsSet("VTL_RANDOM_UNDO_SEED")) {
        runSeed(quint32(qEnvironmentVariableIntValue("VTL_RANDOM_UNDO_SEED")), steps);
        return;
    }
    for (quint32 seed = 1; seed <= 20 && !HasFatalFailure(); ++seed)
        runSeed(seed, steps);
}

// Seed 14's case: the head of the new project's chain deleted, typing into the next box (the
// placeholder becomes a text of the chain's own), that box deleted, then undone.
TEST_F(VTLAssetRandomUndoTest, DeletingTheHeadOfAChainWithItsTypedTextUndoesToThatText)
{
    Side side;
    const VTLPage::Ptr page = preparedPage(side, 0);
    ASSERT_TRUE(page);
    const QList<RandomUndoTextBox> chain = textBoxesOn(page, true);
    ASSERT_EQ(chain.size(), 3);
    const auto remove = [&](const VTLModelObjectPtr& element) {
        removeFromPage(page, element);
        VTLContentTest::endEventLoopIteration();
    };
    remove(chain[0]);
    type(side, chain[1], 5, QStringLiteral(" typed"));
    VTLContentTest::endEventLoopIteration();
    const std::string typed = stateOf(side);
    remove(chain[1]);
    side.stream()->undo();
    VTLContentTest::endEventLoopIteration();
    EXPECT_EQ(stateOf(side), typed);
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// Seed 18's case (199 steps): a new box typed into (its text a copy of its own, gone once unused),
// a box connected after it, the new head deleted, undone. The head's text came back twice: the
// saved asset list held it twice, and in another order once everything was redone.
TEST_F(VTLAssetRandomUndoTest, DeletingTheHeadOfAChainJustConnectedUndoesToTheSamePackage)
{
    Side side;
    const VTLPage::Ptr page = preparedPage(side, 1);
    ASSERT_TRUE(page);
    const RandomUndoTextBox next = textBoxesOn(page, false).value(0);  // a box with a text of its own
    ASSERT_TRUE(next);
    auto head = VTLModelObject::create<VTLContentTextBox>();
    page->addContentElement(head);
    VTLContentTextBoxAsyncUpdateFontTrackingForTextBoxChainWithTextBox(head, nullptr);  // as for boxes the editor makes
    waitForFontTracking();
    type(side, head, 0, QStringLiteral("typed"));
    next->connectToPrecedingTextBox(head);
    VTLContentTest::endEventLoopIteration();
    const std::string connected = stateOf(side);
    const QMap<QString, QByteArray> connectedPackage = savedPackage(side, QStringLiteral("connected"));
    removeFromPage(page, head);
    VTLContentTest::endEventLoopIteration();
    undoStep(side);
    EXPECT_EQ(stateOf(side), connected);
    const QMap<QString, QByteArray> undone = savedPackage(side, QStringLiteral("undone"));
    EXPECT_TRUE(undone == connectedPackage) << packageDifference(connectedPackage, undone);
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// A page deleted after a save and brought back by undo shows the edits made since that save.
TEST_F(VTLAssetRandomUndoTest, APageDeletedAfterASaveComesBackWithItsLaterEdits)
{
    Side side;
    prepare(side);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(saveAs(side.project, dir.filePath(QStringLiteral("saved"))));
    VTLPage::setContentElementsManagerCacheEnabled(true, side.project);
    const VTLPage::Ptr page = livePage(side.project, 1);
    removeFromPage(page, all<VTLContentSlideShowBox>(side).at(1));
    VTLContentTest::endEventLoopIteration();
    const std::string edited = stateOf(side);
    firstArticle(side.project)->removeChild(page);
    VTLContentTest::endEventLoopIteration();
    undoStep(side);
    EXPECT_EQ(stateOf(side), edited);
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// The current image and "constrain proportions" come back with an undone image removal or addition.
TEST_F(VTLAssetRandomUndoTest, UndoingAnImageRemovalOrAdditionRestoresTheCurrentImage)
{
    Side side;
    const auto slideshow = preparedSlideshow(side);
    ASSERT_TRUE(slideshow);
    const QStringList images = slideshow->assignedAssetIdentifiers();
    ASSERT_EQ(images.size(), 2);
    slideshow->setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, false);
    const QString current = slideshow->slideShowCurrentImageIdentifier();
    const auto undoRestores = [&](const char* what) {
        SCOPED_TRACE(what);
        VTLContentTest::endEventLoopIteration();
        EXPECT_NE(slideshow->slideShowCurrentImageIdentifier(), current);
        undoStep(side);
        EXPECT_EQ(slideshow->assignedAssetIdentifiers(), images);
        EXPECT_EQ(slideshow->slideShowCurrentImageIdentifier(), current);
        EXPECT_FALSE(slideshow->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool());
    };
    slideshow->unassignAsset(slideshow->assetForIdentifier(current));
    undoRestores("removal of the current image");
    slideshow->assignAsset(addImage(side));
    undoRestores("addition of an image");
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// A caption shows the placeholder text once for each image without a text of its own: undoing
// the addition of one more image takes one entry, and the caption's record of that text stays.
TEST_F(VTLAssetRandomUndoTest, TheCaptionsRecordOfASharedTextOutlivesOneOfItsEntries)
{
    Side side;
    const auto slideshow = preparedSlideshow(side);
    ASSERT_TRUE(slideshow);
    const auto caption = slideshow->captionBox();
    ASSERT_TRUE(caption);
    const auto placeholder = std::dynamic_pointer_cast<VTLAsset>(caption->defaultAsset());
    ASSERT_TRUE(placeholder);
    const QStringList captionPath = caption->modelObjectPath()->identifierPath();
    ASSERT_GE(caption->assignedAssetIdentifiers().count(placeholder->identifier()), 1);
    ASSERT_TRUE(placeholder->assignedIdentifierPaths().contains(captionPath));
    slideshow->assignAsset(addImage(side));
    VTLContentTest::endEventLoopIteration();
    undoStep(side);
    ASSERT_GE(caption->assignedAssetIdentifiers().count(placeholder->identifier()), 1);
    EXPECT_TRUE(placeholder->assignedIdentifierPaths().contains(captionPath));
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// Seed 6's case (250 steps): a slideshow whose images have texts of their own and the default
// text, deleted, undone, redone and undone again, comes back with the same caption texts each time.
TEST_F(VTLAssetRandomUndoTest, ASlideshowDeletedRedoneAndUndoneAgainKeepsItsCaptionTexts)
{
    Side side;
    prepare(side);
    ASSERT_FALSE(HasFatalFailure());
    VTLPage::setContentElementsManagerCacheEnabled(true, side.project);
    const VTLPage::Ptr page = livePage(side.project, 1);
    std::shared_ptr<VTLContentSlideShowBox> slideshow;
    for (const VTLModelObjectPtr& element : elementsOf(page))
        if (auto found = std::dynamic_pointer_cast<VTLContentSlideShowBox>(element))
            slideshow = found;
    ASSERT_TRUE(slideshow && slideshow->captionBox());
    slideshow->assignAsset(addImage(side));
    slideshow->captionBox()->assignAsset(addText(side.project, QStringLiteral("Caption of the third")));
    VTLContentTest::endEventLoopIteration();
    const std::string before = stateOf(side);
    removeFromPage(page, slideshow);
    VTLContentTest::endEventLoopIteration();
    const std::string deleted = stateOf(side);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        side.stream()->undo();
        VTLContentTest::endEventLoopIteration();
        EXPECT_EQ(stateOf(side), before);
        side.stream()->redo();
        VTLContentTest::endEventLoopIteration();
        EXPECT_EQ(stateOf(side), deleted);
    }
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// Seeds 11 and 15: the current image of a resized slideshow removed, undone. Brought back, the image
// was fitted to the box meanwhile showing the other one, and that one's record took the fit.
TEST_F(VTLAssetRandomUndoTest, UndoingAnImageRemovalLeavesTheOtherImagesRecordsAsTheyWere)
{
    Side side;
    const auto slideshow = preparedSlideshow(side);
    ASSERT_TRUE(slideshow);
    const VTLChangeStreamPtr stream = side.stream();
    stream->beginDefaultActionWithLabel(QStringLiteral("Resize"));
    slideshow->beginRecordingValueChangesIntoChangeStream(stream);
    slideshow->setValue(kVTLInspectorMetricsFrameKey, QRectF(20, 300, 200, 150));
    slideshow->finishRecordingValueChangesIntoChangeStream();
    VTLContentTest::endEventLoopIteration();
    const auto records = slideshow->slideShowImageViewports();
    const QStringList images = slideshow->assignedAssetIdentifiers();
    ASSERT_EQ(images.size(), 2);
    ASSERT_NE(records.value(images.at(0)).scale(), records.value(images.at(1)).scale());  // only the shown one was fitted
    for (const QString& image : images) {
        SCOPED_TRACE(image == slideshow->slideShowCurrentImageIdentifier() ? "the current image" : "the other image");
        slideshow->unassignAsset(slideshow->assetForIdentifier(image));
        VTLContentTest::endEventLoopIteration();
        undoStep(side);
        EXPECT_TRUE(slideshow->slideShowImageViewports() == records);
    }
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

// Seed 9: typing that gave a chain a text of its own, undone and redone. The text came back under
// its identifier with its files still recorded as deleted, and the save took them out of the package.
TEST_F(VTLAssetRandomUndoTest, ATextBroughtBackByRedoIsSavedWithItsFiles)
{
    Side side;
    const VTLPage::Ptr page = preparedPage(side, 0);
    ASSERT_TRUE(page);
    const QList<RandomUndoTextBox> chain = textBoxesOn(page, true);
    ASSERT_FALSE(chain.isEmpty());
    type(side, chain[0], 5, QStringLiteral(" typed"));
    VTLContentTest::endEventLoopIteration();
    const QMap<QString, QByteArray> typed = savedPackage(side, QStringLiteral("typed"));
    undoStep(side);
    side.stream()->redo();
    VTLContentTest::endEventLoopIteration();
    const QMap<QString, QByteArray> redone = savedPackage(side, QStringLiteral("redone"));
    EXPECT_TRUE(redone == typed) << packageDifference(typed, redone);
    VTLPage::setContentElementsManagerCacheEnabled(false, side.project);
}

} // namespace

// What a user waits for with the structure list of a large project: a project of 500 pages (10
// ressorts of 5 articles of 10 pages, each page with a coloured background and a box, no page
// thumbnails cached yet) is opened the way the application opens it and shown in its window with
// the list. A second later (the window has painted, the first thumbnails are on their way) the
// list is scrolled by real wheel events, one every 16.7 ms, down to the end and back. A frame runs
// from the moment its wheel event is due to the end of the list's repaint, so main-thread work
// between frames that holds a frame up (such as loading a page into a web view for its
// thumbnail) counts in that frame. Then the scrolling stops, and the time until every row in view
// shows its thumbnail is measured.
//
// The reference, in the same run and before ours (so that our thumbnail work cannot slow it): the
// same package opened the same way and shown as a plain QTreeView over a QStandardItemModel of the
// same rows (25-point ressort and article rows, 78-point page rows showing a picture of the
// thumbnails' size), scrolled by the same wheel events at the same pace.
//
// Prints the open-to-shown times, the median and 95th percentile frame of each, the worst frame,
// and the ratios; goals: every frame of ours under 16.7 ms, the thumbnails in view made once the
// list is still.
//
//   vtl_bench_source_list [frames]      (default 600)
#include "common/VTLBenchEditorStartUp.h"
#include "common/VTLBenchSupport.h"

#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindow.h"
#include "app/VTLMainWindowController.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentElement.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLWebEngineProcess.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QApplication>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSourceListBenchRessorts = 10;
constexpr int kSourceListBenchArticles = 5;
constexpr int kSourceListBenchPages = 10;  // per article
constexpr double kSourceListBenchFrameMs = 1000.0 / 60.0;
constexpr int kSourceListBenchLookMs = 1000;  // from the window showing to the first wheel event

// Turns the event loop as the application's does, asleep between events, until `done`.
void sourceListBenchTurnUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

double sourceListBenchPercentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1)];
}

// Writes the project and returns the path of its package.
QString writeSourceListBenchProject(VTLDocumentController& controller, const QString& folder)
{
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(project ? project->selectedStructureRoot() : nullptr);
    if (!root)
        return {};
    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const VTLModelObjectPtr& child : root->children())
        root->removeChild(child);
    const QSizeF size = VTLPageSizeForPageType(1);
    int number = 0;
    for (int r = 0; r < kSourceListBenchRessorts; ++r) {
        auto ressort = VTLModelObject::create<VTLRessort>();
        ressort->setTitle(QStringLiteral("Ressort %1").arg(r + 1));
        root->appendChild(ressort);
        for (int a = 0; a < kSourceListBenchArticles; ++a) {
            auto article = VTLModelObject::create<VTLArticle>();
            article->setTitle(QStringLiteral("Article %1.%2").arg(r + 1).arg(a + 1));
            ressort->appendChild(article);
            for (int p = 0; p < kSourceListBenchPages; ++p, ++number) {
                auto page = VTLModelObject::create<VTLPage>();
                page->setPageType(1);
                page->setWidth(quint64(size.width()));
                page->setHeight(quint64(size.height()));
                article->appendChild(page);
                page->setPageBackgroundColor(QColor::fromHsv(number * 7 % 360, 90, 240));
                auto box = VTLModelObject::create<VTLContentBox>();
                box->setFrame(QRectF(60 + number % 5 * 40, 80, 500, 300));
                page->addContentElement(box);
            }
        }
    }
    VTLChangeStream::enableUndoRegistrationGlobally();
    const QString package = folder + QStringLiteral("/Written.vantoloproject");
    bool done = false, saved = false;
    project->saveDocumentToURL(QUrl::fromLocalFile(package), VTLSaveOperation::SaveAs, [&](bool success) {
        saved = success;
        done = true;
    });
    sourceListBenchTurnUntil([&] { return done; });
    controller.closeDocument(project);
    return saved ? package : QString();
}

VTLDocumentPtr openSourceListBenchProject(VTLDocumentController& controller, const QString& package)
{
    bool done = false;
    VTLDocumentPtr opened;
    controller.openDocument(QUrl::fromLocalFile(package), [&](const VTLDocumentPtr& document) {
        opened = document;
        done = true;
    });
    sourceListBenchTurnUntil([&] { return done; });
    return opened;
}

// Counts the paints of a widget.
class SourceListBenchPaintCounter : public QObject
{
public:
    explicit SourceListBenchPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Scrolls the view by wheel events, one due every frame, down to the end and back up; returns
// each frame's time from its event being due to the end of the repaint it caused.
std::vector<double> scrollSourceListBench(QAbstractScrollArea* view, int frames)
{
    SourceListBenchPaintCounter counter(view->viewport());
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> times;
    int direction = -1;  // wheel towards the user: down
    QElapsedTimer clock;
    clock.start();
    const QPoint inside(view->viewport()->width() / 2, view->viewport()->height() / 2);
    for (int frame = 0; frame < frames; ++frame) {
        const qint64 due = qint64(double(frame + 1) * kSourceListBenchFrameMs * 1e6);
        // What the application does between frames runs here (thumbnails on their way).
        while (clock.nsecsElapsed() < due) {
            QTimer::singleShot(std::max<qint64>(0, (due - clock.nsecsElapsed()) / 1000000), [] {});
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if ((direction < 0 && bar->value() >= bar->maximum()) || (direction > 0 && bar->value() <= bar->minimum()))
            direction = -direction;
        const int before = counter.paints;
        const int value = bar->value();
        QWheelEvent wheel(QPointF(inside), QPointF(view->viewport()->mapToGlobal(inside)), QPoint(), QPoint(0, 120 * direction),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        if (bar->value() != value)
            sourceListBenchTurnUntil([&] { return counter.paints > before; });
        times.push_back(double(clock.nsecsElapsed() - due) / 1e6);
    }
    return times;
}

// The page rows in view that still show the blank picture.
int sourceListBenchBlankRowsInView(VTLMagazineSourceListViewController* list)
{
    VTLOutlineView* view = list->outlineView();
    const QRect shown = view->viewport()->rect();
    int blank = 0;
    for (QModelIndex index = view->indexAt(shown.topLeft()); index.isValid() && view->visualRect(index).top() <= shown.bottom();
         index = view->indexBelow(index)) {
        const VTLTreeNode* node = list->treeController()->nodeForIndex(index);
        const VTLModelObjectPtr object = node ? node->representedObject() : nullptr;
        if (object && object->isKindOf(VTLPage::staticClass()) && list->scaledThumbForIdentifier(object->identifier(), QSize(10, 10)).isNull())
            ++blank;
    }
    return blank;
}

void printSourceListBenchFrames(const char* name, const std::vector<double>& times)
{
    const int over = int(std::count_if(times.begin(), times.end(), [](double t) { return t >= kSourceListBenchFrameMs; }));
    std::printf("  %-28s median %6.2f ms, 95th percentile %6.2f ms, worst %7.2f ms, %d of %zu frames >= 16.7 ms", name,
                VTLBench::median(times), sourceListBenchPercentile(times, 0.95),
                times.empty() ? 0 : *std::max_element(times.begin(), times.end()), over, times.size());
    // Where they were: a late frame holds up the ones due behind it.
    QStringList late;
    for (size_t i = 0; i < times.size() && late.size() < 8; ++i)
        if (times[i] >= kSourceListBenchFrameMs)
            late << QString::number(i + 1);
    std::printf(late.isEmpty() ? "\n" : " (frames %s)\n", qPrintable(late.join(QLatin1Char(' '))));
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 600;
    // What the application registers at start-up.
    VTLBench::registerEditorClasses();
    const auto scratch = VTLBench::projectScratchFolder(QStringLiteral("vtl-source-list"));
    QTemporaryDir& dir = *scratch;
    VTLDocumentController controller;
    // Each side opens its own copy: a package is held by the one document that opened it.
    const QString written = writeSourceListBenchProject(controller, dir.path());
    const QString referencePackage = dir.filePath(QStringLiteral("Reference.vantoloproject"));
    const QString package = dir.filePath(QStringLiteral("Large.vantoloproject"));
    if (written.isEmpty() || !VTLFileSysCopyFile(written, referencePackage, false) || !VTLFileSysCopyFile(written, package, false)) {
        std::fprintf(stderr, "the project could not be written\n");
        return 1;
    }
    const QSize windowSize(1200, 900);

    // ---- The reference: the same package opened, shown as a plain tree.
    QElapsedTimer open;
    open.start();
    const VTLDocumentPtr referenceProject = openSourceListBenchProject(controller, referencePackage);
    if (!referenceProject) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    QImage picture(208, 156, QImage::Format_RGB32);
    picture.fill(QColor(230, 230, 240));
    const QIcon thumbnail(QPixmap::fromImage(picture));
    QStandardItemModel model;
    int pageRows = 0;
    std::function<void(const VTLModelObjectPtr&, QStandardItem*)> addRows = [&](const VTLModelObjectPtr& object, QStandardItem* parent) {
        const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object);
        if (!tree)
            return;
        for (const VTLModelObjectPtr& child : tree->children()) {
            auto* item = new QStandardItem;
            if (child->isKindOf(VTLPage::staticClass())) {
                item->setText(QString::number(parent->rowCount() + 1));
                item->setIcon(thumbnail);
                item->setSizeHint(QSize(100, 78));
                ++pageRows;
            } else {
                item->setText(std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(child)->title());
                item->setSizeHint(QSize(100, 25));
            }
            parent->appendRow(item);
            addRows(child, item);
        }
    };
    addRows(referenceProject->selectedStructureRoot(), model.invisibleRootItem());
    QWidget referenceWindow;
    referenceWindow.resize(windowSize);
    QTreeView reference(&referenceWindow);
    reference.setGeometry(0, 0, 250, windowSize.height() - 30);
    reference.setHeaderHidden(true);
    reference.setIconSize(QSize(104, 72));
    reference.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    reference.setModel(&model);
    reference.expandAll();
    SourceListBenchPaintCounter referencePaints(reference.viewport());
    referenceWindow.show();
    sourceListBenchTurnUntil([&] { return referencePaints.paints > 0; });
    const double referenceOpenMs = double(open.nsecsElapsed()) / 1e6;
    const std::vector<double> referenceFrames = scrollSourceListBench(&reference, frames);
    referenceWindow.hide();

    // ---- Ours: the project window with the structure list.
    open.restart();
    const VTLDocumentPtr project = openSourceListBenchProject(controller, package);
    if (!project) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    auto* window = new VTLMainWindow(project);
    window->resize(windowSize);
    auto* list = dynamic_cast<VTLMagazineSourceListViewController*>(window->controller()->currentSourceListController());
    if (!list) {
        std::fprintf(stderr, "the window shows no structure list\n");
        return 1;
    }
    SourceListBenchPaintCounter paints(list->outlineView()->viewport());
    window->show();
    sourceListBenchTurnUntil([&] { return paints.paints > 0; });
    const double openMs = double(open.nsecsElapsed()) / 1e6;
    QElapsedTimer look;
    look.start();
    sourceListBenchTurnUntil([&] { return look.elapsed() >= kSourceListBenchLookMs; });
    const int thumbnailsBefore = int(list->requestedThumbnailIdentifiers().size());
    const std::vector<double> ours = scrollSourceListBench(list->outlineView(), frames);
    const int thumbnailsDuring = int(list->requestedThumbnailIdentifiers().size()) - thumbnailsBefore;
    QElapsedTimer still;
    still.start();
    const int blankAtStop = sourceListBenchBlankRowsInView(list);
    sourceListBenchTurnUntil([&] { return sourceListBenchBlankRowsInView(list) == 0 || still.elapsed() > 60000; });
    const double stillMs = double(still.nsecsElapsed()) / 1e6;

    std::printf("source_list: %d pages (%d page rows in the reference), list %d x %d, %d wheel events one every 16.7 ms\n",
                kSourceListBenchRessorts * kSourceListBenchArticles * kSourceListBenchPages, pageRows,
                list->outlineView()->viewport()->width(), list->outlineView()->viewport()->height(), frames);
    std::printf("  open to shown: ours %.0f ms (window with the list), reference %.0f ms (plain tree), ratio %.2f\n", openMs,
                referenceOpenMs, openMs / referenceOpenMs);
    printSourceListBenchFrames("VTLMagazineSourceListView:", ours);
    printSourceListBenchFrames("QTreeView (reference):", referenceFrames);
    std::printf("  ratio ours / reference: median %.2f, 95th percentile %.2f (goal: every frame of ours < 16.7 ms)\n",
                VTLBench::median(ours) / VTLBench::median(referenceFrames),
                sourceListBenchPercentile(ours, 0.95) / sourceListBenchPercentile(referenceFrames, 0.95));
    std::printf("  thumbnails rendered: %d in the second before scrolling, %d while scrolling; the %d rows in view without one when\n"
                "  scrolling stopped had theirs %.0f ms later (%.0f ms a row)\n",
                thumbnailsBefore, thumbnailsDuring, blankAtStop, stillMs, blankAtStop ? stillMs / blankAtStop : 0.0);
    delete window;
    controller.closeDocument(project);
    controller.closeDocument(referenceProject);
    VTLFileSysSafeDeleteFileAtPath(dir.path());
    return 0;
}

// A grid of 10,000 items (two thirds small images, one third text) in a 1024 x 768 window,
// scrolled down in steps of 37 points while a new item is selected at every step, each frame
// painted at once (repaint): what a user waits for while scrolling and clicking through an asset
// grid. The reference is QListView in icon mode showing the same objects (image or text, same
// grid size) in the same run, scrolled and selected the same way. Frames alternate between the
// two in rounds, so a busy machine weighs on both. Prints the mean and worst frame of each and
// the ratio of the means; goals: every frame under 16.7 ms, ratio <= 1.5.
#include "common/VTLBenchSupport.h"

#include "ui/VTLCollectionView.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCollectionBenchItems = 10000;
constexpr int kCollectionBenchItemSide = 100;
constexpr int kCollectionBenchStep = 37;

QVariantList collectionBenchObjects()
{
    QVariantList objects;
    std::vector<QImage> images;
    for (int i = 0; i < 12; ++i) {
        QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromHsv(i * 30, 170, 220));
        images.push_back(image);
    }
    for (int i = 0; i < kCollectionBenchItems; ++i) {
        if (i % 3 == 2)
            objects << QStringLiteral("Item %1").arg(i);
        else
            objects << images[size_t(i % images.size())];
    }
    return objects;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QVariantList objects = collectionBenchObjects();

    VTLCollectionView ours;
    ours.resize(1024, 768);
    ours.setItemSize(QSizeF(kCollectionBenchItemSide, kCollectionBenchItemSide));
    ours.setContent(objects);
    ours.reloadDataImmediately();
    ours.show();

    QStandardItemModel model;
    for (const QVariant& object : objects) {
        auto* item = new QStandardItem;
        if (object.userType() == QMetaType::QImage)
            item->setData(object, Qt::DecorationRole);
        else
            item->setText(object.toString());
        model.appendRow(item);
    }
    QListView reference;
    reference.resize(1024, 768);
    reference.setViewMode(QListView::IconMode);
    reference.setMovement(QListView::Static);
    reference.setResizeMode(QListView::Adjust);
    reference.setUniformItemSizes(true);
    reference.setGridSize(QSize(kCollectionBenchItemSide, kCollectionBenchItemSide));
    reference.setIconSize(QSize(90, 90));
    reference.setSelectionMode(QAbstractItemView::ExtendedSelection);
    reference.setModel(&model);
    reference.show();
    QApplication::processEvents();
    ours.repaint();
    reference.repaint();

    // The same walk for both: scroll one step, select the item at the top left now, paint.
    VTLBench::Samples oursFrames, referenceFrames;
    const int frames = 600;
    for (int f = 0; f < frames; ++f) {
        const int offset = f * kCollectionBenchStep;
        const int columns = 1024 / kCollectionBenchItemSide;
        const int index = std::min(kCollectionBenchItems - 1, (offset / kCollectionBenchItemSide + 1) * columns + f % 7);
        oursFrames.times.push_back(VTLBench::timedMs([&] {
            ours.verticalScrollBar()->setValue(offset);
            ours.setDisableAutoscroll(true);
            ours.setSelectionIndexes({index});
            ours.repaint();
        }));
        referenceFrames.times.push_back(VTLBench::timedMs([&] {
            reference.verticalScrollBar()->setValue(offset);
            reference.selectionModel()->select(model.index(index, 0), QItemSelectionModel::ClearAndSelect);
            reference.repaint();
        }));
        QApplication::processEvents();
    }
    std::printf("collection_view: %d items of %d x %d in 1024 x 768, %d frames of scroll + select + paint\n",
                kCollectionBenchItems, kCollectionBenchItemSide, kCollectionBenchItemSide, frames);
    std::printf("  VTLCollectionView:        mean %6.2f ms, worst %6.2f ms (goal: every frame < 16.7 ms)\n",
                oursFrames.mean(), oursFrames.worst());
    std::printf("  QListView (icon mode):    mean %6.2f ms, worst %6.2f ms\n", referenceFrames.mean(),
                referenceFrames.worst());
    std::printf("  ratio ours / reference:   %6.2f  (goal <= 1.5)\n", oursFrames.mean() / referenceFrames.mean());
    return 0;
}

// 10,000 tags (the most a tags file may hold): what a user waits for when opening Window > Tags
// (the window built, shown and painted) and when opening a tag chooser (the menu built, popped up
// and painted), against a plain QListView of the same 10,000 strings built, shown and painted in
// the same run. Rounds alternate between ours and the reference, so a busy machine weighs on both.
// Prints the median of each and the ratios; goals: the window under 300 ms, a chooser under
// 100 ms.
#include "common/VTLBenchSupport.h"

#include "assets/VTLAssetServices.h"
#include "assets/VTLAssetTagFiles.h"
#include "assets/VTLTagsManager.h"
#include "assets/VTLTagsPanel.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

constexpr int kTagsBenchTags = 10000;
constexpr int kTagsBenchRounds = 7;

// The reference: the same strings in a list view of the window's size, shown and painted.
double referenceMs(const QStringList& names)
{
    return VTLBench::timedMs([&] {
        QStringListModel model(names);
        QListView list;
        list.resize(260, 410);
        list.setUniformItemSizes(true);
        list.setModel(&model);
        list.show();
        QApplication::processEvents();
        list.repaint();
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLAssetsRegister();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QList<VTLAssetTagPtr> tags;
    QStringList names;
    for (int i = 0; i < kTagsBenchTags; ++i) {
        names << QStringLiteral("Tag %1").arg(i);
        tags << VTLAssetTag::create(names.last(), QColor::fromHsv(i % 360, 160, 230));
    }
    VTLTagsManager manager(dir.filePath(QStringLiteral("tags.json")));
    manager.setAssetTagCollection(VTLAssetTagCollectionWithTags(tags));

    VTLBench::Samples window, chooser, reference;
    for (int round = 0; round < kTagsBenchRounds; ++round) {
        window.times.push_back(VTLBench::timedMs([&] {
            VTLTagsPanelController panel(manager);
            panel.window()->show();
            QApplication::processEvents();
            panel.window()->repaint();
        }));
        reference.times.push_back(referenceMs(names));
        chooser.times.push_back(VTLBench::timedMs([&] {
            std::unique_ptr<QMenu> menu(manager.popupMenuForCurrentTags());
            menu->popup(QPoint(0, 0));
            QApplication::processEvents();
            menu->repaint();
            menu->hide();
        }));
        QApplication::processEvents();
    }
    const double ours = VTLBench::median(window.times);
    const double menu = VTLBench::median(chooser.times);
    const double plain = VTLBench::median(reference.times);
    std::printf("tags_window: %d tags, %d rounds, medians\n", kTagsBenchTags, kTagsBenchRounds);
    std::printf("  Tags window shown:          %8.2f ms (goal < 300 ms)\n", ours);
    std::printf("  tag chooser opened:         %8.2f ms (goal < 100 ms)\n", menu);
    std::printf("  QListView of the strings:   %8.2f ms\n", plain);
    std::printf("  ratio window / reference:   %8.2f\n", ours / plain);
    std::printf("  ratio chooser / reference:  %8.2f\n", menu / plain);
    return 0;
}

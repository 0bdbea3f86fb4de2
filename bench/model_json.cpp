// Loads and writes a generated tree of 100,000 model objects (a root with 1,000 sections of 99
// items each, every object with a title, colour, frame, range, count, flag and tags) and compares
// each direction with QJsonDocument alone on the same bytes:
//   load  = make the objects from the bytes        vs  parse the bytes
//   write = make the storage dictionaries + JSON    vs  serialise the parsed document
// Prints objects per second for each direction and the ratios (goal: both at most 2.0), by
// wall-clock time and by the CPU time of this thread; the CPU time is what other programs on a
// busy machine disturb least.
//
//   vtl_bench_model_json [rounds] [sections]   (defaults 5 and 1,000; the median of the rounds is
//                                               compared; fewer sections make a quick profile)
#include "common/VTLBenchSupport.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"
#include "model/VTLTreeModelObject.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRectF>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class BenchItem : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLBenchItem"),
            &VTLTreeModelObject::staticClass(),
            [] { return std::make_shared<BenchItem>(); },
            {
                VTLKey(QStringLiteral("title"), VTLValueType::String).stored().announced().defaultValue(QStringLiteral("Untitled")),
                VTLKey(QStringLiteral("color"), VTLValueType::Color).stored(),
                VTLKey(QStringLiteral("frame"), VTLValueType::Rect).stored(),
                VTLKey(QStringLiteral("textRange"), VTLValueType::Range).stored(),
                VTLKey(QStringLiteral("count"), VTLValueType::Int).stored(),
                VTLKey(QStringLiteral("visible"), VTLValueType::Bool).stored().defaultValue(true),
                VTLKey(QStringLiteral("tags"), VTLValueType::List).stored().defaultValue(QVariantList()),
            },
            {},
        });
        return cls;
    }
    BenchItem() : VTLTreeModelObject(staticClass()) {}
};

int gSections = 1000;
constexpr int kItemsPerSection = 99;
int gObjects = 1 + gSections + gSections * kItemsPerSection;

std::shared_ptr<BenchItem> makeItem(int n)
{
    auto item = VTLModelObject::create<BenchItem>();
    item->setValue(QStringLiteral("title"), QStringLiteral("Item %1").arg(n));
    item->setValue(QStringLiteral("color"), QColor(n % 256, (n * 7) % 256, (n * 13) % 256, n % 3 ? 255 : 128));
    item->setValue(QStringLiteral("frame"), QRectF(n % 1024, n % 768 + 0.5, 320, 240));
    item->setValue(QStringLiteral("textRange"), QVariant::fromValue(VTLMakeRange(n % 100, n % 17)));
    item->setValue(QStringLiteral("count"), n);
    item->setValue(QStringLiteral("visible"), n % 2 == 0);
    item->setValue(QStringLiteral("tags"), QVariantList{QStringLiteral("tag%1").arg(n % 10)});
    return item;
}

std::shared_ptr<BenchItem> makeTree()
{
    auto root = makeItem(0);
    VTLTreeModelObject::ChildList sections;
    int n = 1;
    for (int s = 0; s < gSections; ++s) {
        auto section = makeItem(n++);
        VTLTreeModelObject::ChildList items;
        for (int i = 0; i < kItemsPerSection; ++i)
            items.append(makeItem(n++));
        section->setChildren(items);
        sections.append(section);
    }
    root->setChildren(sections);
    return root;
}

// Wall-clock and thread CPU time of one step.
class StepTimer
{
public:
    StepTimer()
    {
        m_wall.start();
        m_cpu = cpuNow();
    }
    void stop(std::vector<double>& wall, std::vector<double>& cpu) const
    {
        cpu.push_back(cpuNow() - m_cpu);
        wall.push_back(m_wall.nsecsElapsed() / 1e9);
    }

private:
    static double cpuNow()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    }
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

void report(const char* direction, const std::vector<double>& ours, const std::vector<double>& theirs,
            const char* theirName)
{
    const double tOurs = VTLBench::median(ours), tTheirs = VTLBench::median(theirs);
    std::printf("%s %.3f s, %.0f objects/s   (QJsonDocument %s %.3f s)   ratio %.2f\n", direction, tOurs,
                gObjects / tOurs, theirName, tTheirs, tOurs / tTheirs);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2) {
        gSections = std::max(1, std::atoi(argv[2]));
        gObjects = 1 + gSections + gSections * kItemsPerSection;
    }
    VTLModelRegisterBaseClasses();
    BenchItem::staticClass();

    std::shared_ptr<BenchItem> tree = makeTree();
    const QByteArray bytes = tree->propertiesJSONData();
    tree.reset();
    std::printf("%d objects, %.1f MB of JSON\n", gObjects, bytes.size() / 1e6);

    std::vector<double> load, parse, write, serialise;             // wall-clock
    std::vector<double> loadCpu, parseCpu, writeCpu, serialiseCpu;  // thread CPU
    for (int r = 0; r < rounds; ++r) {
        StepTimer parseTimer;
        const QJsonDocument parsedOnly = QJsonDocument::fromJson(bytes);
        parseTimer.stop(parse, parseCpu);

        StepTimer serialiseTimer;
        QByteArray serialised = parsedOnly.toJson(QJsonDocument::Compact);
        serialiseTimer.stop(serialise, serialiseCpu);

        // The parsed document is freed after the timer stops, as parsedOnly is.
        StepTimer loadTimer;
        auto loaded = std::dynamic_pointer_cast<BenchItem>(VTLStorageObjectFromData(bytes, QStringLiteral("bench")));
        loadTimer.stop(load, loadCpu);
        if (!loaded || loaded->children().size() != gSections) {
            std::fprintf(stderr, "the tree did not load\n");
            return 1;
        }

        StepTimer writeTimer;
        const QByteArray written = loaded->propertiesJSONData();
        writeTimer.stop(write, writeCpu);
        if (written.size() != serialised.size()) {
            std::fprintf(stderr, "written %d bytes, expected %d\n", int(written.size()), int(serialised.size()));
            return 1;
        }
        loaded.reset();  // not timed
    }

    std::printf("median of %d rounds, wall-clock time:\n", rounds);
    report("load: ", load, parse, "parse");
    report("write:", write, serialise, "serialise");
    std::printf("thread CPU time:\n");
    report("load: ", loadCpu, parseCpu, "parse");
    report("write:", writeCpu, serialiseCpu, "serialise");
    return 0;
}

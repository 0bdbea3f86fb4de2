// Loads and writes a generated tree of 100,000 model objects (a root with 1,000 sections of 99
// items each, every object with a title, colour, frame, range, count, flag and tags) and compares
// each direction with QJsonDocument alone on the same bytes:
//   load  = parse the bytes + make the objects     vs  parse the bytes
//   write = make the storage dictionaries + JSON    vs  serialise the parsed document
// Prints objects per second for each direction and the ratios (goal: both at most 2.0).
//
//   vtl_bench_model_json [rounds]      (default 5; the median of the rounds is compared)
#include "common/VTLBenchSupport.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"
#include "model/VTLTreeModelObject.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRectF>

#include <algorithm>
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

constexpr int kSections = 1000;
constexpr int kItemsPerSection = 99;
constexpr int kObjects = 1 + kSections + kSections * kItemsPerSection;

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
    for (int s = 0; s < kSections; ++s) {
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

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    VTLModelRegisterBaseClasses();
    BenchItem::staticClass();

    std::shared_ptr<BenchItem> tree = makeTree();
    const QByteArray bytes = tree->propertiesJSONData();
    tree.reset();
    std::printf("%d objects, %.1f MB of JSON\n", kObjects, bytes.size() / 1e6);

    std::vector<double> load, parse, write, serialise;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;

        timer.start();
        const QJsonDocument parsedOnly = QJsonDocument::fromJson(bytes);
        parse.push_back(timer.nsecsElapsed() / 1e9);

        timer.start();
        QByteArray serialised = parsedOnly.toJson(QJsonDocument::Compact);
        serialise.push_back(timer.nsecsElapsed() / 1e9);

        // The parsed document is freed after the timer stops, as parsedOnly is.
        timer.start();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        auto loaded = VTLStorageObjectFromDictionary<BenchItem>(document.object());
        load.push_back(timer.nsecsElapsed() / 1e9);
        if (!loaded || loaded->children().size() != kSections) {
            std::fprintf(stderr, "the tree did not load\n");
            return 1;
        }

        timer.start();
        const QByteArray written = loaded->propertiesJSONData();
        write.push_back(timer.nsecsElapsed() / 1e9);
        if (written.size() != serialised.size()) {
            std::fprintf(stderr, "written %d bytes, expected %d\n", int(written.size()), int(serialised.size()));
            return 1;
        }
        loaded.reset();  // not timed
    }

    const double tLoad = VTLBench::median(load), tParse = VTLBench::median(parse), tWrite = VTLBench::median(write), tSerialise = VTLBench::median(serialise);
    std::printf("load:  %.3f s, %.0f objects/s   (QJsonDocument parse %.3f s)   ratio %.2f\n", tLoad, kObjects / tLoad,
                tParse, tLoad / tParse);
    std::printf("write: %.3f s, %.0f objects/s   (QJsonDocument serialise %.3f s)   ratio %.2f\n", tWrite,
                kObjects / tWrite, tSerialise, tWrite / tSerialise);
    return 0;
}

// A generated 500-page project the document benchmarks open and save: structure with 10 ressorts of
// 50 pages, one elements file per page (a stored page object padded to 1-20 kB, so that pages can
// be loaded), article data, about 100 MB of images, fonts, texts and rendering caches.
#pragma once

#include "common/VTLBenchSupport.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace VTLBench {

// Fills a folder with the files of a stored project, some as JSON of real model objects and the
// rest as random bytes. generate() drives it all: it builds the issue tree and writes the page
// files as it goes, then structure.json and the remaining folders. Sizes and file contents are
// drawn from the writer's one fixed-seed sequence, so adding or moving a draw changes every size
// drawn after it. Use a fresh object for each project, because pages and the writer's counters
// only grow.
struct GeneratedProject
{
    FileWriter writer{0x9E3779B97F4A7C15ull};
    QStringList pages;  // page identifiers

    // Both ends are included, and low must not exceed high.
    int64_t between(int64_t low, int64_t high) { return writer.random.between(low, high); }

    void writeText(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        // Added to the writer's own counters, so its totals cover the JSON files as well as the
        // random ones.
        writer.bytes += bytes.size();
        ++writer.files;
    }

    void generate(const QString& root)
    {
        auto issue = VTLModelObject::create<VTLDocumentStructureModelObject>();
        issue->setTitle(QStringLiteral("Issue"));
        for (int r = 0; r < 10; ++r) {
            auto ressort = VTLModelObject::create<VTLDocumentStructureModelObject>();
            ressort->setTitle(QStringLiteral("Ressort %1").arg(r));
            for (int p = 0; p < 50; ++p) {
                auto page = VTLModelObject::create<VTLDocumentStructureModelObject>();
                page->setTitle(QStringLiteral("Page %1").arg(r * 50 + p));
                ressort->appendChild(page);
                // Kept in tree order: page 7 of ressort 3 is pages[157], titled "Page 157".
                pages << page->identifier();
                // Not appended to the page: it goes into a file of its own, found by the page's
                // identifier, and stays out of the structure tree.
                auto elements = VTLModelObject::create<VTLDocumentStructureModelObject>();
                elements->setTitle(QStringLiteral("Elements"));
                // Each x is one byte in the JSON, so the drawn length sets the file's size, plus
                // the few other properties.
                elements->setValue(kVTLDocumentStructureModelDescriptionKey, QString(int(between(1000, 20000)), QLatin1Char('x')));
                writeText(root + QStringLiteral("/page-elements/") + page->identifier() + QStringLiteral("/elements.json"),
                          elements->propertiesJSONData());
                writer.write(root + QStringLiteral("/cache/page-rendering/") + page->identifier() + QStringLiteral(".png"),
                             between(5000, 20000));
            }
            issue->appendChild(ressort);
        }
        // Must follow the loops, as the tree is complete only then.
        writeText(root + QStringLiteral("/structure.json"), issue->propertiesJSONData());
        for (const char* name : {"assets.json", "assets-hierarchy.json", "asset-assignments.json", "fonts.json"})
            writeText(root + QLatin1Char('/') + QLatin1String(name), "{}");
        writeText(root + QStringLiteral("/metadata.json"), VTLModelObject::create<VTLMagazineDocumentMetadata>()->propertiesJSONData());
        for (int i = 0; i < 80; ++i)
            writer.write(root + QStringLiteral("/article-data/id-") + VTLUUIDString() + QStringLiteral("/article-data.json"),
                         between(500, 8000));
        // On average 120 x (600 + 140) kB, about 89 MB, the bulk of the project.
        for (int i = 0; i < 120; ++i) {
            const QString id = QStringLiteral("id-") + VTLUUIDString();
            writer.write(root + QStringLiteral("/assets/images/original/") + id + QStringLiteral(".jpg"), between(300000, 900000));
            writer.write(root + QStringLiteral("/assets/images/working/") + id + QStringLiteral(".jpg"), between(80000, 200000));
        }
        for (int i = 0; i < 10; ++i)
            writer.write(root + QStringLiteral("/assets/fonts/font%1.otf").arg(i), between(100000, 500000));
        for (int i = 0; i < 200; ++i)
            writer.write(root + QStringLiteral("/assets/text/id-") + VTLUUIDString() + QStringLiteral(".json"), between(200, 8000));
        writer.write(root + QStringLiteral("/user-data/editor/mainWindow.json"), 300);
    }
};

} // namespace VTLBench

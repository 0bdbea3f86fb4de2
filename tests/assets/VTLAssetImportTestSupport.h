// Files to import, made at run time: pictures (JPEG with an optional Exif orientation, PNG with
// alpha, GIF), renamed fonts that no installed font clashes with, and waiting for imports.
#pragma once

#include "VTLAssetTestSupport.h"
#include "graphics/VTLFontTestSupport.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLImageAsset.h"
#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontCollection.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>

namespace VTLAssetTest {

// Left half red, right half blue (so turns and mirrors show), `w` x `h`.
inline QImage halvesPicture(int w, int h, bool alpha = false)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, alpha ? h / 2 : h, QColor(220, 20, 20));
    painter.fillRect(w / 2, 0, w - w / 2, h, QColor(20, 20, 220));
    return image;
}

// A JPEG file; with an orientation above 1, an Exif block that says so.
inline bool writeJPEG(const QString& path, const QImage& image, int exifOrientation = 0)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 92))
        return false;
    if (exifOrientation > 1) {
        // APP1 "Exif": big-endian TIFF header and one IFD entry, Orientation (0x0112, SHORT).
        QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
        exif.append(char(0)).append(char(exifOrientation)).append(QByteArray(2, '\0')).append(QByteArray(4, '\0'));
        QByteArray segment("\xff\xe1", 2);
        const int length = exif.size() + 2;
        segment.append(char(length >> 8)).append(char(length & 0xff)).append(exif);
        data.insert(2, segment);
    }
    return VTLTest::writeFile(path, data);
}

// A copy of an installed font file whose names are `family` (PostScript name family-Regular).
inline bool writeRenamedFont(const QString& path, const QString& installedFont, const QString& family)
{
    QFile file(installedFont);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return VTLTest::writeFile(path, VTLFontTest::renamedFont(file.readAll(), family));
}

// A font file imported through the importing manager, as a drop does; the reported asset.
inline VTLAssetPtr importFontFile(const std::shared_ptr<VTLAssetCollection>& collection, const QString& path,
                                  QList<VTLError>* errors = nullptr)
{
    VTLAssetImportingManager manager(collection);
    const auto importer = manager.assetImporterForURL(QUrl::fromLocalFile(path));
    EXPECT_TRUE(dynamic_cast<VTLFontAssetImporter*>(importer.get()));
    if (!importer)
        return nullptr;
    bool done = false;
    VTLAssetPtr reported;
    importer->importAssetIntoAssetCollection(collection, true, [&](const VTLAssetPtr& asset, const QList<VTLError>& found) {
        done = true;
        reported = asset;
        if (errors)
            *errors = found;
    });
    EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    return reported;
}

inline const QString kOpenTypeCFFFont = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
inline const QString kTrueTypeFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

inline QSize pixelSize(const QUrl& url) { return QImageReader(url.toLocalFile()).size(); }

// Registration passes run fast while a test holds one.
struct FastFontCollation
{
    FastFontCollation() { VTLFontCollator::timeScale() = 0.05; }
    ~FastFontCollation() { VTLFontCollator::timeScale() = 1.0; }
};

// A drag source of another program that promises files: it offers their types, and writes the
// pictures (halvesPicture PNGs) only when a drop asks for their URLs. `extraLines` go into the URL
// list as they are (hostile entries).
class PromisingMimeData : public QMimeData
{
public:
    PromisingMimeData(QStringList paths, QStringList types, QByteArray extraLines = {})
        : m_paths(std::move(paths)), m_types(std::move(types)), m_extra(std::move(extraLines))
    {
    }
    mutable int writes = 0;
    QStringList formats() const override { return {kVTLPromisedFileContentTypesMimeType, kVTLPromisedFileURLsMimeType}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QVariant::Type) const override
    {
        if (format == kVTLPromisedFileContentTypesMimeType)
            return m_types.join(QLatin1Char('\n')).toUtf8();
        if (format != kVTLPromisedFileURLsMimeType)
            return {};
        ++writes;
        QByteArray list;
        for (int i = 0; i < m_paths.size(); ++i) {
            halvesPicture(40 + i, 30).save(m_paths.at(i), "PNG");
            list += QUrl::fromLocalFile(m_paths.at(i)).toEncoded() + "\r\n";
        }
        return list + m_extra;
    }

private:
    QStringList m_paths;
    QStringList m_types;
    QByteArray m_extra;
};

} // namespace VTLAssetTest

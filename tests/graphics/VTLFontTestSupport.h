// Helpers of the font tests: installed Debian fonts and small synthetic sfnt fonts.
#pragma once

#include "graphics/VTLSfnt.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstring>
#include <utility>
#include <vector>

namespace VTLFontTest {

inline const QString kDejaVuSans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
inline const QString kDejaVuSansBold = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
inline const QString kDejaVuSerif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
inline const QString kLiberationSans = QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline uint8_t* bytes(QByteArray& a) { return reinterpret_cast<uint8_t*>(a.data()); }

// A minimal "head" table: 54 bytes with the magic number in place.
inline QByteArray headTable()
{
    QByteArray head(54, '\0');
    VTLSfnt::writeU32(bytes(head), 0x00010000);
    VTLSfnt::writeU32(bytes(head) + 12, 0x5F0F3CF5);
    return head;
}

// An sfnt made of the given tables written in the given directory order (not sorted), with the
// data stored in that order and correct table checksums (the font checksum is left at 0).
inline QByteArray rawFont(const std::vector<std::pair<QByteArray, QByteArray>>& tables,
                          uint32_t version = VTLSfnt::kVersionTrueType)
{
    const uint32_t n = uint32_t(tables.size());
    QByteArray out(int(12 + 16 * n), '\0');
    VTLSfnt::writeU32(bytes(out), version);
    VTLSfnt::writeU16(bytes(out) + 4, uint16_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        const QByteArray& data = tables[i].second;
        const uint32_t offset = uint32_t(out.size());
        out.append(data);
        out.append(QByteArray(int(VTLSfnt::roundUp4(uint32_t(data.size())) - uint32_t(data.size())), '\0'));
        uint8_t* e = bytes(out) + 12 + 16 * i;
        std::memcpy(e, tables[i].first.constData(), 4);
        VTLSfnt::writeU32(e + 4, VTLSfnt::checksumOfRange(bytes(out) + offset, size_t(data.size())));
        VTLSfnt::writeU32(e + 8, offset);
        VTLSfnt::writeU32(e + 12, uint32_t(data.size()));
    }
    return out;
}

// The tags of a font's directory, in stored order.
inline QList<QByteArray> directoryTags(const QByteArray& font)
{
    QList<QByteArray> tags;
    const auto* p = reinterpret_cast<const uint8_t*>(font.constData());
    for (int i = 0; i < VTLSfnt::readU16(p + 4); ++i)
        tags.append(font.mid(12 + 16 * i, 4));
    return tags;
}

// A "name" table with one record (platform, encoding, language, nameID) holding `string`.
inline QByteArray nameTableWithRecord(uint16_t platform, uint16_t encoding, uint16_t language, uint16_t nameID,
                                      const QByteArray& string)
{
    QByteArray t(6 + 12, '\0');
    auto* p = bytes(t);
    VTLSfnt::writeU16(p + 2, 1);
    VTLSfnt::writeU16(p + 4, 18);
    VTLSfnt::writeU16(p + 6, platform);
    VTLSfnt::writeU16(p + 8, encoding);
    VTLSfnt::writeU16(p + 10, language);
    VTLSfnt::writeU16(p + 12, nameID);
    VTLSfnt::writeU16(p + 14, uint16_t(string.size()));
    return t + string;
}

// A TrueType collection of whole font files (tables right after each directory), each face
// keeping its own tables and its directory order.
inline QByteArray collectionOf(const QList<QByteArray>& fonts)
{
    QByteArray out(12 + 4 * fonts.size(), '\0');
    VTLSfnt::writeU32(bytes(out), VTLSfnt::kVersionCollection);
    VTLSfnt::writeU32(bytes(out) + 4, 0x00010000);
    VTLSfnt::writeU32(bytes(out) + 8, uint32_t(fonts.size()));
    for (int f = 0; f < fonts.size(); ++f) {
        const QByteArray& font = fonts[f];
        const uint32_t base = uint32_t(out.size());
        VTLSfnt::writeU32(bytes(out) + 12 + 4 * f, base);
        const int n = VTLSfnt::readU16(reinterpret_cast<const uint8_t*>(font.constData()) + 4);
        out.append(font);
        for (int i = 0; i < n; ++i) {
            uint8_t* e = bytes(out) + base + 12 + 16 * i;
            VTLSfnt::writeU32(e + 8, VTLSfnt::readU32(e + 8) + base);
        }
    }
    return out;
}

// A copy of `font` whose naming table calls it `family` (PostScript name `family` + "-Regular"),
// so that it can be registered without clashing with an installed font.
inline QByteArray renamedFont(const QByteArray& font, const QString& family)
{
    const QString postScript = family + QStringLiteral("-Regular");
    const QList<std::pair<uint16_t, QString>> names = {{1, family}, {2, QStringLiteral("Regular")},
                                                       {4, family}, {6, postScript}};
    QByteArray records, strings;
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (QChar c : text)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        QByteArray rec(12, '\0');
        auto* r = reinterpret_cast<uint8_t*>(rec.data());
        VTLSfnt::writeU16(r, 3);
        VTLSfnt::writeU16(r + 2, 1);
        VTLSfnt::writeU16(r + 4, 0x409);
        VTLSfnt::writeU16(r + 6, id);
        VTLSfnt::writeU16(r + 8, uint16_t(utf16.size()));
        VTLSfnt::writeU16(r + 10, uint16_t(strings.size()));
        records.append(rec);
        strings.append(utf16);
    }
    QByteArray name(6, '\0');
    VTLSfnt::writeU16(reinterpret_cast<uint8_t*>(name.data()) + 2, uint16_t(names.size()));
    VTLSfnt::writeU16(reinterpret_cast<uint8_t*>(name.data()) + 4, uint16_t(6 + records.size()));
    name += records + strings;
    VTLSfnt::Face face = VTLSfnt::readFaces(font).value(0);
    for (VTLSfnt::Table& t : face.tables) {
        if (t.tag == VTLSfnt::tag("name"))
            t.data = name;
    }
    return VTLSfnt::writeFace(face);
}

} // namespace VTLFontTest

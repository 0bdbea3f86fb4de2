// The documents the end-to-end cases import, written as the programs they come from write them:
// IDML documents (ZIP archives of stored entries). Included by VTLE2EHarness.h.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

// A ZIP archive of stored entries, as an IDML document is (CRC-32 by its table).
inline QByteArray e2eStoredZip(const QList<QPair<QByteArray, QByteArray>>& entries)
{
    // Computes the CRC bit by bit: the register starts as all ones, each byte is XORed into its
    // low end and shifted out over eight rounds. The mask 0 - (crc & 1) is all ones when the low
    // bit is set and zero otherwise, so the polynomial is applied without a branch.
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xffffffffu;
        for (const char c : bytes) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    QByteArray out, central;
    // ZIP numbers are little-endian, so the low byte goes first: 0x04034b50 comes out as 50 4b 03
    // 04, the "PK" signature.
    auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, v & 0xffff);
        u16(b, v >> 16);
    };
    for (const auto& [name, data] : entries) {
        // The offset must be read before this entry's header is appended, since the central record
        // points at that header. The first entry has offset 0; after "mimetype" (8 bytes) with its
        // 43 bytes of data the next has 30 + 8 + 43 = 81.
        const quint32 offset = quint32(out.size()), crc = crc32(data), size = quint32(data.size());
        // The local header and the central record share most fields in the same order, so one pass
        // writes both; the central one adds its extra fields where isCentral holds.
        for (QByteArray* b : {&out, &central}) {
            const bool isCentral = b == &central;
            u32(*b, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral)
                u16(*b, 20);
            // Version needed, flags, method 0 (stored), time and date. The date 0x21 is month 1
            // and day 1 (1 << 5 | 1), because a zero would name no valid day.
            for (quint32 v : {20u, 0u, 0u, 0u, 0x21u})
                u16(*b, v);
            u32(*b, crc);
            u32(*b, size);
            // Compressed and plain size are equal because nothing is compressed.
            u32(*b, size);
            u16(*b, quint32(name.size()));
            u16(*b, 0);
            if (isCentral) {
                for (int i = 0; i < 3; ++i)
                    u16(*b, 0);
                u32(*b, 0);
                u32(*b, offset);
            }
            *b += name;
        }
        // Only the local header is followed by the data; the central record ends with the name.
        out += data;
    }
    // Taken before the central directory is appended, as the end record must hold where that
    // directory starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    u32(out, 0x06054b50);
    // Two disk numbers, then the entry count for this disk and in total; u16 keeps 16 bits, so a
    // count above 65535 would wrap.
    for (quint32 v : {0u, 0u, quint32(entries.size()), quint32(entries.size())})
        u16(out, v);
    u32(out, quint32(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

// An IDML document of one centred, underlined 14 pt story ("Herons over the spring marsh").
inline QByteArray e2eStyledStoryIDML()
{
    const QByteArray ns = "xmlns:idPkg=\"http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging\"";
    return e2eStoredZip(
        {{"mimetype", "application/vnd.adobe.indesign-idml-package"},
         {"designmap.xml", "<?xml version=\"1.0\"?><Document " + ns + " Self=\"d\"><idPkg:Spread src=\"Spreads/Spread_1.xml\"/>"
                           "<idPkg:Story src=\"Stories/Story_u1.xml\"/></Document>"},
         {"Spreads/Spread_1.xml", "<?xml version=\"1.0\"?><idPkg:Spread " + ns + "><Spread Self=\"s\"><TextFrame Self=\"t\" "
                                  "ParentStory=\"u1\"/></Spread></idPkg:Spread>"},
         {"Stories/Story_u1.xml", "<?xml version=\"1.0\"?><idPkg:Story " + ns + "><Story Self=\"u1\"><ParagraphStyleRange "
                                  "Justification=\"CenterAlign\"><CharacterStyleRange PointSize=\"14\" Underline=\"true\"><Content>"
                                  "Herons over the spring marsh</Content></CharacterStyleRange></ParagraphStyleRange></Story></idPkg:Story>"}});
}

// An IDML document of `stories` (one plain paragraph each, in a text frame of one spread) and of
// pictures linked by their paths (file addresses), as written by a layout program.
inline QByteArray e2eIDMLDocument(const QStringList& stories, const QStringList& linkedFiles = {})
{
    const QByteArray ns = "xmlns:idPkg=\"http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging\"";
    // Also escapes double quotes, so the result fits both element text and the quoted link
    // attribute.
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped().toUtf8(); };
    QByteArray map = "<?xml version=\"1.0\"?><Document " + ns + " Self=\"d\"><idPkg:Spread src=\"Spreads/Spread_1.xml\"/>";
    QByteArray spread = "<?xml version=\"1.0\"?><idPkg:Spread " + ns + "><Spread Self=\"s\">";
    QList<QPair<QByteArray, QByteArray>> parts;
    for (int i = 0; i < stories.size(); ++i) {
        // The same id ties the designmap entry, the frame's ParentStory and the story file
        // together: index 0 gives "u1", frame "tu1" and Stories/Story_u1.xml.
        const QByteArray id = "u" + QByteArray::number(i + 1);
        map += "<idPkg:Story src=\"Stories/Story_" + id + ".xml\"/>";
        spread += "<TextFrame Self=\"t" + id + "\" ParentStory=\"" + id + "\"/>";
        parts.append({"Stories/Story_" + id + ".xml", "<?xml version=\"1.0\"?><idPkg:Story " + ns + "><Story Self=\"" + id
                                                           + "\"><ParagraphStyleRange><CharacterStyleRange><Content>" + escaped(stories.at(i))
                                                           + "</Content></CharacterStyleRange></ParagraphStyleRange></Story></idPkg:Story>"});
    }
    for (int i = 0; i < linkedFiles.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // The path is percent-encoded first and XML-escaped after: a space becomes %20, while an
        // ampersand left in the address becomes &amp;.
        spread += "<Rectangle Self=\"r" + n + "\"><Image Self=\"i" + n + "\"><Link Self=\"l" + n + "\" LinkResourceURI=\""
                  + escaped(QUrl::fromLocalFile(linkedFiles.at(i)).toString(QUrl::FullyEncoded)) + "\"/></Image></Rectangle>";
    }
    // The spread is closed only here, after both loops have added to it. Prepending in reverse
    // puts mimetype first, then the designmap, the spread and the stories.
    parts.prepend({"Spreads/Spread_1.xml", spread + "</Spread></idPkg:Spread>"});
    parts.prepend({"designmap.xml", map + "</Document>"});
    parts.prepend({"mimetype", "application/vnd.adobe.indesign-idml-package"});
    return e2eStoredZip(parts);
}

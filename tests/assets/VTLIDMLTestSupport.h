// IDML documents made by the tests: ZIP archives of the XML parts, written with libzip, and a small
// document builder (stories, styles, colours, tags, frames and links).
#pragma once

#include "common/VTLTestSupport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <zip.h>

namespace VTLIDMLTest {

using Entries = QList<QPair<QString, QByteArray>>;

// Writes the entries (deflated) as a ZIP archive; the bytes of each entry stay as given.
inline bool writeZip(const QString& path, const Entries& entries)
{
    // ZIP_TRUNCATE drops what an existing file at this path held, so a test can write the same
    // path again and get only the new entries.
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the entries must stay alive and unchanged until then. The loop binds by
        // reference to the caller's list, not to copies that would end with each pass.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // A successful add hands the source over to the archive. After a failed one it still
        // belongs to this function and has to be freed here. The discard then drops the archive
        // without writing anything.
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // Compression and writing happen in this call, so a full disk or an unwritable folder shows up
    // here and not in the loop above.
    return zip_close(archive) == 0;
}

struct Story
{
    // Used unescaped in the story's file name, its Self, the Self of its frames and their
    // ParentStory, so it must suit both a path and an XML attribute.
    QString id;
    QString body;  // the Story element's content
    // Number of TextFrame elements that point at the story; 0 leaves it without a frame in the
    // spread.
    int frames = 1;
};

// The contents go into the parts as raw XML, so a caller must pass well-formed, escaped markup.
// Only the links are escaped by entriesOf().
struct Document
{
    QList<Story> stories;
    QString styles;      // content of Styles.xml's root
    QString colors;      // content of Graphic.xml's root
    QString fonts;       // content of Fonts.xml's root
    QString tags;        // content of Tags.xml's root
    QString backing;     // content of the backing story (XMLElements)
    QStringList links;   // one Image with a Link per entry, in the spread
    // Matched to links by position. A shorter list is fine: the images beyond its end get img0,
    // img1 and so on by their index. An empty string inside the list is used as it is.
    QStringList imageIds;  // their Self, when given
    // Goes into BaselineDivision; when empty, the preferences part has no GridPreference at all.
    QString baselineGrid;
};

inline QByteArray xmlPart(const QString& root, const QString& content)
{
    // Both values are filled in by one arg() call, which does not look for markers inside them.
    // Content holding "%20" or "%1" therefore passes through unchanged.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<idPkg:%1 xmlns:idPkg=\"http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging\" DOMVersion=\"18.0\">%2</idPkg:%1>")
        .arg(root, content)
        .toUtf8();
}

inline Entries entriesOf(const Document& d)
{
    Entries entries;
    // The list order becomes the archive order, so the mimetype is the first entry.
    entries << qMakePair(QStringLiteral("mimetype"), QByteArray("application/vnd.adobe.indesign-idml-package"));
    QString map = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Document xmlns:idPkg=\"http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging\" DOMVersion=\"18.0\" Self=\"d\">"
        "<idPkg:Graphic src=\"Resources/Graphic.xml\"/><idPkg:Fonts src=\"Resources/Fonts.xml\"/>"
        "<idPkg:Styles src=\"Resources/Styles.xml\"/><idPkg:Preferences src=\"Resources/Preferences.xml\"/>"
        "<idPkg:Tags src=\"XML/Tags.xml\"/><idPkg:Spread src=\"Spreads/Spread_1.xml\"/>"
        "<idPkg:BackingStory src=\"XML/BackingStory.xml\"/>");
    // The path built here must match the one used for the story parts at the end, or the map would
    // point at files that are not in the archive.
    for (const Story& story : d.stories)
        map += QStringLiteral("<idPkg:Story src=\"Stories/Story_%1.xml\"/>").arg(story.id);
    map += QStringLiteral("</Document>");
    entries << qMakePair(QStringLiteral("designmap.xml"), map.toUtf8());
    entries << qMakePair(QStringLiteral("Resources/Graphic.xml"), xmlPart(QStringLiteral("Graphic"), d.colors));
    entries << qMakePair(QStringLiteral("Resources/Fonts.xml"), xmlPart(QStringLiteral("Fonts"), d.fonts));
    entries << qMakePair(QStringLiteral("Resources/Styles.xml"), xmlPart(QStringLiteral("Styles"), d.styles));
    entries << qMakePair(QStringLiteral("Resources/Preferences.xml"),
                         xmlPart(QStringLiteral("Preferences"),
                                 d.baselineGrid.isEmpty() ? QString()
                                                          : QStringLiteral("<GridPreference BaselineDivision=\"%1\"/>").arg(d.baselineGrid)));
    entries << qMakePair(QStringLiteral("XML/Tags.xml"), xmlPart(QStringLiteral("Tags"), d.tags));
    entries << qMakePair(QStringLiteral("XML/BackingStory.xml"),
                         xmlPart(QStringLiteral("BackingStory"), QStringLiteral("<XmlStory Self=\"bs\">%1</XmlStory>").arg(d.backing)));
    QString spread = QStringLiteral("<Spread Self=\"sp1\">");
    // A story "u1" with two frames gives tf_u1_0 and tf_u1_1, both with ParentStory "u1".
    for (const Story& story : d.stories)
        for (int i = 0; i < story.frames; ++i)
            spread += QStringLiteral("<TextFrame Self=\"tf_%1_%2\" ParentStory=\"%1\"/>").arg(story.id).arg(i);
    for (int i = 0; i < d.links.size(); ++i) {
        const QString id = d.imageIds.value(i, QStringLiteral("img%1").arg(i));
        QString link = d.links.at(i);
        // The ampersand has to be replaced first; otherwise the ones brought in by &quot; and &lt;
        // would be escaped a second time.
        link.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"));
        // The index fills both %1 markers first, then id and link go in together. A
        // percent-encoded URI such as "a%20b" is thus never taken for a marker.
        spread += QStringLiteral("<Rectangle Self=\"r%1\"><Image Self=\"%2\"><Link Self=\"l%1\" LinkResourceURI=\"%3\"/></Image></Rectangle>")
                      .arg(i)
                      .arg(id, link);
    }
    spread += QStringLiteral("</Spread>");
    entries << qMakePair(QStringLiteral("Spreads/Spread_1.xml"), xmlPart(QStringLiteral("Spread"), spread));
    for (const Story& story : d.stories)
        entries << qMakePair(QStringLiteral("Stories/Story_%1.xml").arg(story.id),
                             xmlPart(QStringLiteral("Story"), QStringLiteral("<Story Self=\"%1\">%2</Story>").arg(story.id, story.body)));
    return entries;
}

inline bool writeDocument(const QString& path, const Document& d) { return writeZip(path, entriesOf(d)); }

// A story of one paragraph range with one character range.
inline QString range(const QString& content, const QString& characterAttributes = {}, const QString& properties = {})
{
    // Yields the character range alone, to be wrapped by paragraph(). The arguments are inserted
    // as raw XML, and the Properties element is left out when there are none.
    return QStringLiteral("<CharacterStyleRange %1>%2<Content>%3</Content></CharacterStyleRange>")
        .arg(characterAttributes, properties.isEmpty() ? QString() : QStringLiteral("<Properties>%1</Properties>").arg(properties), content);
}

inline QString paragraph(const QString& ranges, const QString& attributes = {})
{
    // Several range() results may be joined in the first argument to make a paragraph of mixed
    // formatting.
    return QStringLiteral("<ParagraphStyleRange %1>%2</ParagraphStyleRange>").arg(attributes, ranges);
}

} // namespace VTLIDMLTest

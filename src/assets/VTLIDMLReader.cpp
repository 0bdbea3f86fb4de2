/*
 * Reads an IDML package, a zip of XML parts, into plain lists of fonts, images, stories and
 * preferences. An open call checks the file and its size, wraps it in an archive object that
 * enforces the limits, and lets a document reader go through designmap.xml, the colours, fonts,
 * styles, preferences and tags, and last the spreads and stories, whose runs need the styles and
 * colours. Those last parts may be read on several threads, but their findings are taken on the
 * calling thread, which also calls the story handler. A refusal travels as an exception and ends
 * as a null result with a reason. The caller owns the returned file and frees it with
 * VTLcidml_FreeIDML.
 */
#include "assets/VTLIDMLReader.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"

#include <QHash>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <functional>
#include <mutex>

namespace {

const QString kIDMLReasonsTable = QStringLiteral("ErrorsLocalizable");

// QString::arg fills the lowest-numbered placeholder still in the text, so the arguments must be
// given in the order of %1, %2 and so on in the localized string.
QString idmlReason(const char* key, const QStringList& arguments = {})
{
    QString text = VTLLocalizedString(QString::fromLatin1(key), kIDMLReasonsTable);
    for (const QString& argument : arguments)
        text = text.arg(argument);
    return text;
}

// A refusal anywhere in the reading: carried up to the open call as its reason.
struct IDMLRefusal
{
    // Null when a part was abandoned because of the stop flag. Such a refusal is stored with its
    // part and not shown, since the taking of parts has ended by the time the flag is set.
    QString reason;
};

using IDMLValues = QHash<QString, QString>;

struct IDMLAttribute
{
    QString name;
    QString value;
};
using IDMLAttributes = std::vector<IDMLAttribute>;

// Gives a null string when the element has no such attribute, which readDesignMap uses to pass
// over elements that name no part. Names are compared without their namespace prefix, and the
// first match wins.
QString idmlAttribute(const IDMLAttributes& attributes, const QString& name)
{
    for (const IDMLAttribute& a : attributes)
        if (a.name == name)
            return a.value;
    return {};
}

// The events of one XML entry, read with libxml2's streaming reader: no document type, no entity
// expansion, nothing loaded from outside, bounded depth.
struct IDMLXMLEvents
{
    virtual ~IDMLXMLEvents() = default;
    // The list is one buffer refilled for the next element, so a handler copies what it wants to
    // keep. An empty element gives start and end at once, so depth can be counted from these two
    // calls alone.
    virtual void start(const QString& name, const IDMLAttributes& attributes) = 0;
    virtual void end(const QString& name) = 0;
    // The text of one element can come in several pieces, for instance when a CDATA section stands
    // in it, so handlers append instead of assigning.
    virtual void text(const QString& text) = 0;
};

// Keeps the first message, as later ones tend to follow from it. libxml2 ends its messages with a
// line break, hence the trimming.
void idmlXMLErrorSink(void* context, const xmlError* error)
{
    auto* message = static_cast<QString*>(context);
    if (message->isEmpty() && error && error->message)
        *message = QString::fromUtf8(error->message).trimmed();
}

// libxml2 wants its global state set up before several threads parse. The first caller does it
// while the others wait at the flag.
void idmlInitXML()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Pulls the nodes one at a time and hands elements and text to `events`. A handler's own refusal
// passes straight through to the caller. The handler may have seen half an entry before a refusal,
// so its findings count only when this returns normally.
void idmlReadXML(const QByteArray& bytes, const QString& entry, int maxDepth, IDMLXMLEvents& events)
{
    idmlInitXML();
    // No DTD loading, no entity substitution, no network; the defaults keep libxml2's own limits.
    const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    xmlTextReaderPtr reader = xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, options);
    if (!reader)
        throw IDMLRefusal{idmlReason("ErrorIDMLXMLReasonFmt", {entry, QStringLiteral("out of memory")})};
    // Declared before the guard below, so that it outlives the reader, which holds its address
    // until it is freed.
    QString message;
    xmlTextReaderSetStructuredErrorHandler(reader, reinterpret_cast<xmlStructuredErrorFunc>(idmlXMLErrorSink), &message);
    // Frees the reader on the way out, also when a handler or a check in the loop throws.
    struct Closer
    {
        xmlTextReaderPtr r;
        ~Closer() { xmlFreeTextReader(r); }
    } closer{reader};
    IDMLAttributes attributes;
    // Element and attribute names come from the reader's dictionary, one pointer per distinct
    // name: each is made a string once per entry instead of once per node.
    QHash<const xmlChar*, QString> names;
    const auto nameOf = [&names](const xmlChar* raw) -> const QString& {
        auto found = names.find(raw);
        if (found == names.end())
            found = names.insert(raw, QString::fromUtf8(reinterpret_cast<const char*>(raw)));
        return found.value();
    };
    int result;
    while ((result = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        // The root has depth 0, so with a limit of 100 a node 100 levels below the root passes and
        // one at 101 is refused.
        if (xmlTextReaderDepth(reader) > maxDepth)
            throw IDMLRefusal{idmlReason("ErrorIDMLDepthReasonFmt", {entry, QString::number(maxDepth)})};
        switch (type) {
        // Entities are not substituted, so the use of one declared by a document shows up as a
        // reference node and is refused like the declaration. The predefined ones, such as &amp;,
        // arrive as plain text.
        case XML_READER_TYPE_DOCUMENT_TYPE:
        case XML_READER_TYPE_ENTITY_REFERENCE:
        case XML_READER_TYPE_ENTITY:
            throw IDMLRefusal{idmlReason("ErrorIDMLDoctypeReasonFmt", {entry})};
        case XML_READER_TYPE_ELEMENT: {
            // Taken by value: the attribute names looked up below go into the same hash, and
            // copying a shared string costs little.
            const QString name = nameOf(xmlTextReaderConstLocalName(reader));
            // Asked before the move to the attributes. Standing on an attribute the reader answers
            // no, and the end event would be lost, as libxml2 gives no end node for an empty
            // element.
            const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
            attributes.clear();
            if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
                do {
                    attributes.push_back({nameOf(xmlTextReaderConstLocalName(reader)),
                                          QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)))});
                } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
                // Goes back from the last attribute to its element, where the next read continues.
                xmlTextReaderMoveToElement(reader);
            }
            events.start(name, attributes);
            if (empty)
                events.end(name);
            break;
        }
        case XML_READER_TYPE_END_ELEMENT:
            events.end(nameOf(xmlTextReaderConstLocalName(reader)));
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        // A Content element holding nothing but spaces is reported as whitespace, and those spaces
        // belong to the story. Elsewhere the handlers ignore or trim them.
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        case XML_READER_TYPE_WHITESPACE:
            events.text(QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader))));
            break;
        // Comments and processing instructions end up here and are dropped. Text on both sides of
        // one comes as two events.
        default:
            break;
        }
    }
    // 0 is the regular end of the entry and -1 a parse error, for which the first message is
    // reported, or "malformed" when libxml2 gave none.
    if (result != 0)
        throw IDMLRefusal{idmlReason("ErrorIDMLXMLReasonFmt", {entry, message.isEmpty() ? QStringLiteral("malformed") : message})};
}

// ---------------------------------------------------------------------------------------------
// The archive

class IDMLArchive
{
public:
    // Gives another handle on the same archive (nullptr when it cannot); libzip's handles are not
    // shared between threads, so each reading thread has its own.
    using Opener = std::function<zip_t*()>;

    // Owns the archive from here on, whatever the checks find.
    IDMLArchive(zip_t* archive, const VTLcidml_Limits& limits, Opener opener)
        : m_zip(archive), m_limits(limits), m_shared(std::make_shared<Shared>())
    {
        m_shared->opener = std::move(opener);
    }
    // zip_discard closes the archive without writing anything back. The handle is null when
    // another() could not open one.
    ~IDMLArchive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    IDMLArchive(const IDMLArchive&) = delete;
    IDMLArchive& operator=(const IDMLArchive&) = delete;

    // Fills the name index that read() and contains() use, so it must run before them, and before
    // a second handle exists, because the index has no lock. One bad name refuses the whole
    // package, even for an entry nobody would read. Of two entries with the same name the later
    // one is indexed.
    void checkEntries()
    {
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        if (count < 0 || count > m_limits.maxEntries)
            throw IDMLRefusal{idmlReason("ErrorIDMLTooManyEntriesReasonFmt", {QString::number(m_limits.maxEntries)})};
        for (zip_int64_t i = 0; i < count; ++i) {
            // The raw bytes, so that libzip does not convert the name from another encoding.
            // read() asks for the name in the same way, which lets the two be compared. A missing
            // name becomes an empty one and is refused below.
            const char* raw = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            const QString name = raw ? QString::fromUtf8(raw) : QString();
            if (!isSafeName(name))
                throw IDMLRefusal{idmlReason("ErrorIDMLUnsafeEntryNameReasonFmt", {name})};
            m_shared->index.insert(name, i);
        }
    }

    // Another handle on the checked archive, for another thread; the entries' total counts across
    // all handles. A handle that cannot be opened, or whose entries differ, refuses every read.
    std::unique_ptr<IDMLArchive> another() const
    {
        // Opens the handle on the calling thread. The result is an object even when the opening
        // failed, so that the failure surfaces as the refusal of a part, at that part's place in
        // the document.
        zip_t* zip = m_shared->opener ? m_shared->opener() : nullptr;
        std::unique_ptr<IDMLArchive> archive(new IDMLArchive(zip, m_limits, m_shared));
        // Another number of entries means that the shared index no longer fits this handle. With
        // an equal number, read() still compares the name at the index.
        if (!zip || zip_get_num_entries(zip, 0) != zip_get_num_entries(m_zip, 0))
            archive->m_broken = true;
        return archive;
    }

    // Accepts relative names with forward slashes. "Stories/Story_u1.xml" passes, while "/a",
    // "a\b", "C:a" and "a/../b" do not. "a..b" passes too, because two dots are refused only as a
    // whole component.
    static bool isSafeName(const QString& name)
    {
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))
            || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
            return false;
        for (const QStringRef& part : name.splitRef(QLatin1Char('/')))
            if (part == QLatin1String(".."))
                return false;
        return true;
    }

    bool contains(const QString& name) const { return m_shared->index.contains(name); }

    // The entry's bytes, inflated in memory within the limits, into `bytes` (whose room is reused).
    void read(const QString& name, QByteArray& bytes)
    {
        if (!isSafeName(name))
            throw IDMLRefusal{idmlReason("ErrorIDMLUnsafeEntryNameReasonFmt", {name})};
        const auto found = m_shared->index.constFind(name);
        if (found == m_shared->index.constEnd())
            throw IDMLRefusal{idmlReason("ErrorIDMLMissingPartReasonFmt", {name})};
        const zip_uint64_t index = zip_uint64_t(found.value());
        // The index was found with the first handle, so the name there is compared again on this
        // one. A broken handle gets a null name without its archive, which may be null, being
        // touched.
        const char* raw = m_broken ? nullptr : zip_get_name(m_zip, index, ZIP_FL_ENC_RAW);
        if (!raw || QString::fromUtf8(raw) != name)
            throw IDMLRefusal{idmlReason("ErrorIDMLEntryDamagedReasonFmt", {name, QStringLiteral("changed while read")})};
        zip_stat_t stat;
        zip_stat_init(&stat);
        // An entry without a stated size is refused, because the limits and the buffer below rest
        // on that size.
        if (zip_stat_index(m_zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            throw IDMLRefusal{idmlReason("ErrorIDMLEntryDamagedReasonFmt", {name, QString::fromUtf8(zip_strerror(m_zip))})};
        const quint64 size = stat.size;
        const quint64 compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        // Up to 1 MiB any ratio is accepted. Above it an unknown compressed size is refused, and
        // with a ratio limit of 200 an entry of 3 MiB packed into 10 KiB (307 to 1) is too. The
        // size is checked first, which keeps the later sums and the int conversion in range.
        // fetch_add returns the total before this entry, so the size is added again for the
        // comparison; an entry read twice counts twice.
        if (size > quint64(m_limits.maxEntryBytes) || (size > 1024 * 1024 && (compressed == 0 || size / compressed > quint64(m_limits.maxRatio)))
            || m_shared->total.fetch_add(qint64(size)) + qint64(size) > m_limits.maxTotalBytes)
            throw IDMLRefusal{idmlReason("ErrorIDMLEntryTooLargeReasonFmt", {name})};
        zip_file_t* file = zip_fopen_index(m_zip, index, 0);
        if (!file)
            throw IDMLRefusal{idmlReason("ErrorIDMLEntryDamagedReasonFmt", {name, QString::fromUtf8(zip_strerror(m_zip))})};
        bytes.resize(int(size) + 1);
        // One byte more than the header says: an entry whose data inflates past its stated size is
        // refused, never read on.
        qint64 done = 0;
        while (done < bytes.size()) {
            const zip_int64_t got = zip_fread(file, bytes.data() + done, zip_uint64_t(bytes.size() - done));
            if (got < 0) {
                // Copied before the close, because the error text belongs to the file handle.
                const QString error = QString::fromUtf8(zip_file_strerror(file));
                zip_fclose(file);
                throw IDMLRefusal{idmlReason("ErrorIDMLEntryDamagedReasonFmt", {name, error})};
            }
            // zip_fread may give fewer bytes than asked for, so the loop goes on until the buffer
            // is full or 0 reports the end.
            if (got == 0)
                break;
            done += got;
        }
        zip_fclose(file);
        // Too few bytes are refused as well as too many. For a stated size of 100 the buffer has
        // room for 101, and only a reading of exactly 100 passes.
        if (done != qint64(size))
            throw IDMLRefusal{idmlReason("ErrorIDMLEntryTooLargeReasonFmt", {name})};
        bytes.resize(int(size));
    }

    // For the parts that are read once on the calling thread. The reading of spreads and stories
    // uses the other form, to keep one buffer per thread.
    QByteArray read(const QString& name)
    {
        QByteArray bytes;
        read(name, bytes);
        return bytes;
    }

private:
    // What the handles on one archive have in common, kept alive until the last of them goes. The
    // opener and the index are settled before threads start, so they are read without a lock; the
    // total changes while threads run and is atomic.
    struct Shared
    {
        Opener opener;
        QHash<QString, zip_int64_t> index;  // written before any other handle exists
        std::atomic<qint64> total{0};
    };
    IDMLArchive(zip_t* archive, const VTLcidml_Limits& limits, std::shared_ptr<Shared> shared)
        : m_zip(archive), m_limits(limits), m_shared(std::move(shared))
    {
    }

    zip_t* m_zip;
    VTLcidml_Limits m_limits;
    std::shared_ptr<Shared> m_shared;
    bool m_broken = false;
};

// ---------------------------------------------------------------------------------------------
// Values of styles

int idmlJustification(const QString& value)
{
    // An unknown or missing name gives kVTLcidml_IntNone, the mark for "not set" that flattening
    // later fills from a base style.
    static const QHash<QString, int> values{{QStringLiteral("LeftAlign"), 1},      {QStringLiteral("CenterAlign"), 2},
                                            {QStringLiteral("RightAlign"), 3},     {QStringLiteral("LeftJustified"), 4},
                                            {QStringLiteral("RightJustified"), 5}, {QStringLiteral("CenterJustified"), 6},
                                            {QStringLiteral("FullyJustified"), 7}};
    return values.value(value, kVTLcidml_IntNone);
}

int idmlCapitalization(const QString& value)
{
    static const QHash<QString, int> values{{QStringLiteral("Normal"), 1},
                                            {QStringLiteral("SmallCaps"), 2},
                                            {QStringLiteral("AllCaps"), 3},
                                            {QStringLiteral("CapToSmallCap"), 4}};
    return values.value(value, kVTLcidml_IntNone);
}

double idmlDouble(const QString& value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok && std::isfinite(d) ? d : kVTLcidml_DoubleNone;
}

// Three states: -1 means not stated, which flattening fills from a base, unlike a stated false.
int idmlBool(const QString& value)
{
    if (value == QLatin1String("true"))
        return 1;
    if (value == QLatin1String("false"))
        return 0;
    return -1;
}

// The fields stay as written until resolvedStyle, because the character style they name may stand
// later in the same entry.
struct IDMLRawNested
{
    QString characterStyle;
    QString delimiter;
    QString repetition;
    QString inclusive;
};

struct IDMLRawStyle
{
    IDMLValues values;
    std::vector<IDMLRawNested> nested;
    // Tells a list that is present but empty, which clears the one inherited from the base style,
    // from no list at all, which keeps the inherited one.
    bool hasNested = false;
};

// A style with the values of its based-on chain merged in, so that looking it up later follows no
// further base.
struct IDMLResolvedStyle
{
    IDMLValues values;
    std::vector<VTLcidml_NestedStyle> nested;
};

} // namespace

// What one open call found. A story's place in textAssets is the index given to the story handler.
// The getters return references into this object, so they end with VTLcidml_FreeIDML.
struct VTLcidml_File
{
    std::vector<VTLcidml_Font> fonts;
    std::vector<VTLcidml_Image> images;
    std::vector<VTLcidml_TextAsset> textAssets;
    VTLcidml_Preferences preferences;
};

namespace {

class IDMLDocumentReader
{
public:
    // Keeps references to the archive, the result and the handler, so these must outlive the
    // reader. One reader serves one document: its totals and its stop flag are not reset.
    IDMLDocumentReader(IDMLArchive& archive, const VTLcidml_Limits& limits, VTLcidml_File& file,
                       const VTLcidml_StoryReadHandler& storyRead)
        : m_archive(archive), m_limits(limits), m_file(file), m_storyRead(storyRead)
    {
    }

    void read();

private:
    // designmap.xml: the parts in order.
    struct Parts
    {
        QString graphic, fonts, styles, preferences, tags, backingStory;
        QStringList spreads, stories;
    };
    Parts readDesignMap();
    void readColors(const QString& entry);
    void readFonts(const QString& entry);
    void readStyles(const QString& entry);
    void readPreferences(const QString& entry);
    void readTags(const QString& entry);
    // What one spread or story gives, read on any thread and taken in the document's order.
    struct Structure
    {
        bool isStory = false;
        VTLcidml_TextAsset story;
        std::vector<QString> frames;                       // each text frame's story
        std::vector<std::pair<QString, QString>> tagged;   // content identifier, tag
        std::vector<std::pair<QString, QStringList>> links;  // link, its graphic's and frame's identifiers
        qint64 text = 0;
        qint64 runs = 0;
        // A refusal is stored here and not thrown where it is found, because that may be a worker
        // thread. takeStructure throws it when the part's turn comes.
        std::optional<IDMLRefusal> refusal;
        bool outOfMemory = false;
    };
    // What the threads reading structures share: the totals of the parts taken so far (a bound
    // while reading; the document's totals are counted again in order) and a stop.
    struct StructureTotals
    {
        std::atomic<qint64> text{0};
        std::atomic<qint64> runs{0};
        std::atomic<qint64> links{0};
        std::atomic<bool> stop{false};
    };
    using RunStyles = QHash<QString, std::shared_ptr<const VTLcidml_Style>>;  // a range's styles and values -> its style
    void readStructures(const QStringList& entries, int stories);
    void readStructure(IDMLArchive& archive, const QString& entry, QByteArray& buffer, RunStyles& runStyles, Structure& out) const;
    void takeStructure(Structure& structure);

    std::shared_ptr<const IDMLResolvedStyle> resolvedStyle(const QString& name, int depth = 0);
    // The same once every style is resolved (any thread may ask).
    std::shared_ptr<const IDMLResolvedStyle> foundStyle(const QString& name) const
    {
        // A name that belongs to no known style gives null as well, so a reference to a missing
        // style counts as no style.
        return name.isEmpty() ? nullptr : m_resolved.value(name);
    }
    VTLcidml_Style styleFromValues(const IDMLValues& values) const;
    std::optional<VTLcidml_Tag> tagForContent(const QString& identifier) const;

    IDMLArchive& m_archive;
    VTLcidml_Limits m_limits;
    VTLcidml_File& m_file;
    const VTLcidml_StoryReadHandler& m_storyRead;
    QHash<QString, VTLcidml_Color> m_colors;
    QHash<QString, IDMLRawStyle> m_rawStyles;
    QHash<QString, std::shared_ptr<const IDMLResolvedStyle>> m_resolved;
    QHash<QString, VTLcidml_Tag> m_tags;       // by "XMLTag/..." self
    QHash<QString, QString> m_taggedContent;   // content identifier -> "XMLTag/..."
    QHash<QString, int> m_frameCounts;         // story identifier -> text frames
    // Mutable because the const readStructure adds to it from several threads. Its members are
    // atomic; the maps above are only read while threads run.
    mutable StructureTotals m_shared;
    std::vector<std::pair<QStringList, int>> m_imageOwners;  // per image: its graphic's and frame's identifiers
    qint64 m_totalText = 0;
    qint64 m_totalRuns = 0;
};

void idmlCheckPartName(const QString& name)
{
    if (!IDMLArchive::isSafeName(name))
        throw IDMLRefusal{idmlReason("ErrorIDMLUnsafeEntryNameReasonFmt", {name})};
}

IDMLDocumentReader::Parts IDMLDocumentReader::readDesignMap()
{
    // A zip without this entry may be a sound archive, but it is no IDML package, and the reason
    // says so instead of naming a missing part.
    if (!m_archive.contains(QStringLiteral("designmap.xml")))
        throw IDMLRefusal{idmlReason("ErrorIDMLNotIDMLReason")};
    struct Events : IDMLXMLEvents
    {
        Parts parts;
        int limit = 0;
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            // An element with a src attribute names a part, and its path is checked even when its
            // kind is not used. Names come without their prefix, so idPkg:Spread matches "Spread",
            // while idPkg:MasterSpread matches nothing here and its part is not read. Of the
            // single parts the last one named wins.
            const QString src = idmlAttribute(attributes, QStringLiteral("src"));
            if (src.isNull())
                return;
            idmlCheckPartName(src);
            if (name == QLatin1String("Graphic"))
                parts.graphic = src;
            else if (name == QLatin1String("Fonts"))
                parts.fonts = src;
            else if (name == QLatin1String("Styles"))
                parts.styles = src;
            else if (name == QLatin1String("Preferences"))
                parts.preferences = src;
            else if (name == QLatin1String("Tags"))
                parts.tags = src;
            else if (name == QLatin1String("BackingStory"))
                parts.backingStory = src;
            else if (name == QLatin1String("Spread"))
                parts.spreads << src;
            else if (name == QLatin1String("Story"))
                parts.stories << src;
            // Spreads and stories share one limit. With a limit of 3, two spreads and one story
            // pass and a fourth part is refused.
            if (parts.spreads.size() + parts.stories.size() > limit)
                throw IDMLRefusal{idmlReason("ErrorIDMLTooManyPartsReasonFmt", {QString::number(limit)})};
        }
        void end(const QString&) override {}
        void text(const QString&) override {}
    } events;
    events.limit = m_limits.maxStories;
    idmlReadXML(m_archive.read(QStringLiteral("designmap.xml")), QStringLiteral("designmap.xml"), m_limits.maxDepth, events);
    return events.parts;
}

void IDMLDocumentReader::readColors(const QString& entry)
{
    struct Events : IDMLXMLEvents
    {
        QHash<QString, VTLcidml_Color>* colors;
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            if (name != QLatin1String("Color"))
                return;
            VTLcidml_Color color;
            const QString space = idmlAttribute(attributes, QStringLiteral("Space"));
            // Any space other than CMYK and LAB, a missing one included, counts as RGB.
            color.model = space == QLatin1String("CMYK") ? kVTLcidml_ColorModelCMYK
                          : space == QLatin1String("LAB") ? kVTLcidml_ColorModelLAB
                                                          : kVTLcidml_ColorModelRGB;
            const QStringList values = idmlAttribute(attributes, QStringLiteral("ColorValue")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (int i = 0; i < 4 && i < values.size(); ++i) {
                const double v = idmlDouble(values.at(i));
                // Clamped before rounding, so that a huge number cannot overflow the integer. "0
                // 99.6 -20 0" gives 0, 100, -20, 0: negative values stay, as LAB needs them. An
                // unreadable component becomes 0, and components beyond the fourth are ignored.
                color.components[i] = v == kVTLcidml_DoubleNone ? 0 : int(std::lround(qBound(-1000.0, v, 1000.0)));
            }
            // Keyed by Self, the identifier that a style's FillColor refers to.
            colors->insert(idmlAttribute(attributes, QStringLiteral("Self")), color);
        }
        void end(const QString&) override {}
        void text(const QString&) override {}
    } events;
    events.colors = &m_colors;
    idmlReadXML(m_archive.read(entry), entry, m_limits.maxDepth, events);
}

void IDMLDocumentReader::readFonts(const QString& entry)
{
    struct Events : IDMLXMLEvents
    {
        std::vector<VTLcidml_Font>* fonts;
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            // Names are kept in the entry's order, repeats included. A font without a name is
            // passed over.
            if (name == QLatin1String("Font"))
                if (const QString font = idmlAttribute(attributes, QStringLiteral("Name")); !font.isEmpty())
                    fonts->push_back({font});
        }
        void end(const QString&) override {}
        void text(const QString&) override {}
    } events;
    events.fonts = &m_file.fonts;
    idmlReadXML(m_archive.read(entry), entry, m_limits.maxDepth, events);
}

// Reads a style's or a range's values: its attributes and the values of its Properties element
// (AppliedFont, Leading, BasedOn, AllNestedStyles). Open from the style's or range's start until
// its first child that is not Properties.
struct IDMLValueCollector
{
    IDMLValues* values = nullptr;
    std::vector<IDMLRawNested>* nested = nullptr;
    bool* hasNested = nullptr;
    bool open = false;
    int depth = 0;  // inside Properties: 1 for Properties itself
    QString property;
    QString propertyText;
    bool inNestedList = false;

    // Starts over for a new style or range. The targets must stay in place while the collector is
    // open. Attributes go in first, so an element of the same name inside Properties replaces the
    // attribute's value.
    void begin(IDMLValues* v, std::vector<IDMLRawNested>* n, bool* has, const IDMLAttributes& attributes)
    {
        *this = {};
        values = v;
        nested = n;
        hasNested = has;
        open = true;
        for (const IDMLAttribute& a : attributes)
            values->insert(a.name, a.value);
    }
    void close() { *this = {}; }
    // True when the element belongs to the properties being read.
    bool start(const QString& name)
    {
        // Depth 1 is Properties and 2 one of its properties, such as Leading. Inside
        // AllNestedStyles 3 is a ListItem and 4 one of that item's fields, such as Delimiter.
        if (depth == 0) {
            // Any other child closes the collector, so that the Properties of an item deeper
            // inside, a frame's for instance, are not taken for the range's own.
            if (!open || name != QLatin1String("Properties")) {
                open = false;
                return false;
            }
            depth = 1;
            return true;
        }
        ++depth;
        if (depth == 2) {
            property = name;
            propertyText.clear();
            // Ranges pass no list, so for them this element is treated like any other property.
            if (name == QLatin1String("AllNestedStyles") && nested) {
                inNestedList = true;
                nested->clear();
                *hasNested = true;
            }
        } else if (inNestedList && depth == 3 && name == QLatin1String("ListItem")) {
            nested->push_back({});
        } else if (inNestedList && depth == 4) {
            property = name;
            propertyText.clear();
        }
        return true;
    }
    // True while inside Properties, the end of Properties itself included, so that callers skip
    // the same elements at their end that they skipped at their start.
    bool end()
    {
        if (depth == 0)
            return false;
        const int was = depth--;
        // A property is complete: <Leading>14.4</Leading> is stored as "Leading" with "14.4". The
        // end of the nested list only leaves list mode, because its items were stored field by
        // field below.
        if (was == 2) {
            if (inNestedList)
                inNestedList = false;
            else
                values->insert(property, propertyText.trimmed());
        } else if (inNestedList && was == 4 && !nested->empty()) {
            IDMLRawNested& item = nested->back();
            const QString text = propertyText.trimmed();
            if (property == QLatin1String("AppliedCharacterStyle"))
                item.characterStyle = text;
            else if (property == QLatin1String("Delimiter"))
                item.delimiter = text;
            else if (property == QLatin1String("Repetition"))
                item.repetition = text;
            else if (property == QLatin1String("Inclusive"))
                item.inclusive = text;
        }
        return true;
    }
    bool text(const QString& t)
    {
        if (depth == 0)
            return false;
        // The size is tested before appending, so one piece may reach past 4096 characters; later
        // pieces are dropped. The text still counts as consumed, which keeps it out of the story.
        if (propertyText.size() < 4096)
            propertyText += t;
        return true;
    }
};

void IDMLDocumentReader::readStyles(const QString& entry)
{
    struct Events : IDMLXMLEvents
    {
        QHash<QString, IDMLRawStyle>* styles;
        IDMLRawStyle current;
        QString self;
        IDMLValueCollector collector;
        bool inStyle = false;
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            // Inside a style the children go to the collector whatever it answers, since nothing
            // outside Properties is wanted from them.
            if (inStyle) {
                collector.start(name);
                return;
            }
            if (name != QLatin1String("ParagraphStyle") && name != QLatin1String("CharacterStyle"))
                return;
            inStyle = true;
            current = {};
            self = idmlAttribute(attributes, QStringLiteral("Self"));
            collector.begin(&current.values, &current.nested, &current.hasNested, attributes);
        }
        void end(const QString& name) override
        {
            // The collector takes the ends that belong to Properties. Other children are passed
            // over by name below, so only the style's own end tag finishes it.
            if (!inStyle || collector.end())
                return;
            if (name != QLatin1String("ParagraphStyle") && name != QLatin1String("CharacterStyle"))
                return;
            inStyle = false;
            // The collector points into `current`, which is reset for the next style.
            collector.close();
            // Stored under Self, the name that BasedOn and the applied-style attributes use. A
            // second style with the same Self replaces the first.
            styles->insert(self, current);
        }
        void text(const QString& t) override
        {
            if (inStyle)
                collector.text(t);
        }
    } events;
    events.styles = &m_rawStyles;
    idmlReadXML(m_archive.read(entry), entry, m_limits.maxDepth, events);
}

void IDMLDocumentReader::readPreferences(const QString& entry)
{
    struct Events : IDMLXMLEvents
    {
        VTLcidml_Preferences* preferences;
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            // A missing or unreadable BaselineDivision gives kVTLcidml_DoubleNone. This part is
            // read before the stories, because the story handler is given the preferences with
            // each of them.
            if (name == QLatin1String("GridPreference"))
                preferences->baselineGridSpacing = idmlDouble(idmlAttribute(attributes, QStringLiteral("BaselineDivision")));
        }
        void end(const QString&) override {}
        void text(const QString&) override {}
    } events;
    events.preferences = &m_file.preferences;
    idmlReadXML(m_archive.read(entry), entry, m_limits.maxDepth, events);
}

void IDMLDocumentReader::readTags(const QString& entry)
{
    struct Events : IDMLXMLEvents
    {
        QHash<QString, VTLcidml_Tag>* tags;
        QString self;
        VTLcidml_Tag tag;
        bool inTag = false, inColor = false;
        QString colorType, collected;
        QStringList items;
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            if (name == QLatin1String("XMLTag")) {
                inTag = true;
                self = idmlAttribute(attributes, QStringLiteral("Self"));
                tag = {};
                tag.name = idmlAttribute(attributes, QStringLiteral("Name"));
            } else if (inTag && name == QLatin1String("TagColor")) {
                // The colour comes either as a list of three numbers, each in its own ListItem, or
                // as a single name in the element's text. The type attribute tells which, so it is
                // kept until the end tag.
                inColor = true;
                colorType = idmlAttribute(attributes, QStringLiteral("type"));
                items.clear();
                collected.clear();
            } else if (inColor) {
                // Each child starts with empty text, so the white space between two items is not
                // joined to the next number.
                collected.clear();
            }
        }
        void end(const QString& name) override
        {
            if (inColor && name == QLatin1String("ListItem")) {
                items << collected.trimmed();
            } else if (inColor && name == QLatin1String("TagColor")) {
                inColor = false;
                if (colorType == QLatin1String("list") && items.size() == 3) {
                    tag.colorKind = 2;
                    for (int i = 0; i < 3; ++i) {
                        const double v = idmlDouble(items.at(i));
                        // The numbers run from 0 to 255 and are brought to 0 to 1: 51 becomes 0.2,
                        // and 300 is cut to 1. An unreadable one stays kVTLcidml_DoubleNone, so
                        // that whoever uses the record can tell it from black.
                        tag.components[i] = v == kVTLcidml_DoubleNone ? v : qBound(0.0, v / 255.0, 1.0);
                    }
                } else if (!collected.trimmed().isEmpty()) {
                    tag.colorKind = 1;
                    tag.colorName = collected.trimmed();
                }
            } else if (name == QLatin1String("XMLTag") && inTag) {
                inTag = false;
                // A tag without a usable colour is stored too; its name is still of use.
                tags->insert(self, tag);
            }
        }
        void text(const QString& t) override
        {
            if (inColor && collected.size() < 256)
                collected += t;
        }
    } events;
    events.tags = &m_tags;
    idmlReadXML(m_archive.read(entry), entry, m_limits.maxDepth, events);
}

// Merges a style over its base and remembers the result. The base is resolved first, then the
// style's own values replace what it gave: with 12 points and centring in the base and 14 points
// in the style, the result is 14 points, centred. It writes m_resolved, so it must have run for
// all styles before the threads start.
std::shared_ptr<const IDMLResolvedStyle> IDMLDocumentReader::resolvedStyle(const QString& name, int depth)
{
    if (name.isEmpty())
        return nullptr;
    if (const auto found = m_resolved.constFind(name); found != m_resolved.constEnd())
        return found.value();
    const auto raw = m_rawStyles.constFind(name);
    // A chain of based-on styles longer than this, or a loop, ends there.
    if (raw == m_rawStyles.constEnd() || depth > 32)
        return nullptr;
    auto resolved = std::make_shared<IDMLResolvedStyle>();
    const QString base = raw->values.value(QStringLiteral("BasedOn"));
    if (!base.isEmpty() && base != name)
        if (const auto parent = resolvedStyle(base, depth + 1)) {
            resolved->values = parent->values;
            resolved->nested = parent->nested;
        }
    for (auto it = raw->values.constBegin(); it != raw->values.constEnd(); ++it)
        resolved->values.insert(it.key(), it.value());
    if (raw->hasNested) {
        // A style's own list replaces the inherited one as a whole; items are not merged one by
        // one.
        resolved->nested.clear();
        for (const IDMLRawNested& item : raw->nested) {
            // Every range of the style copies the list: the rest of a longer one is never applied.
            if (resolved->nested.size() == size_t(kVTLIDMLMaxNestedStyles))
                break;
            VTLcidml_NestedStyle nested;
            // An unknown character style gives an empty record instead of dropping the item, which
            // so keeps its place in the list with its delimiter and repetition.
            if (const auto style = resolvedStyle(item.characterStyle, depth + 1))
                nested.style = std::make_shared<const VTLcidml_Style>(styleFromValues(style->values));
            else
                nested.style = std::make_shared<const VTLcidml_Style>();
            nested.delimiter = item.delimiter;
            bool ok = false;
            const int repetition = item.repetition.toInt(&ok);
            nested.repetition = ok ? repetition : kVTLcidml_IntNone;
            // A missing value counts as not inclusive, unlike the repetition, which keeps a mark
            // for "not set".
            nested.inclusive = item.inclusive == QLatin1String("true") ? 1 : 0;
            resolved->nested.push_back(nested);
        }
    }
    // In a loop of based-on styles a name is resolved at several depths. The outermost call
    // inserts last, so its result is the one that stays.
    m_resolved.insert(name, resolved);
    return resolved;
}

// Turns merged values into a style record. What the values do not mention keeps the record's mark
// for "not set". It reads nothing but its argument and the finished colour map, so the threads can
// call it at the same time.
VTLcidml_Style IDMLDocumentReader::styleFromValues(const IDMLValues& values) const
{
    VTLcidml_Style style;
    // Self comes in with a style's other attributes. In the merged values of a run, the source
    // merged last that has one decides the name.
    style.name = values.value(QStringLiteral("Self"));
    style.fontFamily = values.value(QStringLiteral("AppliedFont"));
    // Once a face name is given, bold and italic are stated as 0 or 1 and no longer open. The test
    // looks for parts of the name: "Bold Italic" gives 1 and 1, "Semibold" gives 1 and 0,
    // "Regular" gives 0 and 0.
    if (values.contains(QStringLiteral("FontStyle"))) {
        style.fontStyleName = values.value(QStringLiteral("FontStyle"));
        const QString face = style.fontStyleName.toLower();
        style.bold = face.contains(QLatin1String("bold")) || face.contains(QLatin1String("black")) ? 1 : 0;
        style.italic = face.contains(QLatin1String("italic")) || face.contains(QLatin1String("oblique")) ? 1 : 0;
    }
    if (values.contains(QStringLiteral("Underline")))
        style.underline = idmlBool(values.value(QStringLiteral("Underline")));
    style.pointSize = idmlDouble(values.value(QStringLiteral("PointSize")));
    style.horizontalScale = idmlDouble(values.value(QStringLiteral("HorizontalScale")));
    style.spaceBefore = idmlDouble(values.value(QStringLiteral("SpaceBefore")));
    style.spaceAfter = idmlDouble(values.value(QStringLiteral("SpaceAfter")));
    style.justification = idmlJustification(values.value(QStringLiteral("Justification")));
    style.capitalization = idmlCapitalization(values.value(QStringLiteral("Capitalization")));
    const QString grid = values.value(QStringLiteral("GridAlignment"));
    // 1 stands for no alignment to the baseline grid, 2 for any kind of alignment. Without the
    // attribute the mode stays unset.
    if (!grid.isEmpty())
        style.leadingMode = grid == QLatin1String("None") ? 1 : 2;
    const QString fill = values.value(QStringLiteral("FillColor"));
    // FillColor names a colour by its Self. A reference to something that is no Color element, a
    // gradient for example, leaves the colour unset.
    if (const auto color = m_colors.constFind(fill); color != m_colors.constEnd()) {
        VTLcidml_Color c = color.value();
        const double tint = idmlDouble(values.value(QStringLiteral("FillTint")));
        // A negative or unreadable tint counts as not set, and others are held between 0 and 100,
        // so 150 becomes 100.
        c.tint = tint == kVTLcidml_DoubleNone || tint < 0 ? kVTLcidml_DoubleNone : qBound(0.0, tint, 100.0);
        style.color = c;
    }
    const QString leading = values.value(QStringLiteral("Leading"));
    if (!leading.isEmpty()) {
        VTLcidml_Leading l;
        if (leading == QLatin1String("Auto")) {
            l.kind = 1;
            const double percent = idmlDouble(values.value(QStringLiteral("AutoLeading")));
            // Automatic leading is a percentage of the type size. Without a readable AutoLeading
            // it is 120, which is 12 points for 10-point text.
            l.percent = percent == kVTLcidml_DoubleNone ? 120.0 : percent;
        } else {
            l.kind = 2;
            l.points = idmlDouble(leading);
        }
        style.leading = l;
    }
    return style;
}

// Follows content to tag identifier to tag. Content without an entry has no tag. For a tag that
// the Tags part does not define, a record with the name alone is made, cut after the first slash:
// "XMLTag/Photo" gives "Photo".
std::optional<VTLcidml_Tag> IDMLDocumentReader::tagForContent(const QString& identifier) const
{
    const auto tagged = m_taggedContent.constFind(identifier);
    if (tagged == m_taggedContent.constEnd())
        return std::nullopt;
    if (const auto tag = m_tags.constFind(tagged.value()); tag != m_tags.constEnd())
        return tag.value();
    VTLcidml_Tag tag;
    tag.name = tagged.value().section(QLatin1Char('/'), 1);
    return tag;
}

// Spreads, the backing story and the stories: frames, links, XML elements, and for stories their
// text with its style ranges and paragraph breaks.
void IDMLDocumentReader::readStructure(IDMLArchive& archive, const QString& entry, QByteArray& buffer, RunStyles& runStyles,
                                       Structure& out) const
{
    // A paragraph or character range that is still open. `start` is the length of the story's text
    // when it opened, so the range covers the text from there to the length at its end.
    struct Range
    {
        QString style;
        IDMLValues values;
        int start = 0;
    };
    // Follows one part with stacks: a range is pushed at its start and popped at its end, and
    // Content text is appended in between. For parts other than stories it gathers just frames,
    // links and tagged content.
    struct Events : IDMLXMLEvents
    {
        const IDMLDocumentReader* reader;
        Structure* out;
        RunStyles* runStyles;
        bool isStory = false;
        VTLcidml_TextAsset story;
        bool inStory = false;
        // Stacks, because ranges can stand inside others, in a table cell for instance, and the
        // outer range must be in force again when the inner one ends.
        std::vector<Range> paragraphs, characters;
        IDMLValueCollector collector;  // the innermost range's properties
        int contentDepth = 0;
        int skipDepth = 0;  // inside notes and other text that is not the story's
        QStringList graphics;  // identifiers of the enclosing frames and graphics
        // The element depth of each entry in `graphics`, by which end() knows which element
        // closes. This list has the innermost last, `graphics` has it first.
        std::vector<int> graphicDepths;
        int depth = 0;
        // Where the current paragraph's nested styles begin in the text, or -1 when it has none.
        int nestedStart = -1;
        std::vector<VTLcidml_NestedStyle> nested;
        int ranges = 0;
        int storyDepth = 0;
        std::shared_ptr<const VTLcidml_Style> carrier;

        // Nested styles begin anew with each paragraph, so this runs at the start of a paragraph
        // range and after each Br, after closeNested has finished the paragraph before.
        void startNested()
        {
            nested.clear();
            nestedStart = -1;
            if (paragraphs.empty())
                return;
            if (const auto style = reader->foundStyle(paragraphs.back().style); style && !style->nested.empty()) {
                nested = style->nested;
                nestedStart = int(story.text.size());
            }
        }
        void closeNested()
        {
            if (nestedStart < 0 || nested.empty())
                return;
            // A run without values of its own that carries the paragraph's nested styles.
            if (int(story.text.size()) > nestedStart) {
                // An empty paragraph does not get here. For a paragraph from 10 to 25 one run from
                // 10 to 25 is added, which overlaps the character runs inside it.
                countRange();
                if (!carrier || carrier->nestedStyles.size() != nested.size()) {
                    auto made = std::make_shared<VTLcidml_Style>();
                    made->nestedStyles = nested;
                    carrier = made;
                }
                addRun(nestedStart, int(story.text.size()), carrier);
            }
            nestedStart = -1;
        }
        // Every range and nested-style carrier counts, empty ones too: they cost reading time.
        void countRange()
        {
            // The shared number holds the parts already finished, so this part's own count is
            // added to it. Parts being read at the same moment do not see each other;
            // takeStructure counts again when it takes them.
            if (++ranges > reader->m_limits.maxStoryRuns || reader->m_shared.runs.load(std::memory_order_relaxed) + ranges > reader->m_limits.maxTotalRuns)
                throw IDMLRefusal{idmlReason("ErrorIDMLTooManyRunsReasonFmt", {QString::number(std::min<qint64>(
                                                                                   reader->m_limits.maxStoryRuns, reader->m_limits.maxTotalRuns))})};
        }
        // Runs are added when they close, not when they open, so the list is not sorted by start.
        void addRun(int start, int end, std::shared_ptr<const VTLcidml_Style> style) { story.styles.push_back({start, end, std::move(style)}); }
        void start(const QString& name, const IDMLAttributes& attributes) override
        {
            // Counted before any early return, as end() does too, so that the two stay in step for
            // elements that are skipped.
            ++depth;
            // Another thread found a refusal earlier in the document: this part is not needed.
            if (reader->m_shared.stop.load(std::memory_order_relaxed))
                throw IDMLRefusal{};
            // Asked first: elements inside a range's Properties are values and must not be
            // mistaken for story content.
            if (collector.start(name))
                return;
            if (skipDepth > 0) {
                // Counts the elements open inside the note. The note itself set 1 and a child
                // makes it 2, so the count is back at 0 exactly at the note's own end tag.
                ++skipDepth;
                return;
            }
            // One entry per frame, so a story running through three frames counts three.
            if (name == QLatin1String("TextFrame")) {
                const QString parent = idmlAttribute(attributes, QStringLiteral("ParentStory"));
                if (!parent.isEmpty())
                    out->frames.push_back(parent);
            }
            if (name == QLatin1String("XMLElement")) {
                const QString content = idmlAttribute(attributes, QStringLiteral("XMLContent"));
                const QString tag = idmlAttribute(attributes, QStringLiteral("MarkupTag"));
                if (!content.isEmpty() && !tag.isEmpty())
                    out->tagged.emplace_back(content, tag);
            }
            if (name == QLatin1String("Rectangle") || name == QLatin1String("Oval") || name == QLatin1String("Polygon")
                || name == QLatin1String("Image") || name == QLatin1String("EPS") || name == QLatin1String("PDF")
                || name == QLatin1String("PICT") || name == QLatin1String("WMF") || name == QLatin1String("ImportedPage")) {
                // Innermost first: for an image inside a rectangle the list holds the image's
                // identifier and then the rectangle's. read() looks for a tag in this order.
                graphics.prepend(idmlAttribute(attributes, QStringLiteral("Self")));
                graphicDepths.push_back(depth);
            }
            if (name == QLatin1String("Link")) {
                const QString uri = idmlAttribute(attributes, QStringLiteral("LinkResourceURI"));
                if (!uri.isEmpty()) {
                    // Counted over all threads. fetch_add gives the number before this link, so
                    // with a limit of 2 the third link is refused. The count orders no other data,
                    // so the relaxed form is enough.
                    if (reader->m_shared.links.fetch_add(1, std::memory_order_relaxed) >= reader->m_limits.maxLinks)
                        throw IDMLRefusal{idmlReason("ErrorIDMLTooManyPartsReasonFmt", {QString::number(reader->m_limits.maxLinks)})};
                    out->links.emplace_back(uri, graphics);
                }
            }
            if (!isStory)
                return;
            // The package's root element shares the name; the story is the one with an identifier.
            if (name == QLatin1String("Story") && !inStory && !idmlAttribute(attributes, QStringLiteral("Self")).isEmpty()) {
                inStory = true;
                storyDepth = depth;
                story.identifier = idmlAttribute(attributes, QStringLiteral("Self"));
            } else if (!inStory) {
                return;
            } else if (name == QLatin1String("Note") || name == QLatin1String("Footnote")) {
                skipDepth = 1;
            } else if (name == QLatin1String("ParagraphStyleRange") || name == QLatin1String("CharacterStyleRange")) {
                countRange();
                Range range;
                const bool paragraph = name == QLatin1String("ParagraphStyleRange");
                range.style = idmlAttribute(attributes, paragraph ? QStringLiteral("AppliedParagraphStyle")
                                                                  : QStringLiteral("AppliedCharacterStyle"));
                range.start = int(story.text.size());
                auto& ranges = paragraph ? paragraphs : characters;
                ranges.push_back(range);
                // The applied style is left out of the values, since range.style already holds it.
                IDMLAttributes own;
                for (const IDMLAttribute& a : attributes)
                    if (a.name != QLatin1String("AppliedParagraphStyle") && a.name != QLatin1String("AppliedCharacterStyle"))
                        own.push_back(a);
                // The pointer leads into a vector that can grow. That does no harm, because the
                // next range is pushed only after the collector has closed, and then the collector
                // starts on the new element.
                collector.begin(&ranges.back().values, nullptr, nullptr, own);
                if (paragraph) {
                    // The range is pushed before this, because startNested looks at the innermost
                    // paragraph. The old paragraph's run is closed first, since startNested
                    // overwrites its start and its list.
                    closeNested();
                    startNested();
                }
            } else if (name == QLatin1String("Content")) {
                ++contentDepth;
            } else if (name == QLatin1String("Br")) {
                // Only the place is noted and no character is added: "AB", a Br and "CD" give the
                // text "ABCD" with a break at 2. Two Br in a row give the same place twice.
                story.newLines.push_back(int(story.text.size()));
                closeNested();
                startNested();
            }
        }
        void end(const QString& name) override
        {
            --depth;
            // Asked in the same order as in start(): the collector, then the skipped notes, then
            // the story.
            if (collector.end())
                return;
            if (skipDepth > 0) {
                --skipDepth;
                return;
            }
            // `depth` has already been lowered, so the closing element stood at depth + 1.
            if (!graphicDepths.empty() && graphicDepths.back() == depth + 1) {
                graphicDepths.pop_back();
                graphics.removeFirst();
            }
            if (!inStory)
                return;
            if (name == QLatin1String("Content")) {
                contentDepth = std::max(0, contentDepth - 1);
            } else if (name == QLatin1String("CharacterStyleRange") && !characters.empty()) {
                const Range range = characters.back();
                characters.pop_back();
                // A range without any child leaves the collector open and pointing at the values
                // just popped.
                collector.close();
                const int end = int(story.text.size());
                // A range without text gives no run, though it was counted towards the limit.
                if (end <= range.start)
                    return;
                // Ranges repeat their styles and values: each combination is resolved once.
                QString key = range.style;
                if (!paragraphs.empty())
                    key += QChar(0x1f) + paragraphs.back().style;
                for (const Range* r : std::initializer_list<const Range*>{&range, paragraphs.empty() ? nullptr : &paragraphs.back()}) {
                    if (!r)
                        continue;
                    // The separators are control characters that XML 1.0 does not allow in a
                    // document, so two different combinations cannot give the same key. Equal
                    // values that the hash lists in another order merely miss the cache.
                    key += QChar(0x1e);
                    for (auto it = r->values.constBegin(); it != r->values.constEnd(); ++it)
                        key += it.key() + QChar(0x1f) + it.value() + QChar(0x1f);
                }
                if (const auto cached = runStyles->constFind(key); cached != runStyles->constEnd()) {
                    addRun(range.start, end, cached.value());
                    return;
                }
                // Four layers, where the later one wins: the paragraph style, the paragraph
                // range's own values, the character style, the character range's own values. With
                // 12 points in the paragraph style, 9 in the character style and 10 on the range
                // itself, the run gets 10.
                IDMLValues values;
                if (!paragraphs.empty()) {
                    if (const auto style = reader->foundStyle(paragraphs.back().style))
                        values = style->values;
                    for (auto it = paragraphs.back().values.constBegin(); it != paragraphs.back().values.constEnd(); ++it)
                        values.insert(it.key(), it.value());
                }
                if (const auto style = reader->foundStyle(range.style))
                    for (auto it = style->values.constBegin(); it != style->values.constEnd(); ++it)
                        values.insert(it.key(), it.value());
                for (auto it = range.values.constBegin(); it != range.values.constEnd(); ++it)
                    values.insert(it.key(), it.value());
                auto style = std::make_shared<const VTLcidml_Style>(reader->styleFromValues(values));
                // Bounds the memory of each thread's cache. Once it is full, further combinations
                // are still resolved but no longer kept.
                if (runStyles->size() < 4096)
                    runStyles->insert(key, style);
                addRun(range.start, end, style);
            } else if (name == QLatin1String("ParagraphStyleRange") && !paragraphs.empty()) {
                // Must come before the pop of the range whose text it covers, and finishes its
                // last paragraph, which has no Br after it.
                closeNested();
                paragraphs.pop_back();
                collector.close();
            } else if (name == QLatin1String("Story") && depth + 1 == storyDepth) {
                // Compared by depth because the package's root element is called Story too: with
                // the root at 1 and the story at 2, only the end at 2 finishes the story.
                closeNested();
                inStory = false;
            }
        }
        void text(const QString& t) override
        {
            if (collector.text(t))
                return;
            // White space between the elements of a story part is layout of the file; text counts
            // only inside Content.
            if (!inStory || contentDepth == 0 || skipDepth > 0)
                return;
            // The length of this piece is added to out->text in the middle of the comparison, so
            // the count is right for the pieces that follow. Lengths are in UTF-16 units, like the
            // indices of the runs.
            if (story.text.size() + t.size() > reader->m_limits.maxStoryLength
                || reader->m_shared.text.load(std::memory_order_relaxed) + (out->text += t.size()) > reader->m_limits.maxTotalTextLength)
                throw IDMLRefusal{idmlReason("ErrorIDMLStoryTooLongReasonFmt", {QString::number(reader->m_limits.maxStoryLength)})};
            story.text += t;
        }
    } events;
    events.reader = this;
    events.out = &out;
    events.runStyles = &runStyles;
    events.isStory = out.isStory;
    // Nothing may be thrown out of here on a worker thread, as an exception leaving a thread ends
    // the program. Both kinds are stored for takeStructure instead.
    try {
        archive.read(entry, buffer);
        idmlReadXML(buffer, entry, m_limits.maxDepth, events);
    } catch (const IDMLRefusal& refusal) {
        out.refusal = refusal;
    } catch (const std::bad_alloc&) {
        out.outOfMemory = true;
    }
    // Counted for a refused part as well, so that the other threads see what has been read so far.
    out.runs = events.ranges;
    m_shared.text.fetch_add(out.text, std::memory_order_relaxed);
    m_shared.runs.fetch_add(out.runs, std::memory_order_relaxed);
    // The half-read story of a refused part is left behind with `events`.
    if (!out.refusal && !out.outOfMemory)
        out.story = std::move(events.story);
}

// Takes one part's findings in the document's order: its refusal, or its frames, tags, links and
// story, with the document's totals counted as the parts come.
void IDMLDocumentReader::takeStructure(Structure& structure)
{
    if (structure.refusal)
        throw *structure.refusal;
    if (structure.outOfMemory)
        throw std::bad_alloc();
    // These sums grow on one thread in the document's order, so text or runs that other threads
    // have read ahead are not counted in.
    if ((m_totalRuns += structure.runs) > m_limits.maxTotalRuns)
        throw IDMLRefusal{idmlReason("ErrorIDMLTooManyRunsReasonFmt",
                                     {QString::number(std::min<qint64>(m_limits.maxStoryRuns, m_limits.maxTotalRuns))})};
    if ((m_totalText += structure.text) > m_limits.maxTotalTextLength)
        throw IDMLRefusal{idmlReason("ErrorIDMLStoryTooLongReasonFmt", {QString::number(m_limits.maxStoryLength)})};
    for (const QString& story : structure.frames)
        ++m_frameCounts[story];
    // The first tag found for a content stays; later ones for the same content are ignored.
    for (const auto& [content, tag] : structure.tagged)
        if (!m_taggedContent.contains(content))
            m_taggedContent.insert(content, tag);
    for (auto& [uri, owners] : structure.links) {
        if (int(m_file.images.size()) >= m_limits.maxLinks)
            throw IDMLRefusal{idmlReason("ErrorIDMLTooManyPartsReasonFmt", {QString::number(m_limits.maxLinks)})};
        m_file.images.push_back({uri, std::nullopt});
        // The owners are kept beside the image until all parts are taken, because the tag for one
        // of them may stand in a later part.
        m_imageOwners.push_back({std::move(owners), int(m_file.images.size()) - 1});
    }
    // A story part in which no Story element with an identifier was found gives no story and no
    // call of the handler.
    if (structure.isStory && !structure.story.identifier.isNull()) {
        m_file.textAssets.push_back(std::move(structure.story));
        if (m_storyRead)
            m_storyRead(m_file.textAssets.size() - 1, m_file.textAssets.back(), m_file.preferences);
    }
    // Frees the part's lists now instead of at the end of the reading, which matters in a document
    // with many parts.
    structure = Structure();
}

// Spreads and stories are read on up to four threads, each with its own handle on the archive and
// its own buffer, and taken here in the document's order as they are ready: the records, their
// order and the first refusal are the same as one thread's reading.
void IDMLDocumentReader::readStructures(const QStringList& entries, int stories)
{
    // The stories must be the last `stories` entries. With a backing story, three spreads and five
    // stories, count is 9 and firstStory is 4, so entries 4 to 8 are read as stories.
    const int count = int(entries.size());
    const int firstStory = count - stories;
    // Every style is resolved before the threads start; they only look them up.
    QStringList names = m_rawStyles.keys();
    // The order of a hash's keys can differ from one run of the program to the next. Sorting keeps
    // the outcome the same where a loop of based-on styles is cut off.
    std::sort(names.begin(), names.end());
    for (const QString& name : names)
        resolvedStyle(name);

    // Sized once and not changed afterwards, because the threads hold references to its elements.
    std::vector<Structure> structures(size_t(std::max(count, 0)));
    // The stories stay where they are put: a story handed to the handler is not moved afterwards.
    m_file.textAssets.reserve(size_t(std::max(stories, 0)));
    for (int i = 0; i < count; ++i)
        structures[size_t(i)].isStory = i >= firstStory;
    // One core is left for the rest. With 8 cores and 30 parts this gives 4, with 2 cores 1, and
    // with an unknown number of cores, reported as 0, also 1. No parts give 0, and the loop below
    // then does nothing.
    const int threads = std::min({4, std::max(1, int(std::thread::hardware_concurrency()) - 1), count});
    if (threads <= 1) {
        QByteArray buffer;
        RunStyles runStyles;
        for (int i = 0; i < count; ++i) {
            readStructure(m_archive, entries[i], buffer, runStyles, structures[size_t(i)]);
            takeStructure(structures[size_t(i)]);
        }
        return;
    }

    std::mutex lock;
    std::condition_variable ready;
    // Set under the lock after a part is written and read under it before the part is taken. This
    // makes the worker's results visible to the taking thread.
    std::vector<char> done(structures.size(), 0);
    std::atomic<int> next{0};
    std::atomic<int> refusedAt{count};  // the earliest part found refused so far
    // Numbers are handed out in order, and a thread ends when its number lies past the earliest
    // refusal. So all parts before the refused one are still read, and the taking loop below does
    // not wait for a part nobody reads: it throws at the refused one.
    const auto work = [&](IDMLArchive* archive) {
        QByteArray buffer;
        RunStyles runStyles;
        for (int i; (i = next.fetch_add(1)) < count && i <= refusedAt.load();) {
            Structure& structure = structures[size_t(i)];
            readStructure(*archive, entries[i], buffer, runStyles, structure);
            // Lowers refusedAt to this part unless an earlier one stands there. A failed exchange
            // loads the current value into `at` and the test is made again: from 7 part 4 makes it
            // 4, while 3 stays 3.
            if (structure.refusal || structure.outOfMemory)
                for (int at = refusedAt.load(); i < at && !refusedAt.compare_exchange_weak(at, i);) {
                }
            {
                std::lock_guard<std::mutex> guard(lock);
                done[size_t(i)] = 1;
            }
            ready.notify_all();
        }
    };
    // Declared after everything the threads use by reference, so it is destroyed first. Its
    // destructor stops and joins them, also when takeStructure throws, and only then are the
    // archives closed.
    struct Workers
    {
        StructureTotals& shared;
        std::vector<std::thread> threads;
        std::vector<std::unique_ptr<IDMLArchive>> archives;
        ~Workers()
        {
            shared.stop = true;
            for (std::thread& thread : threads)
                thread.join();
        }
    } workers{m_shared, {}, {}};
    // The first thread uses this handle; the others open their own. A thread that cannot be
    // started leaves its share to the others.
    for (int t = 0; t < threads; ++t) {
        try {
            // The null entry for the first thread keeps this list in step with the threads.
            workers.archives.push_back(t == 0 ? nullptr : m_archive.another());
            IDMLArchive* archive = t == 0 ? &m_archive : workers.archives.back().get();
            workers.threads.emplace_back(work, archive);
        } catch (const std::system_error&) {
            break;
        }
    }
    // When not even one thread could be started, all parts are read here, and the loop below finds
    // them done.
    if (workers.threads.empty())
        work(&m_archive);
    for (int i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            // Waits for this one part. Later parts may be ready sooner and stay in `structures`
            // until their turn.
            ready.wait(guard, [&] { return done[size_t(i)] != 0; });
        }
        takeStructure(structures[size_t(i)]);
    }
}

// Parts that designmap.xml does not name are skipped and leave their lists empty. Colours, styles
// and preferences must be read before readStructures, because runs are resolved and stories handed
// on while it works.
void IDMLDocumentReader::read()
{
    const Parts parts = readDesignMap();
    if (!parts.graphic.isEmpty())
        readColors(parts.graphic);
    if (!parts.fonts.isEmpty())
        readFonts(parts.fonts);
    if (!parts.styles.isEmpty())
        readStyles(parts.styles);
    if (!parts.preferences.isEmpty())
        readPreferences(parts.preferences);
    if (!parts.tags.isEmpty())
        readTags(parts.tags);
    QStringList structures;
    // First in the list, so its tags are taken first and win over another tag for the same
    // content.
    if (!parts.backingStory.isEmpty())
        structures << parts.backingStory;
    structures << parts.spreads << parts.stories;
    readStructures(structures, int(parts.stories.size()));
    // Only now are all frames and tagged contents known, as they may stand in any part. The story
    // handler therefore saw the stories without their final count and tag. A story that no frame
    // shows gets the count 0.
    for (VTLcidml_TextAsset& story : m_file.textAssets) {
        story.count = m_frameCounts.value(story.identifier);
        story.tag = tagForContent(story.identifier);
    }
    // The owners are tried from the innermost outwards, and the first one with a tag decides.
    for (const auto& [owners, index] : m_imageOwners)
        for (const QString& owner : owners)
            if (auto tag = tagForContent(owner)) {
                m_file.images[size_t(index)].tag = tag;
                break;
            }
}

// Takes over the archive, reads everything and turns a refusal or a lack of memory into a null
// result with its reason. The half-filled file is freed then, together with stories the handler
// has already been shown, so a handler must copy what it uses later.
VTLcidml_File* idmlOpen(zip_t* archive, IDMLArchive::Opener opener, QString* reason, const VTLcidml_Limits& limits,
                        const VTLcidml_StoryReadHandler& storyRead = {})
{
    auto file = std::make_unique<VTLcidml_File>();
    try {
        IDMLArchive reader(archive, limits, std::move(opener));
        reader.checkEntries();
        IDMLDocumentReader(reader, limits, *file, storyRead).read();
    } catch (const IDMLRefusal& refusal) {
        if (reason)
            *reason = refusal.reason;
        return nullptr;
    } catch (const std::bad_alloc&) {
        // No single entry can be blamed for the lack of memory, so "*" takes the place of the
        // name.
        if (reason)
            *reason = idmlReason("ErrorIDMLEntryTooLargeReasonFmt", {QStringLiteral("*")});
        return nullptr;
    }
    return file.release();
}

// The text belongs to the error object, so it is copied before the object is released.
QString idmlZipError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

namespace {

// The archive on an open descriptor of a regular file; the descriptor is the archive's from then
// on, or closed when it cannot be read as one.
zip_t* idmlZipOnDescriptor(int fd, int* code)
{
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, code);
    if (!archive)
        close(fd);
    return archive;
}

} // namespace

// Opens the file, checks its kind and size, and then makes the archive; each early return closes
// what is open by then. The story handler is called on the calling thread before this returns.
VTLcidml_File* VTLcidml_OpenIDML(const char* path, QString* reason, const VTLcidml_Limits& limits,
                                 const VTLcidml_StoryReadHandler& storyRead)
{
    // A folder, a device or a pipe is never read (a pipe would block the reading for ever): the
    // descriptor opened, without waiting, is what is checked.
    const int fd = path ? VTLFileSysOpenRegularFileForReading(QString::fromUtf8(path)) : -1;
    struct stat status{};
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0)
            close(fd);
        if (reason)
            *reason = idmlReason("ErrorIDMLNotAFileReason");
        return nullptr;
    }
    if (status.st_size > limits.maxFileBytes) {
        close(fd);
        if (reason)
            *reason = idmlReason("ErrorIDMLTooLargeReasonFmt", {QString::number(limits.maxFileBytes / (1024 * 1024))});
        return nullptr;
    }
    // The other reading threads open the very file this descriptor holds, even when the path has
    // been removed or now names another file (or a pipe) meanwhile.
    const int pinned = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int code = 0;
    // From here on the descriptor belongs to the archive, or is closed, which is why the duplicate
    // is made beforehand.
    zip_t* archive = idmlZipOnDescriptor(fd, &code);
    if (!archive) {
        if (pinned >= 0)
            close(pinned);
        if (reason)
            *reason = idmlReason("ErrorIDMLNotAZipReasonFmt", {idmlZipError(code)});
        return nullptr;
    }
    // std::function needs something it can copy, so the descriptor is held through a shared
    // pointer, and the last copy of the opener closes it.
    auto held = std::shared_ptr<int>(new int(pinned), [](int* descriptor) {
        if (*descriptor >= 0)
            close(*descriptor);
        delete descriptor;
    });
    const QString pathAgain = QString::fromUtf8(path);
    return idmlOpen(
        archive,
        [held, pathAgain]() -> zip_t* {
            if (*held < 0)
                return nullptr;
            // Opening through /proc gives a descriptor with a read position of its own. A plain
            // duplicate would share the position, and threads reading at the same time would move
            // it for each other.
            int again = VTLFileSysOpenRegularFileForReading(QStringLiteral("/proc/self/fd/%1").arg(*held));
            // Without /proc: the path again, only while it still names the same file.
            if (again < 0) {
                struct stat first{}, now{};
                again = VTLFileSysOpenRegularFileForReading(pathAgain);
                // Device and inode together identify a file. The held descriptor keeps the file in
                // existence, so its inode number cannot have passed to another one meanwhile.
                if (again >= 0
                    && (fstat(*held, &first) != 0 || fstat(again, &now) != 0 || first.st_dev != now.st_dev || first.st_ino != now.st_ino)) {
                    close(again);
                    again = -1;
                }
            }
            int code = 0;
            return again < 0 ? nullptr : idmlZipOnDescriptor(again, &code);
        },
        reason, limits, storyRead);
}

// Reads from the caller's bytes without copying them, so they must not change until this returns.
// The archives on them are closed by then, so the result does not depend on them. No story handler
// is used here.
VTLcidml_File* VTLcidml_OpenIDMLData(const QByteArray& bytes, QString* reason, const VTLcidml_Limits& limits)
{
    if (bytes.size() > limits.maxFileBytes) {
        if (reason)
            *reason = idmlReason("ErrorIDMLTooLargeReasonFmt", {QString::number(limits.maxFileBytes / (1024 * 1024))});
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (reason)
            *reason = idmlReason("ErrorIDMLNotAZipReasonFmt", {QString::fromUtf8(zip_error_strerror(&error))});
        // An archive takes over its source only when the opening succeeds; otherwise the source
        // still has to be freed here.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return nullptr;
    }
    zip_error_fini(&error);
    return idmlOpen(
        archive,
        [&bytes]() -> zip_t* {
            // Each further handle gets its own source over the same bytes, and so its own read
            // position.
            zip_source_t* again = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, nullptr);
            zip_t* opened = again ? zip_open_from_source(again, ZIP_RDONLY, nullptr) : nullptr;
            if (again && !opened)
                zip_source_free(again);
            return opened;
        },
        reason, limits);
}

// Null is allowed. References obtained from the getters are no longer valid afterwards.
void VTLcidml_FreeIDML(VTLcidml_File* file) { delete file; }

const std::vector<VTLcidml_Font>& VTLcidml_GetUsedFonts(const VTLcidml_File* file)
{
    // Gives a closed document an empty list to refer to, since a reference cannot be null. The
    // next two getters do the same.
    static const std::vector<VTLcidml_Font> none;
    return file ? file->fonts : none;
}

const std::vector<VTLcidml_Image>& VTLcidml_GetUsedImages(const VTLcidml_File* file)
{
    static const std::vector<VTLcidml_Image> none;
    return file ? file->images : none;
}

const std::vector<VTLcidml_TextAsset>& VTLcidml_GetUsedTextAssets(const VTLcidml_File* file)
{
    static const std::vector<VTLcidml_TextAsset> none;
    return file ? file->textAssets : none;
}

const VTLcidml_Preferences* VTLcidml_GetPreferences(const VTLcidml_File* file) { return file ? &file->preferences : nullptr; }

// The caller owns the list and frees it with VTLcidml_Style_FreeAll. For a null asset it is empty,
// not null. Runs without a style are left out, so places in this list need not match those in the
// asset's runs; each record carries its own range instead.
std::vector<VTLcidml_Style>* VTLcidml_TextAsset_FlattenedStyleListForTextAsset(const VTLcidml_TextAsset* asset)
{
    auto* list = new std::vector<VTLcidml_Style>();
    if (!asset)
        return list;
    list->reserve(asset->styles.size());
    for (const VTLcidml_StyleRun& run : asset->styles) {
        std::unique_ptr<VTLcidml_Style> flat(VTLcidml_Style_CopyByFlatteningStyle(run.style.get()));
        if (!flat)
            continue;
        flat->startIndex = run.startIndex;
        flat->endIndex = run.endIndex;
        list->push_back(std::move(*flat));
    }
    return list;
}

void VTLcidml_Style_FreeAll(std::vector<VTLcidml_Style>* list) { delete list; }

// Copies the style and fills what is not set from its bases, nearest first, so the nearest stated
// value wins: with bold unset here, 1 in the base and 0 in the base's base, the result is 1. The
// caller owns the copy.
VTLcidml_Style* VTLcidml_Style_CopyByFlatteningStyle(const VTLcidml_Style* style)
{
    if (!style)
        return nullptr;
    auto* flat = new VTLcidml_Style(*style);
    int guard = 0;
    // Looks at 32 bases at most, which also ends a loop of styles based on each other.
    for (auto base = style->basedOn; base && guard < 32; base = base->basedOn, ++guard) {
        if (flat->fontFamily.isNull())
            flat->fontFamily = base->fontFamily;
        if (flat->fontStyleName.isNull())
            flat->fontStyleName = base->fontStyleName;
        // The mark for "not set" differs by field: -1 for the three-state flags and
        // kVTLcidml_IntNone for the numbered choices, so it is passed in.
        auto fillInt = [](int& value, int from, int unset) {
            if (value == unset)
                value = from;
        };
        auto fillDouble = [](double& value, double from) {
            if (value == kVTLcidml_DoubleNone)
                value = from;
        };
        fillInt(flat->bold, base->bold, -1);
        fillInt(flat->italic, base->italic, -1);
        fillInt(flat->underline, base->underline, -1);
        fillInt(flat->justification, base->justification, kVTLcidml_IntNone);
        fillInt(flat->capitalization, base->capitalization, kVTLcidml_IntNone);
        fillInt(flat->leadingMode, base->leadingMode, kVTLcidml_IntNone);
        fillDouble(flat->pointSize, base->pointSize);
        fillDouble(flat->horizontalScale, base->horizontalScale);
        fillDouble(flat->spaceBefore, base->spaceBefore);
        fillDouble(flat->spaceAfter, base->spaceAfter);
        // A colour is taken as a whole, so a style with its own colour does not get a tint from
        // its base.
        if (!flat->color)
            flat->color = base->color;
        if (!flat->leading)
            flat->leading = base->leading;
        if (flat->nestedStyles.empty())
            flat->nestedStyles = base->nestedStyles;
    }
    // Everything of use has been copied, so the link is dropped and the copy no longer keeps its
    // bases alive.
    flat->basedOn = nullptr;
    return flat;
}

void VTLcidml_Style_Free(VTLcidml_Style* style) { delete style; }

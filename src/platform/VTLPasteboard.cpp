/*
 * Keeps pasteboards whose content is QMimeData and translates between type names and MIME types on
 * the way in and out. Reads go through content(), which picks the system clipboard, a borrowed
 * source or the board's own data. Changes other than clearing go through edit(), which replaces
 * the clipboard's content or alters the board's own. Named boards stay in a mutex-guarded registry
 * until released, so one name keeps giving the same board; boards made from given MIME data are
 * not registered. Strings and property lists are built on dataForType and setData.
 */
#include "platform/VTLPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUuid>
#include <algorithm>
#include <mutex>
#include <utility>

const QString kVTLPasteboardNameGeneral = QStringLiteral("vtlGeneralPasteboard");
const QString kVTLPasteboardNameDrag = QStringLiteral("vtlDragPasteboard");
const QString kVTLPasteboardPrivateMimePrefix = QStringLiteral("application/x-vantolo-");

namespace {

const QString kPlainTextMime = QStringLiteral("text/plain");
const QString kPlainTextType = QStringLiteral("public.utf8-plain-text");

// Public types with a MIME type of their own; the first of a MIME type is the one it is read as.
const QList<QPair<QString, QString>>& publicTypes()
{
    static const QList<QPair<QString, QString>> table = {
        {kPlainTextType, kPlainTextMime},
        {QStringLiteral("public.plain-text"), kPlainTextMime},
        {QStringLiteral("public.utf16-plain-text"), kPlainTextMime},
        {QStringLiteral("public.utf16-external-plain-text"), kPlainTextMime},
        {QStringLiteral("public.html"), QStringLiteral("text/html")},
        {QStringLiteral("public.file-url"), QStringLiteral("text/uri-list")},
        {QStringLiteral("public.url"), QStringLiteral("text/uri-list")},
        {QStringLiteral("public.tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("public.png"), QStringLiteral("image/png")},
    };
    return table;
}

// Parameters are allowed after a semicolon: "text/plain;charset=utf-8" counts, "text/plainx" does
// not.
bool isPlainTextMime(const QString& mime)
{
    return mime == kPlainTextMime || mime.startsWith(kPlainTextMime + QLatin1Char(';'));
}

// Any plain-text format, with or without a charset (file URLs alone are not text here).
bool hasPlainText(const QMimeData& data)
{
    if (data.hasFormat(kPlainTextMime))
        return true;
    const QStringList formats = data.formats();
    return std::any_of(formats.begin(), formats.end(), isPlainTextMime);
}

// Copies the bytes of each format, so the result does not depend on the source's lifetime. Null
// gives an empty object, not null.
std::unique_ptr<QMimeData> copyOf(const QMimeData* data)
{
    auto copy = std::make_unique<QMimeData>();
    if (data) {
        for (const QString& format : data->formats())
            copy->setData(format, data->data(format));
    }
    return copy;
}

QClipboard* systemClipboard()
{
    // Null without a QGuiApplication, as in a console program; the general board then works on its
    // own data.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

struct Registry
{
    std::mutex mutex;
    QHash<QString, VTLPasteboardPtr> boards;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

struct VTLPasteboard::Private
{
    static VTLPasteboardPtr make(const QString& name, bool general)
    {
        return VTLPasteboardPtr(new VTLPasteboard(name, general));
    }
};

VTLPasteboard::VTLPasteboard(QString name, bool general)
    : m_name(std::move(name)), m_general(general), m_data(std::make_unique<QMimeData>())
{
}

VTLPasteboard::~VTLPasteboard() = default;

VTLPasteboardPtr VTLPasteboard::generalPasteboard()
{
    return pasteboardWithName(kVTLPasteboardNameGeneral);
}

VTLPasteboardPtr VTLPasteboard::dragPasteboard()
{
    return pasteboardWithName(kVTLPasteboardNameDrag);
}

VTLPasteboardPtr VTLPasteboard::pasteboardWithName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // operator[] inserts a null entry for a new name and the reference fills it. The lock covers
    // both steps, so two threads asking for one name get the same board.
    VTLPasteboardPtr& board = r.boards[name];
    if (!board)
        board = Private::make(name, name == kVTLPasteboardNameGeneral);
    return board;
}

VTLPasteboardPtr VTLPasteboard::pasteboardWithUniqueName()
{
    // The registry keeps this board too, until releaseGlobally() is called on it.
    return pasteboardWithName(QStringLiteral("vtlPasteboard-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Takes a snapshot: later changes to `data` do not show in the board.
VTLPasteboardPtr VTLPasteboard::pasteboardWithMimeData(const QMimeData* data)
{
    VTLPasteboardPtr board = Private::make(QString(), false);
    board->m_data = copyOf(data);
    return board;
}

// Reads `data` in place without copying it; the first edit() makes the copy.
VTLPasteboardPtr VTLPasteboard::pasteboardReadingMimeData(const QMimeData* data)
{
    VTLPasteboardPtr board = Private::make(QString(), false);
    board->m_readsSource = true;
    board->m_source = data;
    return board;
}

void VTLPasteboard::releaseGlobally()
{
    if (m_name == kVTLPasteboardNameGeneral || m_name == kVTLPasteboardNameDrag)
        return;
    clearContents();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The name may belong to a newer board by now: after a release, asking for it again makes a
    // second board, and releasing the first once more must not remove that one.
    if (r.boards.value(m_name).get() == this)
        r.boards.remove(m_name);
}

// The result is borrowed and can be null, so callers check it before use.
const QMimeData* VTLPasteboard::content() const
{
    if (m_general) {
        if (QClipboard* clipboard = systemClipboard())
            return clipboard->mimeData();
    }
    if (m_readsSource)
        return m_source.data();
    return m_data.get();
}

// The clipboard's content is replaced as a whole (it owns what it shows); in-process content is
// changed in place.
template <class F>
void VTLPasteboard::edit(F&& change)
{
    QClipboard* clipboard = m_general ? systemClipboard() : nullptr;
    if (!clipboard) {
        // Runs once for a borrowed source: the flag is cleared and the source copied, so the
        // change lands in the board's own data and the source stays as it was.
        if (std::exchange(m_readsSource, false))
            m_data = copyOf(m_source.data());
        change(*m_data);
        return;
    }
    // Starting from a copy keeps the other formats: setting HTML after text leaves both on the
    // clipboard.
    std::unique_ptr<QMimeData> data = copyOf(clipboard->mimeData());
    change(*data);
    // The clipboard takes ownership, hence release().
    clipboard->setMimeData(data.release());
}

void VTLPasteboard::clearContents()
{
    if (QClipboard* clipboard = m_general ? systemClipboard() : nullptr)
        clipboard->clear();
    // Also done for the general board, whose own data is what it shows when there is no clipboard.
    m_data = std::make_unique<QMimeData>();
    m_readsSource = false;
}

void VTLPasteboard::declareTypes(const QStringList& types)
{
    (void)types;  // a type is offered once its data is set
    clearContents();
}

QStringList VTLPasteboard::types() const
{
    QStringList result;
    if (const QMimeData* data = content()) {
        for (const QString& format : data->formats()) {
            const QString type = typeForMimeType(format);
            // Several formats can share a type: "text/plain" and "text/plain;charset=utf-8" are
            // listed once.
            if (!result.contains(type))
                result.append(type);
        }
    }
    return result;
}

bool VTLPasteboard::hasType(const QString& type) const
{
    const QMimeData* data = content();
    if (!data || type.isEmpty())
        return false;
    const QString mime = mimeTypeForType(type);
    return isPlainTextMime(mime) ? hasPlainText(*data) : data->hasFormat(mime);
}

// The order of `types` is the caller's preference; the first one offered wins, and a null string
// means none is.
QString VTLPasteboard::availableTypeFromArray(const QStringList& types) const
{
    for (const QString& type : types) {
        if (hasType(type))
            return type;
    }
    return QString();
}

QByteArray VTLPasteboard::dataForType(const QString& type) const
{
    if (!hasType(type))
        return QByteArray();
    const QString mime = mimeTypeForType(type);
    const QMimeData* data = content();
    // Text offered only with a charset, such as "text/plain;charset=utf-16", is decoded by text()
    // and handed out as UTF-8.
    if (isPlainTextMime(mime) && !data->hasFormat(mime))
        return data->text().toUtf8();
    QByteArray bytes = data->data(mime);
    // A null array tells callers that the type is not offered, so empty content must come back
    // non-null.
    if (bytes.isNull())
        bytes = QByteArray("");  // offered but empty
    return bytes;
}

// Null data is refused, while empty data is stored as an offered type without content.
bool VTLPasteboard::setData(const QByteArray& data, const QString& type)
{
    if (type.isEmpty() || data.isNull())
        return false;
    const QString mime = mimeTypeForType(type);
    edit([&](QMimeData& content) { content.setData(mime, data); });
    return true;
}

QJsonValue VTLPasteboard::propertyListForType(const QString& type) const
{
    const QByteArray bytes = dataForType(type);
    if (bytes.isNull())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    // A scalar list (a string, a number) is read inside an array of one.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &error);
    // Bytes 42 become [42] and give 42. Bytes 1,2 become an array of two and empty bytes an array
    // of none; both answer Undefined.
    if (wrapped.isArray() && wrapped.array().size() == 1)
        return wrapped.array().first();
    return QJsonValue(QJsonValue::Undefined);
}

bool VTLPasteboard::setPropertyList(const QJsonValue& list, const QString& type)
{
    QByteArray bytes;
    if (list.isArray())
        bytes = QJsonDocument(list.toArray()).toJson(QJsonDocument::Compact);
    else if (list.isObject())
        bytes = QJsonDocument(list.toObject()).toJson(QJsonDocument::Compact);
    else if (!list.isUndefined()) {
        bytes = QJsonDocument(QJsonArray{list}).toJson(QJsonDocument::Compact);
        // Strips the brackets of the array of one, the reverse of the wrapping in
        // propertyListForType: [42] is stored as 42. An undefined value leaves the bytes empty and
        // is refused below.
        bytes = bytes.mid(1, bytes.size() - 2);
    }
    return !bytes.isEmpty() && setData(bytes, type);
}

QString VTLPasteboard::stringForType(const QString& type) const
{
    const QByteArray bytes = dataForType(type);
    // A null string means the type is not offered; an empty one means it is offered without text.
    return bytes.isNull() ? QString() : QString::fromUtf8(bytes);
}

bool VTLPasteboard::setString(const QString& string, const QString& type)
{
    if (string.isNull())
        return false;
    return setData(string.toUtf8(), type);
}

void VTLPasteboard::removeType(const QString& type)
{
    if (!hasType(type))
        return;
    const QString mime = mimeTypeForType(type);
    // For plain text the charset variants go as well, or hasType() would still find the type.
    // formats() returns its own list, so removing inside the loop does not disturb it.
    edit([&](QMimeData& content) {
        for (const QString& format : content.formats()) {
            if (format == mime || (isPlainTextMime(mime) && isPlainTextMime(format)))
                content.removeFormat(format);
        }
    });
}

// The caller owns the returned copy; later changes to the board do not reach it.
QMimeData* VTLPasteboard::mimeDataForDrag() const
{
    return copyOf(content()).release();
}

// A name with a slash is taken as a MIME type already. A name outside the table gets the private
// prefix, which typeForMimeType strips again.
QString VTLPasteboard::mimeTypeForType(const QString& type)
{
    if (type.contains(QLatin1Char('/')))
        return type;
    for (const auto& [name, mime] : publicTypes()) {
        if (name == type)
            return mime;
    }
    return kVTLPasteboardPrivateMimePrefix + type;
}

// Types that share a MIME type come back as the first in the table: data set as "public.url" is
// listed as "public.file-url". An unlisted MIME type is returned unchanged, and its slash lets
// mimeTypeForType accept it as it is.
QString VTLPasteboard::typeForMimeType(const QString& mimeType)
{
    if (mimeType.startsWith(kVTLPasteboardPrivateMimePrefix))
        return mimeType.mid(kVTLPasteboardPrivateMimePrefix.size());
    if (isPlainTextMime(mimeType))
        return kPlainTextType;
    for (const auto& [name, mime] : publicTypes()) {
        if (mime == mimeType)
            return name;
    }
    return mimeType;
}

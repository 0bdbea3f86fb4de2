/*
 * Turns tag files into checked tag objects and writes bytes back without leaving a half-written
 * file. Reading runs from the path checks through the JSON parser to a check of each entry, and
 * every failure ends up as the damaged flag with a problem text instead of an exception. Strict
 * reading gives up at the first fault, while lenient reading skips bad entries and keeps the rest.
 * A caller can then build a collection from the tags, or move a damaged file aside before writing
 * a new one in its place.
 */
#include "assets/VTLAssetTagFiles.h"

#include "graphics/VTLColor.h"
#include "model/VTLModelStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

const QString kVTLTagSetFileExtension = QStringLiteral("quillmere-tagset");

namespace {

const QString kTagFileClassKey = QStringLiteral("___objc_cls_name");

// A tag from one stored entry, or nullptr with the reason.
VTLAssetTagPtr tagFromEntry(const QJsonValue& entry, QString* reason)
{
    if (!entry.isObject()) {
        *reason = QStringLiteral("an entry is not a tag");
        return nullptr;
    }
    const QJsonObject object = entry.toObject();
    // The stored class name must match exactly; a missing one reads as an empty string and is
    // refused as well.
    if (object.value(kTagFileClassKey).toString() != VTLAssetTag::staticClass().name()) {
        *reason = QStringLiteral("an entry is not a tag");
        return nullptr;
    }
    // A tag holds nothing: nested objects of any class are refused, not made.
    const QJsonValue nested = object.value(kVTLTreeModelObjectChildrenKey);
    // A missing key, null and an empty array all mean that there are no children; any other value
    // is refused.
    if (!nested.isUndefined() && !nested.isNull() && !(nested.isArray() && nested.toArray().isEmpty())) {
        *reason = QStringLiteral("a tag holds other objects");
        return nullptr;
    }
    const QJsonValue name = object.value(kVTLAssetTagNameKey);
    if (!name.isString() || name.toString().isEmpty() || name.toString().size() > kVTLAssetTagMaximumNameLength) {
        *reason = QStringLiteral("a tag has no usable name");
        return nullptr;
    }
    const QJsonValue colorValue = object.value(kVTLAssetTagColorKey);
    QColor color;
    // Text over 64 characters never reaches the colour parser; the colour then stays invalid and
    // is refused just below.
    if (colorValue.isString() && colorValue.toString().size() <= 64)
        color = VTLColor::colorFromCSSRepresentation(colorValue.toString()).toQColor();
    if (!color.isValid()) {
        *reason = QStringLiteral("a tag has no usable colour");
        return nullptr;
    }
    // An entry without an order gets 1; a null order is not the same as a missing one and is
    // refused.
    quint64 order = 1;
    const QJsonValue orderValue = object.value(kVTLContentTagOrderKey);
    if (!orderValue.isUndefined()) {
        const double number = orderValue.toDouble(-1);
        // Zero and 9999 pass, 2.5 fails because its whole part is 2. The range tests must stay
        // ahead of the cast, since converting a double that does not fit qint64 is undefined.
        if (!orderValue.isDouble() || number < 0 || number > kVTLAssetTagMaximumOrder || number != double(qint64(number))) {
            *reason = QStringLiteral("a tag has an order out of range");
            return nullptr;
        }
        order = quint64(number);
    }
    auto tag = VTLAssetTag::create(name.toString(), color);
    tag->setOrder(order);
    return tag;
}

} // namespace

VTLAssetTagFileContents VTLAssetTagsFromJSONData(const QByteArray& data, bool strict)
{
    VTLAssetTagFileContents contents;
    // Drops the tags gathered so far, so a refused file never hands out part of its list.
    auto refuse = [&contents](const QString& problem) {
        contents.tags.clear();
        contents.damaged = true;
        contents.problem = problem;
        return contents;
    };
    // Also catches a file that grew during reading: VTLAssetTagsFromFile reads one byte more than
    // the limit, and that byte makes the data too large here.
    if (data.size() > kVTLAssetTagFileMaximumSize)
        return refuse(QStringLiteral("the file is too large"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("the file is not valid JSON (%1)").arg(parseError.errorString()));
    if (!document.isObject())
        return refuse(QStringLiteral("the file holds no tag collection"));
    const QJsonObject root = document.object();
    if (root.value(kTagFileClassKey).toString() != VTLAssetTagCollection::staticClass().name())
        return refuse(QStringLiteral("the file holds no tag collection"));
    const QJsonValue childrenValue = root.value(kVTLAssetTagCollectionTagsKey);
    // A missing list is accepted as an empty one; null or another type is refused.
    if (!childrenValue.isArray() && !childrenValue.isUndefined())
        return refuse(QStringLiteral("the file holds no list of tags"));
    const QJsonArray children = childrenValue.toArray();
    if (strict && children.size() > kVTLAssetTagMaximumCount)
        return refuse(QStringLiteral("the file holds more than %1 tags").arg(kVTLAssetTagMaximumCount));
    // Checked whole before anything is made, so a refused file builds nothing.
    QSet<QString> identifiers;
    for (const QJsonValue& entry : children) {
        // Counts accepted tags, not entries, so skipped entries do not use up the limit. Only
        // lenient reading gets here, since strict reading has already refused a longer list. The
        // tags up to the limit are kept.
        if (contents.tags.size() >= kVTLAssetTagMaximumCount) {
            contents.damaged = true;
            contents.problem = QStringLiteral("the file holds more than %1 tags").arg(kVTLAssetTagMaximumCount);
            break;
        }
        QString reason;
        VTLAssetTagPtr tag = tagFromEntry(entry, &reason);
        // Names that differ only in case or in spaces against underscores collide here: after
        // "Body Text", an entry "body_text" is rejected. In lenient reading the first one in the
        // file wins.
        if (tag && identifiers.contains(tag->identifier())) {
            tag.reset();
            reason = QStringLiteral("two tags have the same name");
        }
        if (!tag) {
            if (strict)
                return refuse(reason);
            contents.damaged = true;
            // Keeps the first reason; later faults do not replace it.
            if (contents.problem.isEmpty())
                contents.problem = reason;
            continue;
        }
        identifiers.insert(tag->identifier());
        contents.tags.append(tag);
    }
    return contents;
}

VTLAssetTagFileContents VTLAssetTagsFromFile(const QString& path, bool strict)
{
    const QFileInfo info(path);
    // exists() follows links, so a link to nothing looks missing. The second test keeps it out of
    // this branch, and it is reported as damaged below.
    if (!info.exists() && !info.isSymLink())
        return {};
    VTLAssetTagFileContents damaged;
    damaged.damaged = true;
    if (!info.isFile()) {
        damaged.problem = QStringLiteral("it is not a file");
        return damaged;
    }
    if (info.size() > kVTLAssetTagFileMaximumSize) {
        damaged.problem = QStringLiteral("the file is too large");
        return damaged;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        damaged.problem = file.errorString();
        return damaged;
    }
    // Read bounded: the file may grow between the look and the read.
    return VTLAssetTagsFromJSONData(file.read(kVTLAssetTagFileMaximumSize + 1), strict);
}

VTLAssetTagCollectionPtr VTLAssetTagCollectionWithTags(const QList<VTLAssetTagPtr>& tags)
{
    auto collection = VTLAssetTagCollection::createWithDefaultTags();
    if (tags.isEmpty())
        return collection;
    VTLTreeModelObject::ChildList children;
    for (const VTLAssetTagPtr& tag : tags)
        children.append(tag);
    const bool tracks = collection->automaticallyTracksChildrenForUndo();
    // The new collection already holds the default tags, and setChildren replaces them. Tracking
    // is off meanwhile so that undo cannot bring them back, then returns to its former state.
    collection->setAutomaticallyTracksChildrenForUndo(false);
    collection->setChildren(children);
    collection->setAutomaticallyTracksChildrenForUndo(tracks);
    return collection;
}

bool VTLAssetTagWriteFile(const QString& path, const QByteArray& data, QString* error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("the folder “%1” cannot be made").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    QSaveFile file(path);
    // The old file stays untouched until commit() succeeds, and a short write counts as a failure.
    // The error text is taken before cancelWriting(), which may set an error of its own.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QString VTLAssetTagKeepDamagedFile(const QString& path)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first try has only the time stamp; if that name is taken, "-2", "-3" and so on up to
    // "-999" follow, which covers several damaged files within one second.
    for (int n = 1; n < 1000; ++n) {
        const QString kept = info.absoluteFilePath()
            + (n == 1 ? QStringLiteral(".damaged-%1").arg(stamp) : QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n));
        // The link test finds a link to nothing, which exists() reports as absent although the
        // name is in use.
        if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
            continue;
        // A rename keeps the bytes as they are (and works for a folder and an unreadable file).
        if (QDir().rename(path, kept))
            return kept;
        // A failed rename ends the search; only a taken name leads to another try.
        return {};
    }
    return {};
}

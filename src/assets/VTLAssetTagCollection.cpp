/*
 * Keeps the tags in user order as tree children; the lookups, merging and export here work on the
 * list that tags() draws from them. Matching goes by identifier, not by displayed name, so two
 * spellings with one identifier count as the same tag. Default tags are filled in while the stored
 * form is read, with undo tracking off until they are in place. The XML export turns tag names
 * into valid element names and nests all later elements in the first one written.
 */
#include "assets/VTLAssetTagCollection.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"

#include <QRegularExpression>
#include <cmath>

const QString kVTLAssetTagCollectionTagsKey = QStringLiteral("children");

namespace {

// An XML element name from a tag's export name: names already valid stand byte for byte; any other
// character becomes an underscore, and a name that cannot start one gets a leading underscore.
bool isXMLNameStart(QChar c)
{
    // A colon is not accepted, though XML allows it, so it becomes an underscore and cannot be
    // read as a namespace prefix.
    return c.isLetter() || c == QLatin1Char('_');
}

bool isXMLNameChar(QChar c)
{
    return isXMLNameStart(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
}

QString xmlElementName(const QString& name)
{
    QString result;
    result.reserve(name.size() + 1);
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A surrogate pair is one character, so it gives one underscore; a lone half falls through
        // and gives one too.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            result.append(QLatin1Char('_'));
            ++i;
            continue;
        }
        result.append(isXMLNameChar(c) ? c : QLatin1Char('_'));
    }
    // "2nd_page" becomes "_2nd_page". The empty test must come first, because at(0) needs a
    // character.
    if (result.isEmpty() || !isXMLNameStart(result.at(0)))
        result.prepend(QLatin1Char('_'));
    return result;
}

} // namespace

const VTLKeyValueClass& VTLAssetTagCollection::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAssetTagCollection"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLAssetTagCollection>(); },
        {},
        {},
    });
    return cls;
}

VTLAssetTagCollection::VTLAssetTagCollection(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls)
{
    setAutomaticallyTracksChildrenForUndo(true);
}

VTLKeyValueObjectPtr VTLAssetTagCollection::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr self = VTLTreeModelObject::initWithStorageDictionary(dictionary);
    auto* collection = dynamic_cast<VTLAssetTagCollection*>(self.get());
    if (collection && collection->tags().isEmpty()) {
        struct Default { const char* key; const char* color; };
        static const Default defaults[] = {
            {"AssetDefaultTagNameHeadline", "#7bf279"}, {"AssetDefaultTagNameTeaser", "#f2799e"},
            {"AssetDefaultTagNameBody", "#79c2f2"},     {"AssetDefaultTagNameImage", "#e5f279"},
            {"AssetDefaultTagNameCaption", "#dc79f2"},
        };
        // The defaults are a starting state, not an edit, so appending them must leave nothing to
        // undo.
        collection->setAutomaticallyTracksChildrenForUndo(false);
        for (const Default& d : defaults)
            collection->appendChild(VTLAssetTag::create(
                VTLLocalizedString(QString::fromLatin1(d.key), QStringLiteral("AssetsLocalizable")),
                VTLColor::colorFromCSSHexRepresentation(QString::fromLatin1(d.color)).toQColor()));
    }
    // Reading the stored form switches tracking off; a tag collection's list changes are undoable.
    if (collection)
        collection->setAutomaticallyTracksChildrenForUndo(true);
    return self;
}

VTLAssetTagCollectionPtr VTLAssetTagCollection::createWithDefaultTags()
{
    return VTLModelObject::create<VTLAssetTagCollection>();
}

QList<VTLAssetTagPtr> VTLAssetTagCollection::tags() const
{
    QList<VTLAssetTagPtr> tags;
    for (const VTLModelObjectPtr& child : children())
        if (auto tag = std::dynamic_pointer_cast<VTLAssetTag>(child))
            tags.append(tag);
    return tags;
}

void VTLAssetTagCollection::addAssetTag(const VTLAssetTagPtr& tag, int index)
{
    // An index outside the list is pulled in: with five children, -1 inserts at 0 and 9 appends at
    // 5.
    insertChild(tag, qBound(0, index, numChildren()));
}

VTLAssetTagPtr VTLAssetTagCollection::tagForIdentifier(const QString& identifier) const
{
    for (const VTLAssetTagPtr& tag : tags())
        if (tag->identifier() == identifier)
            return tag;
    return nullptr;
}

QList<VTLAssetTagPtr> VTLAssetTagCollection::addTagsFromCollection(const VTLAssetTagCollection& other)
{
    QList<VTLAssetTagPtr> added;
    for (const VTLAssetTagPtr& tag : other.tags()) {
        // The lookup sees copies appended in earlier rounds, so a second tag with the same
        // identifier only recolours the first. A known tag keeps its name, order and place.
        if (const VTLAssetTagPtr known = tagForIdentifier(tag->identifier())) {
            known->setColor(tag->color());
            continue;
        }
        // The other collection keeps its own; this one gets a copy of the tag.
        auto copy = VTLAssetTag::create(tag->name(), tag->color());
        copy->setOrder(tag->order());
        appendChild(copy);
        added.append(copy);
    }
    return added;
}

QString VTLAssetTagCollection::uniqueNameForTagName(const QString& name, const VTLAssetTag* excluded) const
{
    if (name.isEmpty())
        return name;
    QSet<QString> taken;
    for (const VTLAssetTagPtr& tag : tags())
        if (tag.get() != excluded)
            taken.insert(VTLAssetTag::identifierForName(tag->name()));
    QString candidate = name;
    // The number goes after the original name, not the last candidate: with "Headline" and
    // "headline 2" taken, "Headline" becomes "Headline 3". The loop ends because the taken set is
    // finite.
    for (quint64 n = 2; taken.contains(VTLAssetTag::identifierForName(candidate)); ++n)
        candidate = name + QStringLiteral(" %1").arg(n);
    return candidate;
}

QByteArray VTLAssetTagCollection::xmlDataForInDesignWithCountDictionary(const QHash<QString, quint64>& counts) const
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    QString root;
    for (const VTLAssetTagPtr& tag : tags()) {
        const QString safe = tag->safeNameForExportToInDesign();
        if (safe.isEmpty())
            continue;
        const QString name = xmlElementName(safe);
        const quint64 n = counts.value(tag->identifier(), 1);
        if (n == 0)
            continue;
        const QString rgb = VTLColor::fromQColor(tag->color()).indesignBinary64String();
        // Digits needed for the largest number, so all suffixes have equal length: 9 gives 1, 10
        // gives 2, 99 gives 2. The + 1 is what lifts 10 to two digits. With n = 12 the names run
        // from _01 to _12.
        const int width = n < 2 ? 0 : int(std::ceil(std::log10(double(n) + 1)));
        for (quint64 k = 1; k <= n; ++k) {
            const QString element = n == 1 ? name : name + QStringLiteral("_%1").arg(k, width, 10, QLatin1Char('0'));
            // XML needs a single root, so the first element stays open and encloses the rest,
            // which close themselves. If the first tag has a count of 3, its _1 element holds _2
            // and _3.
            const bool isRoot = root.isEmpty();
            xml += QStringLiteral("<%1 rgb=\"%2\" %3>\n").arg(element, rgb, isRoot ? QString() : QStringLiteral("/"));
            if (isRoot)
                root = element;
        }
    }
    if (!root.isEmpty())
        xml += QStringLiteral("</%1>\n").arg(root);
    return xml.toUtf8();
}

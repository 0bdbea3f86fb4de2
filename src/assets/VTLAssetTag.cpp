/*
 * Keeps a tag's name, colour and order, with the identifier derived from the name. All naming ends
 * in `setValue`, which stores the name and then recomputes the identifier, so renaming a tag
 * changes the key it is found by. The setters for name and colour therefore record their undo step
 * before storing, while the old identifier is still in place. The recorded operation keeps the
 * identifiers from both sides of the change and searches the collection again whenever it is
 * played.
 */
#include "assets/VTLAssetTag.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLNotificationCenter.h"

const QString kVTLAssetTagNameKey = QStringLiteral("name");
const QString kVTLAssetTagColorKey = QStringLiteral("color");
const QString kVTLAssetTagDidChangeColorNotification = QStringLiteral("VTLAssetTagDidChangeColorNotification");
const QString kVTLAssetTagDidChangeColorNotificationColorKey = QStringLiteral("VTLAssetTagDidChangeColorNotificationColorKey");

const VTLKeyValueClass& VTLAssetTag::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAssetTag"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLAssetTag>(); },
        {
            VTLKey(kVTLAssetTagNameKey, VTLValueType::String).stored(),
            VTLKey(kVTLAssetTagColorKey, VTLValueType::Color).stored(),
            VTLKey(kVTLContentTagOrderKey, VTLValueType::UInt).stored().defaultValue(quint64(1)),
        },
        {kVTLTreeModelObjectChildrenKey},
    });
    return cls;
}

VTLAssetTag::VTLAssetTag(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls) {}

VTLAssetTagPtr VTLAssetTag::create(const QString& name, const QColor& color)
{
    auto tag = VTLModelObject::create<VTLAssetTag>();
    // Naming the new tag also replaces the identifier it was created with: "To Do" gives "to_do".
    tag->setValue(kVTLAssetTagNameKey, name);
    tag->setValue(kVTLAssetTagColorKey, color);
    return tag;
}

VTLAssetTagPtr VTLAssetTag::createWithCopyColorName(const QString& name, const QString& colorName)
{
    return create(name, VTLColor::colorWithInCopyUIColors_EnumValueString(colorName).toQColor());
}

namespace {

// A name or colour change of a tag of the application-wide collection. Tags are found by their
// identifier, which follows the name: a path taken when the change was recorded no longer finds a
// renamed tag, and the process-wide registry may answer an element's copy of the same identifier.
// So the tag is looked up in its collection by the identifier it has when the step runs: the new
// name's before an undo, the old name's before a redo (steps run in order, so that is exact).
class VTLAssetTagValueChangeOperation : public VTLChangeActionChangeValueOperation
{
public:
    // `identifierBefore` is the tag's identifier before the change and `identifierAfter` the one
    // it has once the change is made; for a colour change they are equal. Renaming "Red" to "Dark
    // Red" stores "red" and "dark_red": undo looks for "dark_red", redo for "red".
    VTLAssetTagValueChangeOperation(const VTLModelObjectPath& path, const VTLTreeModelObjectPtr& collection,
                                    const QString& identifierBefore, const QString& identifierAfter, const QString& key,
                                    const QVariant& from, const QVariant& to)
        : VTLChangeActionChangeValueOperation(path, nullptr, key, from, to),
          m_collection(collection), m_identifierBefore(identifierBefore), m_identifierAfter(identifierAfter)
    {
    }

    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override
    {
        VTLChangeActionChangeValueOperation::executeForChangeAction(action, tagWithIdentifier(m_identifierBefore, target));
    }
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override
    {
        VTLChangeActionChangeValueOperation::executeReverseForChangeAction(action, tagWithIdentifier(m_identifierAfter, target));
    }

private:
    // Only direct children are searched and the first match wins. The target offered by the caller
    // is ignored, and the result is null when the collection is gone or no child has the
    // identifier.
    VTLModelObjectPtr tagWithIdentifier(const QString& identifier, const VTLModelObjectPtr&) const
    {
        const VTLTreeModelObjectPtr collection = m_collection.lock();
        if (!collection)
            return nullptr;
        for (const auto& child : collection->children())
            if (child && child->identifier() == identifier)
                return child;
        return nullptr;
    }

    // Held weakly, so an undo history that outlives the collection does not keep it alive.
    std::weak_ptr<VTLTreeModelObject> m_collection;
    QString m_identifierBefore;
    QString m_identifierAfter;
};

// Works on its own copy and replaces character by character, so the length stays the same and two
// spaces become two underscores.
QString withUnderscoresForWhiteSpace(QString name)
{
    for (QChar& c : name)
        if (c.isSpace())
            c = QLatin1Char('_');
    return name;
}

} // namespace

// Names that differ only in case, or in a space against an underscore, get the same identifier:
// "To Do" and "to_do" both give "to_do".
QString VTLAssetTag::identifierForName(const QString& name)
{
    return withUnderscoresForWhiteSpace(name.toLower());
}

// Splits a trailing order number off a name: "photo_3" gives "photo" and order 3, provided
// kVTLAssetTagMaximumOrder allows 3. If the ending is not a valid order, the whole name comes back
// and `order` stays 0, so 0 means that none was found. `order` may be null.
QString VTLAssetTag::nameBySplittingTagName(const QString& name, quint64* order)
{
    if (order)
        *order = 0;
    // The last underscore counts, so "a_b_2" splits into "a_b" and 2. A name without an
    // underscore, or ending in one, has no digits to read.
    const int underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0 || underscore == name.size() - 1)
        return name;
    const QStringRef digits = name.midRef(underscore + 1);
    // Compared with the ASCII digits by hand, which keeps out signs, spaces and the digits of
    // other scripts.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return name;
    // Bounded before it is read as a number: a long run stays part of the name.
    if (digits.size() > 4)
        return name;
    // At most four digits reach this line, so the conversion cannot overflow. Leading zeros are
    // accepted: "photo_0012" reads as 12, while "photo_0" fails the lower bound and stays whole.
    const quint64 value = digits.toULongLong();
    if (value < 1 || value > kVTLAssetTagMaximumOrder)
        return name;
    if (order)
        *order = value;
    return name.left(underscore);
}

QString VTLAssetTag::name() const { return value(kVTLAssetTagNameKey).toString(); }

void VTLAssetTag::setName(const QString& name)
{
    const QString previous = this->name();
    if (previous == name)
        return;
    // Naming a tag for the first time and clearing its name are not recorded. The record must come
    // before `setValue`, which changes the identifier that `recordChange` reads as the one before
    // the change.
    if (!previous.isEmpty() && !name.isEmpty())
        recordChange(kVTLAssetTagNameKey, previous, name, identifierForName(name), QStringLiteral("UndoChangeAssetTagName"));
    setValue(kVTLAssetTagNameKey, name);
}

QColor VTLAssetTag::color() const { return value(kVTLAssetTagColorKey).value<QColor>(); }

void VTLAssetTag::setColor(const QColor& color)
{
    const QColor previous = this->color();
    if (previous == color)
        return;
    // A colour does not touch the identifier, so the current one serves for both sides of the
    // step.
    recordChange(kVTLAssetTagColorKey, previous, color, identifier(), QStringLiteral("UndoChangeAssetTagColor"));
    setValue(kVTLAssetTagColorKey, color);
}

void VTLAssetTag::recordChange(const QString& key, const QVariant& from, const QVariant& to, const QString& identifierAfter,
                               const QString& labelKey)
{
    // Only tags of a collection that carries its undo history record (the application-wide one);
    // the copies elements and assets carry change without undo here.
    const VTLTreeModelObjectPtr collection = parentObject();
    const VTLChangeStreamPtr stream = collection ? VTLAssociatedUndoChangeStream(collection.get()) : nullptr;
    // While an action is being undone or redone nothing new is recorded, or playing a step would
    // add another one to the history.
    if (!stream || !stream->shouldRegisterUndo() || stream->isPlayingAnAction())
        return;
    VTLModelObjectPathPtr path = modelObjectPath();
    // Without a model path, a path made of the tag's own identifier is used, as the operation
    // needs one to be built; the tag itself is found through the collection.
    if (!path)
        path = VTLModelObjectPath::create({identifier()});
    auto operation = std::make_shared<VTLAssetTagValueChangeOperation>(
        *path, collection, identifier(), identifierAfter, key, from, to);
    operation->addTraits(operationTraitsForChangeStreamRecording());
    stream->beginDefaultActionWithLabel(VTLLocalizedString(labelKey, QStringLiteral("UndoLocalizable")));
    stream->appendOperationToDefaultAction(operation);
}

quint64 VTLAssetTag::order() const { return value(kVTLContentTagOrderKey).toULongLong(); }
void VTLAssetTag::setOrder(quint64 order) { setValue(kVTLContentTagOrderKey, order); }

QString VTLAssetTag::safeNameForExportToInDesign() const
{
    // Unlike the identifier, the exported name keeps its case: "To Do" becomes "To_Do".
    return withUnderscoresForWhiteSpace(name());
}

// Not random as long as the tag has a name: the same name gives the same identifier each time.
// Only an empty name falls back to the base class's identifier.
QString VTLAssetTag::randomIdentifier() const
{
    const QString identifier = identifierForName(name());
    return identifier.isEmpty() ? VTLTreeModelObject::randomIdentifier() : identifier;
}

void VTLAssetTag::setValue(const QString& key, const QVariant& value)
{
    if (key == kVTLAssetTagColorKey) {
        // The colour is read back before and after storing, and the two are compared, so setting
        // an equal colour posts nothing. Observers are told after the store and can already read
        // the new value from the tag.
        const QColor previous = color();
        VTLTreeModelObject::setValue(key, value);
        const QColor now = color();
        if (previous != now) {
            QVariantMap info;
            // When the colour was cleared the key is left out, so observers must take its absence
            // to mean no colour.
            if (now.isValid())
                info.insert(kVTLAssetTagDidChangeColorNotificationColorKey, now);
            VTLNotificationCenter::defaultCenter().post(kVTLAssetTagDidChangeColorNotification, this, info);
        }
        return;
    }
    // The name has to be stored first, because `randomIdentifier` reads it back from the tag.
    // Clearing the name thus also gives the tag a new identifier from the base class.
    VTLTreeModelObject::setValue(key, value);
    // Every path that names the tag (an edit, undo, a read) re-derives its identity.
    if (key == kVTLAssetTagNameKey)
        setIdentifier(randomIdentifier());
}

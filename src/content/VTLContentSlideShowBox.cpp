/*
 * Shows one image out of a list and remembers, for each image, how it is cropped and which caption
 * text belongs to it. The inherited viewports and scale are live values of the current image
 * alone; on a switch they go into the outgoing image's record, and the incoming image's record is
 * written over them. The current identifier, the record table and the image-to-text mapping are
 * the shared state that assigning, pasting and undo must keep in step. Flags hold back these side
 * effects while stored data is read or a record is applied, and a replayed undo step leaves the
 * state to its own operations.
 */
#include "content/VTLContentSlideShowBox.h"

#include "content/VTLContentIndicatorBox.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardContext.h"

#include <QJsonArray>
#include <QScopedValueRollback>
#include <cmath>

const QString kVTLContentSlideShowBoxCurrentImageIdentifierKey = QStringLiteral("slideShowCurrentImageIdentifier");
const QString kVTLContentSlideShowBoxImageViewportsKey = QStringLiteral("slideShowImageViewports");
const QString kVTLContentSlideShowBoxAssetsImageTextMappingKey = QStringLiteral("slideShowAssetIdToTextBoxAssetIdMapping");
const QString kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey = QStringLiteral("assetAssignmentUndoViewports");
const QString kVTLContentSlideShowBoxImageTextMappingEntriesKey = QStringLiteral("slideShowImageTextMappingEntries");
const QString kVTLContentSlideShowBoxIndicatorBoxName = QStringLiteral("indicatorBox");

namespace {

const QString kChildrenKey = QStringLiteral("children");
const QString kSlideShowClassNameKey = QStringLiteral("___objc_cls_name");
const QString kCaptionClassName = QStringLiteral("VTLContentCaptionTextBox");

VTLContentSlideShowBox& slideShow(VTLKeyValueObject& object)
{
    // An unchecked cast: it holds because the accessors that use it are declared on this class, so
    // the object is a slideshow or derived from one.
    return static_cast<VTLContentSlideShowBox&>(object);
}

const VTLContentSlideShowBox& slideShow(const VTLKeyValueObject& object)
{
    return static_cast<const VTLContentSlideShowBox&>(object);
}

bool isFiniteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The table as a map of stored forms (the form undo keeps and the key's getter answers).
QVariantMap storedTable(const VTLContentSlideShowBox::ViewportTable& table)
{
    QVariantMap map;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        map.insert(it.key(), it.value().storageDictionary().toVariantMap());
    return map;
}

// A table from a map of stored forms; entries that are no dictionaries are dropped.
VTLContentSlideShowBox::ViewportTable tableFromStored(const QJsonObject& stored)
{
    VTLContentSlideShowBox::ViewportTable table;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (const auto record = VTLContentImageViewport::fromStorageDictionary(it.value()))
            table.insert(it.key(), *record);
    return table;
}

// Stored data arrives as a JSON object, undo values and the getters' answers as a variant map.
// Anything else becomes an empty object, so setting the table or the mapping to an invalid value
// empties it.
QJsonObject jsonObjectOf(const QVariant& value)
{
    if (value.userType() == QMetaType::QJsonObject)
        return value.toJsonObject();
    if (value.userType() == QMetaType::QVariantMap)
        return QJsonObject::fromVariantMap(value.toMap());
    return {};
}

// Only text identifiers are kept from a stored or pasted mapping.
QVariantMap sanitizedMapping(const QVariant& value)
{
    QVariantMap mapping;
    const QJsonObject stored = jsonObjectOf(value);
    // An entry needs a non-empty key and a text value: from a to "t1", b to 5 and an empty key to
    // "t2", only the entry for a remains.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (it.value().isString() && !it.key().isEmpty())
            mapping.insert(it.key(), it.value().toString());
    return mapping;
}

VTLInspectorViewElementList slideShowLayout()
{
    QVariantList rows = VTLContentImageBoxCheckboxRows();
    rows.append(VTLContentImageBoxCheckboxRow(QStringLiteral("Show Indicator Dots"), kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey));
    VTLInspectorViewElementList layout{
        {QStringLiteral("viewElementImagePreview"),
         {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSeparatorBelow"), false}}},
        {QStringLiteral("viewElementSlideshowCollection"),
         {{QStringLiteral("viewElementOptionFoldable"), false}, {QStringLiteral("viewElementOptionHaveSpaceAbove"), false}}},
        {QStringLiteral("viewElementMaskEdit"),
         {{QStringLiteral("viewElementOptionInitiallyExpanded"), true},
          {QStringLiteral("viewElementOptionFoldName"), QStringLiteral("Slideshow")},
          {QStringLiteral("viewElementOptionJoinWithElementBelow"), true}}},
        {QStringLiteral("viewElementCheckboxTable"), {{QStringLiteral("viewElementOptionCheckboxTableViewData"), rows}}},
        {QStringLiteral("viewElementAutoplay"), {{QStringLiteral("viewElementOptionFoldable"), false}}},
    };
    layout.append(VTLContentImageBoxFillAndStrokeViewElements());
    return layout;
}

} // namespace

const VTLKeyValueClass& VTLContentSlideShowBox::staticClass()
{
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLContentSlideShowBox"),
            &VTLContentImageBox::staticClass(),
            [] { return std::make_shared<VTLContentSlideShowBox>(); },
            {
                VTLKey(kVTLContentSlideShowBoxCurrentImageIdentifierKey, VTLValueType::String)
                    .stored()
                    .announced()
                    .accessors(
                        [](const VTLKeyValueObject& o) -> QVariant {
                            // No current image is answered as an invalid value rather than as
                            // empty text, and the setter turns an invalid value back into a null
                            // string. Undo can thus return to the state without an image.
                            const QString& current = slideShow(o).slideShowCurrentImageIdentifier();
                            return current.isNull() ? QVariant() : QVariant(current);
                        },
                        [](VTLKeyValueObject& o, const QVariant& v) {
                            slideShow(o).setSlideShowCurrentImageIdentifier(v.isValid() && !v.isNull() ? v.toString() : QString());
                        }),
                VTLKey(kVTLInspectorContentSlideShowBoxAutorunEnabledKey, VTLValueType::Bool).stored().defaultValue(false),
                VTLKey(kVTLInspectorContentSlideShowBoxAutorunIntervalKey, VTLValueType::Double).stored().defaultValue(5.0),
                VTLKey(kVTLContentSlideShowBoxImageViewportsKey, VTLValueType::Map)
                    .stored()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return storedTable(slideShow(o).slideShowImageViewports()); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   // Replaces the whole table. Single records are merged through
                                   // the undo key handled in setValueForUndefinedKey instead.
                                   slideShow(o).setSlideShowImageViewports(tableFromStored(jsonObjectOf(v)));
                               })
                    .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                        // Writes each record's JSON form directly, without the detour through the
                        // variant map that the getter answers.
                        QJsonObject stored;
                        const ViewportTable table = slideShow(o).slideShowImageViewports();
                        for (auto it = table.cbegin(); it != table.cend(); ++it)
                            stored.insert(it.key(), it.value().storageDictionary());
                        return stored;
                    })
                    .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                        // Passing through a table drops entries that are no dictionaries; the
                        // result goes back to the map form because that is what the key's setter
                        // takes.
                        return storedTable(tableFromStored(stored.toObject()));
                    }),
                VTLKey(kVTLContentSlideShowBoxAssetsImageTextMappingKey, VTLValueType::Map)
                    .stored()
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return slideShow(o).slideShowAssetIdToTextBoxAssetIdMapping(); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   VTLContentSlideShowBox& box = slideShow(o);
                                   box.m_mapping = sanitizedMapping(v);
                                   // An undo or redo sets the mapping back: the caption follows.
                                   if (!box.m_decoding)
                                       box.showCaptionTextOfImage(box.m_currentImageIdentifier);
                               }),
                VTLKey(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey, VTLValueType::Bool).stored().announced().defaultValue(true),
            },
            // The live values of the current image; the records are what is stored.
            {kVTLContentImageBoxScaleKey, kVTLInspectorPropertiesInlineViewportKey, kVTLInspectorPropertiesFullscreenViewportKey},
        });
        VTLContentElementDeclareClass(c, {std::nullopt, [](VTLContentElementTables& tables) {
            for (const QString& key : {kVTLInspectorContentSlideShowBoxAutorunEnabledKey, kVTLInspectorContentSlideShowBoxAutorunIntervalKey,
                                       kVTLContentSlideShowBoxCurrentImageIdentifierKey, kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey})
                tables.possibleInspectorBindings.insert(key, true);
            for (const QString& key : {kVTLInspectorContentSlideShowBoxAutorunEnabledKey, kVTLInspectorContentSlideShowBoxAutorunIntervalKey,
                                       kVTLContentSlideShowBoxCurrentImageIdentifierKey, kVTLContentSlideShowBoxImageViewportsKey,
                                       kVTLContentSlideShowBoxAssetsImageTextMappingKey, kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey})
                tables.inspectorKeysForUndoTracking.insert(key, true);
            // The whole table instead of the current image's three values.
            for (const QString& key : {kVTLInspectorPropertiesInlineViewportKey, kVTLInspectorPropertiesFullscreenViewportKey,
                                       kVTLInspectorPropertiesFullscreenOffsetKey})
                tables.assetAssignmentUndoAffectedKeys.insert(key, false);
            tables.assetAssignmentUndoAffectedKeys.insert(kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey, true);
            // The slideshow's own tab stands in for the inherited image tab: the inherited item is
            // taken out and its elements are emptied, while slideShowLayout brings along the image
            // box's checkbox rows and its fill and stroke elements.
            tables.tabItems.removeAll(kVTLInspectorItemTypeImageBox);
            tables.prependTabItem(kVTLInspectorItemTypeSlideshowBox, kVTLInspectorViewControllerItemSlideshowBox, slideShowLayout());
            tables.tabItemViewElements.insert(kVTLInspectorItemTypeImageBox, {});
        }});
        return c;
    }();
    return cls;
}

VTLContentSlideShowBox::VTLContentSlideShowBox(const VTLKeyValueClass& cls) : VTLContentImageBox(cls) {}

VTLContentSlideShowBox::~VTLContentSlideShowBox() = default;

VTLKeyValueObjectPtr VTLContentSlideShowBox::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // While the stored keys are read, the current image is only remembered: the table, mapping
    // and caption are not all read yet.
    m_decoding = true;
    VTLKeyValueObjectPtr result = VTLContentImageBox::initWithStorageDictionary(dictionary);
    m_decoding = false;
    // The base may answer another object than this one; that object is returned as it is, and the
    // steps below would finish the wrong box.
    if (result.get() != this)
        return result;
    setUp();
    // Only now are the current identifier and the table both complete, whatever order the keys
    // were read in, so the inherited live values can be filled from the record. Without a record
    // they stay as the base left them.
    if (const auto found = m_viewports.constFind(m_currentImageIdentifier); found != m_viewports.cend())
        applyViewport(*found);
    // Forgets an indicator registered so far; indicatorBox answers none until makeIndicator runs
    // again.
    m_passiveBoxes.clear();
    return result;
}

// Shared by loading and by the conversion from an image box. A second call replaces the token, so
// the box does not collect observers.
void VTLContentSlideShowBox::setUp()
{
    observeLastImported();
}

void VTLContentSlideShowBox::observeLastImported()
{
    // The observer block holds a weak reference: a strong one would keep the box alive for as long
    // as it observes. When the box is gone, the lock fails and the notification is ignored.
    const std::weak_ptr<VTLModelObject> weak = sharedModelObject();
    m_lastImportedToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification, nullptr, [weak](const VTLNotification&) {
            if (const auto self = std::static_pointer_cast<VTLContentSlideShowBox>(weak.lock()))
                self->lastImportedIdentifiersDidUpdate();
        });
}

void VTLContentSlideShowBox::lastImportedIdentifiersDidUpdate()
{
    // A current image that is real and still assigned is kept. The placeholder, or an image no
    // longer in the list, gives way to the first assigned one, and with an empty list nothing
    // changes.
    const QStringList assigned = assignedAssetIdentifiers();
    const QString current = m_currentImageIdentifier;
    if (!current.isEmpty() && current != defaultAssetIdentifier() && assigned.contains(current))
        setSlideShowCurrentImageIdentifier(current);  // re-points the caption
    else if (!assigned.isEmpty())
        setSlideShowCurrentImageIdentifier(assigned.first());
}

std::optional<QJsonObject> VTLContentSlideShowBox::migrateStorageDictionary(const QJsonObject& dictionary, const QString& fromVersion,
                                                                            const QString& toVersion)
{
    std::optional<QJsonObject> migrated = VTLContentImageBox::migrateStorageDictionary(dictionary, fromVersion, toVersion);
    // Only data from before 1.0.1 is converted further: 1.0.0 goes on, 1.0.1 returns here with the
    // base's result. A migration the base gave up on is passed through as it is.
    if (!migrated || VTLVersioningCompareStandardizedVersions(fromVersion, QStringLiteral("1.0.1")) >= 0)
        return migrated;
    QJsonObject result = *migrated;
    result.remove(QStringLiteral("boundContentElementIdentifiers"));
    // A newly created slideshow serves as the pattern: its children, in stored form, are what a
    // box without a caption receives.
    const QJsonArray fresh = VTLModelObject::create<VTLContentSlideShowBox>()->propertiesJSONDictionary().value(kChildrenKey).toArray();
    QStringList captionClasses{kCaptionClassName};
    for (const QJsonValue& child : fresh)
        captionClasses.append(child.toObject().value(kSlideShowClassNameKey).toString());
    // A stored caption keeps its texts (and the mapping that points at them); only the other
    // children are replaced by a new slideshow's.
    QJsonArray kept;
    for (const QJsonValue& child : result.value(kChildrenKey).toArray())
        if (child.isObject() && captionClasses.contains(child.toObject().value(kSlideShowClassNameKey).toString()))
            kept.append(child);
    // Without a stored caption there are no texts to keep, so the children are taken over as a
    // whole from the new slideshow.
    if (kept.isEmpty()) {
        result.insert(kChildrenKey, fresh);
        return result;
    }
    QJsonArray children{kept.first()};
    for (const QJsonValue& child : fresh)
        if (!captionClasses.contains(child.toObject().value(kSlideShowClassNameKey).toString()))
            children.append(child);
    result.insert(kChildrenKey, children);
    return result;
}

// ---- passive box -----------------------------------------------------------------------------

std::shared_ptr<VTLContentIndicatorBox> VTLContentSlideShowBox::makeIndicator() const
{
    auto indicator = VTLModelObject::create<VTLContentIndicatorBox>();
    // The method is const because generatePassiveBoxes is, yet it registers the indicator in
    // m_passiveBoxes. The cast only serves to hand this box over as the indicator's main box.
    auto* self = const_cast<VTLContentSlideShowBox*>(this);
    indicator->setMainBox(std::static_pointer_cast<VTLContentBox>(self->sharedModelObject()));
    if (const VTLModelDocumentContextPtr document = this->document())
        indicator->setDocument(document);
    // Derived from the images: the slideshow adds and removes it, also on undo and redo, so its
    // coming and going is not an undo step of its own.
    indicator->setRefusesAutomaticUndoTrackingAsChild(true);
    indicator->refreshFrame();
    // Stored under a fixed name, so a new indicator takes the place of the earlier one and
    // indicatorBox finds at most one.
    m_passiveBoxes.insert(kVTLContentSlideShowBoxIndicatorBoxName, indicator);
    return indicator;
}

QList<VTLKeyValueObjectPtr> VTLContentSlideShowBox::generatePassiveBoxes() const
{
    // Dots only for real images: a box that shows its placeholder has no indicator.
    if (!hasRealImage()) {
        // The entry is dropped as well, otherwise indicatorBox would go on answering an indicator
        // that is no longer among the passive boxes.
        m_passiveBoxes.remove(kVTLContentSlideShowBoxIndicatorBoxName);
        return {};
    }
    const auto indicator = makeIndicator();
    indicator->setVisible(value(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey).toBool());
    return {indicator};
}

std::shared_ptr<VTLContentIndicatorBox> VTLContentSlideShowBox::indicatorBox() const
{
    return std::dynamic_pointer_cast<VTLContentIndicatorBox>(m_passiveBoxes.value(kVTLContentSlideShowBoxIndicatorBoxName));
}

bool VTLContentSlideShowBox::hasRealImage() const
{
    // Asked at every assignment: the first image that is not the placeholder answers it.
    const QString defaultIdentifier = defaultAssetIdentifier();
    const QStringList assigned = assignedAssetIdentifiers();
    return std::any_of(assigned.cbegin(), assigned.cend(), [&](const QString& identifier) { return identifier != defaultIdentifier; });
}

// Brings the indicator in line with the images and can be called at any time: it creates a missing
// one, refreshes an existing one, or removes it when the last real image is gone. A box without a
// parent only registers the indicator and inserts it nowhere.
void VTLContentSlideShowBox::refreshIndicatorBox()
{
    const VTLTreeModelObjectPtr container = parentObject();
    std::shared_ptr<VTLContentIndicatorBox> indicator = indicatorBox();
    if (hasRealImage()) {
        if (!indicator) {
            indicator = makeIndicator();
            indicator->setVisible(value(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey).toBool());
            if (container) {
                container->removeChild(indicator);
                // The position is taken after the removal, which could have shifted it. A
                // slideshow at position 2 gets its indicator at 3, directly behind it; if the
                // parent does not list the slideshow, the indicator goes to the end.
                const qint64 at = container->indexOfChild(sharedModelObject());
                container->insertChild(indicator, at == VTLNotFound ? container->numChildren() : int(at) + 1);
            }
        }
        indicator->refreshFrame();
    } else if (indicator) {
        if (container)
            container->removeChild(indicator);
        m_passiveBoxes.remove(kVTLContentSlideShowBoxIndicatorBoxName);
    }
}

// ---- current image ---------------------------------------------------------------------------

QString VTLContentSlideShowBox::defaultAssetIdentifier() const
{
    const VTLModelObjectPtr asset = defaultAsset();
    return asset ? asset->identifier() : QString();
}

// Switches the shown image in a fixed order. Going from A to B, the caption turns to B's text, the
// live viewports and scale are saved under A, the member becomes B, and B's record is written to
// the live values. If the member changed before the save, A's crop would end up in B's record.
void VTLContentSlideShowBox::setSlideShowCurrentImageIdentifier(const QString& identifier)
{
    if (m_decoding) {
        m_currentImageIdentifier = identifier;
        return;
    }
    // The caption follows also when the image stays current.
    showCaptionTextOfImage(identifier);
    // A null current image never counts as unchanged. Clearing the member beforehand therefore
    // forces a full pass, which the paste and the conversion from an image box rely on.
    if (!m_currentImageIdentifier.isNull() && identifier == m_currentImageIdentifier)
        return;
    // The outgoing image's record, while it is still shown (an undo may have taken it out already).
    if (!m_currentImageIdentifier.isEmpty() && m_currentImageIdentifier != defaultAssetIdentifier()
        && assignedAssetIdentifiers().contains(m_currentImageIdentifier))
        storeViewport(m_currentImageIdentifier);
    // Looked up only after the outgoing image is saved: storeViewport inserts into the same table,
    // and an iterator taken earlier need not outlive that.
    const auto found = m_viewports.constFind(identifier);
    const std::optional<VTLContentImageViewport> record =
        found != m_viewports.cend() ? std::optional<VTLContentImageViewport>(*found) : std::nullopt;
    m_currentImageIdentifier = identifier;
    noteStoredFormChange();  // the member is the stored value
    if (record) {
        applyViewport(record);
        return;
    }
    // An image without a record is shown for the first time: the base resets the values that
    // depend on the image, and the result becomes its first record. The placeholder gets no record
    // here. The member must already be set, because imageAsset resolves the asset from it.
    const VTLModelObjectPtr asset = imageAsset();
    const auto* content = dynamic_cast<const VTLContentAsset*>(asset.get());
    if (asset && !(content && content->isDefaultAsset())) {
        resetImageAssetSpecificDataForAsset(asset);
        storeViewport(asset->identifier());
    }
}

void VTLContentSlideShowBox::storeViewport(const QString& identifier)
{
    // Starts from the existing record, or a default one, and overwrites the two viewports and the
    // scale with the live values.
    VTLContentImageViewport record = m_viewports.value(identifier);
    record.setInlineViewPort(viewport());
    record.setFullscreenViewPort(fullscreenViewport());
    record.setScale(scale());
    // A scale of 0, below 0, infinite or NaN becomes 1; the negated comparison is what catches
    // NaN. The live value is corrected too. That setValue can come back into this method for the
    // current image, but it then finds a scale of 1 and goes no deeper.
    if (!(record.scale() > 0) || !std::isfinite(record.scale())) {
        record.setScale(1);
        setValue(kVTLContentImageBoxScaleKey, 1.0);
    }
    if (!identifier.isEmpty())
        m_viewports.insert(identifier, record);
    noteStoredFormChange();
}

void VTLContentSlideShowBox::applyViewport(const std::optional<VTLContentImageViewport>& record)
{
    if (!record)
        return;
    const QRectF inlineViewport = record->inlineViewPort(), fullscreen = record->fullscreenViewPort();
    // Keeps setValue from storing after each of the three steps. Otherwise the first one would
    // write the new inline viewport together with the previous image's fullscreen viewport and
    // scale into the record being applied. The flag returns to its former value when the method
    // ends.
    const QScopedValueRollback<bool> applying(m_applyingViewport, true);
    // A viewport with a NaN or infinite part is applied as an empty rectangle and a useless scale
    // as 1, so damaged stored numbers do not reach the live values.
    setValue(kVTLInspectorPropertiesInlineViewportKey, isFiniteRect(inlineViewport) ? inlineViewport : QRectF());
    setValue(kVTLInspectorPropertiesFullscreenViewportKey, isFiniteRect(fullscreen) ? fullscreen : QRectF());
    setValue(kVTLContentImageBoxScaleKey, record->scale() > 0 && std::isfinite(record->scale()) ? record->scale() : 1.0);
}

void VTLContentSlideShowBox::nextImage()
{
    const QStringList assigned = assignedAssetIdentifiers();
    // Nothing to move to without images (the position would be taken modulo zero).
    if (assigned.isEmpty())
        return;
    // An image that is not in the list gives -1 and so leads to the first one. With three images,
    // position 2 leads to 3 modulo 3, which is 0. The change goes through the announced key, not
    // straight to the setter, so observers of the key learn of it.
    const qsizetype i = assigned.indexOf(m_currentImageIdentifier);
    setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, assigned.at((i + 1) % assigned.size()));
}

void VTLContentSlideShowBox::previousImage()
{
    const QStringList assigned = assignedAssetIdentifiers();
    if (assigned.isEmpty())
        return;
    qsizetype i = assigned.indexOf(m_currentImageIdentifier);
    // From the first image, and from an image that is not assigned, to the last.
    if (i <= 0)
        i = assigned.size();
    // With three images, position 2 leads to 1, while positions 0 and -1 were both raised to 3
    // above and lead to 2.
    setValue(kVTLContentSlideShowBoxCurrentImageIdentifierKey, assigned.at(i - 1));
}

VTLModelObjectPtr VTLContentSlideShowBox::imageAsset() const
{
    // The placeholder stands in without a document, without images, or when it is itself the only
    // one assigned. In the other cases the current image decides, and without one the answer is
    // null.
    const QStringList assigned = assignedAssetIdentifiers();
    const VTLModelObjectPtr fallback = defaultAsset();
    if (!document() || assigned.isEmpty() || (assigned.size() == 1 && fallback && assigned.first() == fallback->identifier()))
        return fallback;
    return m_currentImageIdentifier.isEmpty() ? nullptr : resolveAssetIdentifier(m_currentImageIdentifier);
}

QRectF VTLContentSlideShowBox::viewportForAssetIdentifier(const QString& identifier) const
{
    // For the current image the live value counts; another image is answered from its record, and
    // one without a record gets the viewport of a default record.
    if (identifier == m_currentImageIdentifier)
        return viewport();
    return m_viewports.value(identifier).inlineViewPort();
}

QRectF VTLContentSlideShowBox::fullscreenViewportForAssetIdentifier(const QString& identifier) const
{
    return m_viewports.value(identifier).fullscreenViewPort();
}

QSizeF VTLContentSlideShowBox::workingImageSizeForAssetIdentifier(const QString& identifier) const
{
    // An identifier without an asset and an asset that offers no image facts both end as a null
    // pointer here, which is answered with 0 by 0. The following three methods treat these cases
    // the same way, with an empty URL for the addresses.
    const auto* facts = dynamic_cast<const VTLContentImageAsset*>(assetForIdentifier(identifier).get());
    return facts ? facts->workingImageSize() : QSizeF(0, 0);
}

QSizeF VTLContentSlideShowBox::originalImageSizeForAssetIdentifier(const QString& identifier) const
{
    const auto* facts = dynamic_cast<const VTLContentImageAsset*>(assetForIdentifier(identifier).get());
    return facts ? facts->originalImageSize() : QSizeF(0, 0);
}

QUrl VTLContentSlideShowBox::workingImageURLForAssetIdentifier(const QString& identifier) const
{
    const auto* facts = dynamic_cast<const VTLContentImageAsset*>(assetForIdentifier(identifier).get());
    return facts ? facts->workingImageURL() : QUrl();
}

QUrl VTLContentSlideShowBox::originalImageURLForAssetIdentifier(const QString& identifier) const
{
    const auto* facts = dynamic_cast<const VTLContentImageAsset*>(assetForIdentifier(identifier).get());
    return facts ? facts->originalImageURL() : QUrl();
}

void VTLContentSlideShowBox::setSlideShowImageViewports(const ViewportTable& table)
{
    m_viewports = table;
    noteStoredFormChange();
    // While stored data is read, the table is only kept; initWithStorageDictionary applies the
    // current record at the end. Later calls apply it at once, so an undo that sets the table back
    // also changes the picture shown.
    if (m_decoding)
        return;
    if (const auto found = m_viewports.constFind(m_currentImageIdentifier); found != m_viewports.cend())
        applyViewport(*found);
}

// ---- captions --------------------------------------------------------------------------------

void VTLContentSlideShowBox::showCaptionTextOfImage(const QString& imageIdentifier)
{
    // An image without a text, or an empty identifier, leaves the caption on the text it already
    // shows.
    if (const QString text = m_mapping.value(imageIdentifier).toString(); !imageIdentifier.isEmpty() && !text.isEmpty())
        if (VTLContentImageCaption* caption = VTLContentImageCaptionOf(captionBox()))
            caption->setCurrentTextAssetIdentifier(text);
}

// Answers an entry for every non-empty identifier asked for, mapped or not. If only a has a text,
// asking for a and b gives a with its text and b with an invalid value; that invalid value later
// tells mergeMappingEntries to remove b.
QVariantMap VTLContentSlideShowBox::mappingEntries(const QStringList& imageIdentifiers) const
{
    QVariantMap entries;
    for (const QString& identifier : imageIdentifiers)
        if (!identifier.isEmpty())
            entries.insert(identifier, m_mapping.value(identifier));
    return entries;
}

void VTLContentSlideShowBox::mergeMappingEntries(const QVariantMap& entries)
{
    // Touches only the images named in the entries: an invalid or null value removes the mapping,
    // text replaces it, and a value of another type is skipped. Mappings of other images stay, so
    // undoing one assignment does not disturb them.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        if (!it.value().isValid() || it.value().isNull())
            m_mapping.remove(it.key());
        else if (it.value().userType() == QMetaType::QString)
            m_mapping.insert(it.key(), it.value());
    }
    noteStoredFormChange();
}

void VTLContentSlideShowBox::recordMappingChange(const QVariantMap& before)
{
    // Reads the same identifiers again that the caller noted before its change. Every step in
    // between that alters these entries is thus covered by one operation, and an unchanged mapping
    // records nothing.
    const QVariantMap after = mappingEntries(before.keys());
    if (before != after)
        recordSecondaryChange(kVTLContentSlideShowBoxImageTextMappingEntriesKey, before, after);
}

void VTLContentSlideShowBox::recordCurrentImageChange(const QString& before)
{
    // The current image is a member, not a recorded value: an undo of the assignment that moved
    // it brings it back here.
    if (before != m_currentImageIdentifier)
        recordSecondaryChange(kVTLContentSlideShowBoxCurrentImageIdentifierKey, before, m_currentImageIdentifier);
}

void VTLContentSlideShowBox::recordSecondaryChange(const QString& key, const QVariant& before, const QVariant& after)
{
    // Nothing is recorded without a recording stream, while undo registration is off, or for a box
    // without a valid path, since the operation finds its object again by that path.
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    const VTLModelObjectPathPtr path = modelObjectPath();
    if (!stream || !stream->shouldRegisterUndo() || !path || !path->isValidPath())
        return;
    // Joins the action in progress, so the change is undone together with the assignment that
    // caused it; if there is none, an action without a label is opened to take it.
    if (!stream->currentDefaultAction())
        stream->beginDefaultActionWithLabel(QString());
    auto operation = std::make_shared<VTLChangeActionChangeValueOperation>(*path, document(), key, before, after);
    operation->addTraits(kVTLChangeActionOperationTraitSecondary);
    stream->appendOperationToDefaultAction(operation);
}

void VTLContentSlideShowBox::mapImageId(const QString& imageIdentifier, const QString& textIdentifier)
{
    if (imageIdentifier.isEmpty())
        return;
    // Only a null text removes the mapping. An empty but non-null text is stored, although
    // showCaptionTextOfImage treats it like a missing one. No undo operation is recorded here.
    if (textIdentifier.isNull())
        m_mapping.remove(imageIdentifier);
    else
        m_mapping.insert(imageIdentifier, textIdentifier);
    noteStoredFormChange();
}

void VTLContentSlideShowBox::updateTextAssetIdForCurrentImageId(const QString& textIdentifier)
{
    if (m_currentImageIdentifier.isEmpty() || textIdentifier.isEmpty())
        return;
    const QVariantMap before = mappingEntries({m_currentImageIdentifier});
    // During a replay the mapping stays untouched, because the step sets it by its own operation;
    // before and after are then equal and nothing new is recorded.
    if (!isReplayingRecordedStep())
        m_mapping.insert(m_currentImageIdentifier, textIdentifier);
    noteStoredFormChange();
    // Sets the same image again on purpose: the setter returns early for an unchanged image, but
    // only after it has pointed the caption at the new text.
    setSlideShowCurrentImageIdentifier(m_currentImageIdentifier);
    recordMappingChange(before);
}

QList<VTLImageTextAssetContainer> VTLContentSlideShowBox::slideshowAssets() const
{
    QList<VTLImageTextAssetContainer> rows;
    // Adds one row per assigned identifier in list order, even when neither the image nor the text
    // can be resolved, so a row's index is the image's position.
    for (const QString& identifier : assignedAssetIdentifiers()) {
        VTLImageTextAssetContainer row;
        if (VTLModelObjectPtr image = resolveAssetIdentifier(identifier); dynamic_cast<const VTLContentImageAsset*>(image.get()))
            row.imageAsset = std::move(image);
        const QString text = m_mapping.value(identifier).toString();
        if (VTLModelObjectPtr asset = text.isEmpty() ? nullptr : resolveAssetIdentifier(text);
            asset && asset->isKindOf(QStringLiteral("VTLTextAsset")))
            row.textAsset = std::move(asset);
        rows.append(row);
    }
    return rows;
}

// ---- assets ----------------------------------------------------------------------------------

void VTLContentSlideShowBox::assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options)
{
    // A null asset, one already assigned or one the box does not accept skips the whole
    // assignment; only the indicator is refreshed at the end.
    if (asset && !hasAsset(asset) && acceptsAsset(asset)) {
        QVariantMap o = options;
        // The entries this assignment may change: the placeholder's and the image's.
        const QVariantMap before = mappingEntries({defaultAssetIdentifier(), asset->identifier()});
        // Noted before the assignment changes it: a replay puts this value back afterwards, and a
        // first run records the difference for undo.
        const QVariant constrained = value(kVTLInspectorMetricsConstrainProportionsActiveKey);
        // A replayed step restores the caption's texts and the mapping by their own operations.
        const bool replaying = isReplayingRecordedStep();
        if (asset->className() == QLatin1String("VTLImageAsset")) {
            const auto* facts = dynamic_cast<const VTLContentImageAsset*>(asset.get());
            setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, facts && facts->areResourcesAvailable());
            // A replayed step sets the current image by its own operation.
            if (!replaying) {
                const QString current = m_currentImageIdentifier;
                // The image becomes current before the base assigns it. The outgoing image's live
                // values are thus saved in its own record before the new image is fitted to the
                // box.
                setSlideShowCurrentImageIdentifier(asset->identifier());
                recordCurrentImageChange(current);
            }
        }
        const std::shared_ptr<VTLContentBox> caption = captionBox();
        if (!o.value(kVTLContentElementAssignAssetOptionKeepBoxState).toBool()) {
            const QStringList assigned = assignedAssetIdentifiers();
            const QString defaultIdentifier = defaultAssetIdentifier();
            // True when the placeholder is the one image in the list. With the placeholder d and
            // the caption text t, assigning a removes the mapping of d and maps a to t, so text
            // typed before the first image is kept.
            if (assigned.size() == 1 && !defaultIdentifier.isEmpty() && assigned.first() == defaultIdentifier) {
                // The placeholder is replaced: the image takes over the caption's text.
                if (!replaying) {
                    m_mapping.remove(defaultIdentifier);
                    if (const VTLModelObjectPtr text = caption ? caption->anyAssignedAsset() : nullptr)
                        m_mapping.insert(asset->identifier(), text->identifier());
                }
                o.insert(kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset, true);
            } else if (caption && !replaying) {
                // A further image gets a default text assigned to the caption and is mapped to it.
                // More than one default text is allowed as soon as the mapping holds an entry, and
                // the notification is off because this is part of the image's assignment.
                const VTLModelObjectPtr text = caption->defaultAsset();
                caption->assignAsset(text, kVTLContentElementInsertionAfterIndex,
                                     {{kVTLContentElementAssignAssetOptionNotify, false},
                                      {kVTLContentElementAssignAssetOptionAllowMultipleDefaultAssets, !m_mapping.isEmpty()},
                                      {kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset,
                                       o.value(kVTLContentElementAssignAssetOptionShouldReplaceTheOneDefaultAsset).toBool()}});
                if (text)
                    m_mapping.insert(asset->identifier(), text->identifier());
            }
            noteStoredFormChange();
        }
        // A replayed assignment brings the image's record back by the step's own operations; fitting
        // the image to the box would write its defaults into the record of the image shown meanwhile.
        if (replaying)
            o.insert(kVTLContentElementAssignAssetOptionKeepBoxState, true);
        VTLContentImageBox::assignAsset(asset, index, o);
        // The caption shows the new current image's text, which the mapping has only now.
        if (!replaying)
            showCaptionTextOfImage(m_currentImageIdentifier);
        // Comes after the last change to the mapping, so the comparison with the entries noted at
        // the start sees the final state.
        recordMappingChange(before);
        // "Constrain proportions" is undone with the assignment; a replayed assignment leaves it
        // to the step's own operation.
        if (replaying)
            setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, constrained);
        else if (const QVariant now = value(kVTLInspectorMetricsConstrainProportionsActiveKey); now != constrained)
            recordSecondaryChange(kVTLInspectorMetricsConstrainProportionsActiveKey, constrained, now);
    }
    // Runs for refused assets too; the call changes nothing in the tree when the indicator already
    // fits the images.
    refreshIndicatorBox();
}

// Takes an image out in a set order: its text leaves the caption, its mapping goes, a neighbour
// becomes current, the base removes the image, and last its record is dropped. During a replay the
// caption, the mapping and the current image are left to the step's own operations.
void VTLContentSlideShowBox::unassignAsset(const VTLModelObjectPtr& asset, bool notify)
{
    if (!asset || !acceptsAsset(asset))
        return;
    const QString identifier = asset->identifier();
    const QString text = m_mapping.value(identifier).toString();
    const std::shared_ptr<VTLContentBox> caption = captionBox();
    const QVariantMap before = mappingEntries({identifier});
    // A replayed step restores the caption's texts and the mapping by their own operations.
    const bool replaying = isReplayingRecordedStep();
    if (caption && !text.isEmpty() && !replaying)
        if (const VTLModelObjectPtr textAsset = caption->assetForIdentifier(text))
            caption->unassignAsset(textAsset);
    if (!replaying)
        m_mapping.remove(identifier);
    if (identifier == m_currentImageIdentifier && !replaying) {
        // The neighbour in the list becomes current: the next, else the previous.
        const QStringList assigned = assignedAssetIdentifiers();
        // The neighbour is found while the image is still listed, since its position is lost
        // afterwards. From a, b, c, removing b shows c, and removing c shows b; removing the only
        // image leaves a null identifier. Further entries with the same identifier are passed
        // over.
        const qsizetype at = assigned.indexOf(identifier);
        QString neighbour;
        for (qsizetype i = at + 1; at >= 0 && i < assigned.size() && neighbour.isNull(); ++i)
            if (assigned.at(i) != identifier)
                neighbour = assigned.at(i);
        for (qsizetype i = at - 1; i >= 0 && neighbour.isNull(); --i)
            if (assigned.at(i) != identifier)
                neighbour = assigned.at(i);
        // The setter once more saves the live values under the outgoing image, which is still
        // assigned at this point, so its record is up to date when the base runs.
        setSlideShowCurrentImageIdentifier(neighbour);
        recordCurrentImageChange(identifier);
    }
    VTLContentImageBox::unassignAsset(asset, notify);
    refreshIndicatorBox();
    if (m_removeViewportOnUnassign)
        m_viewports.remove(identifier);
    // The record goes only after the base has run, as the base can still ask for it through
    // assetAssignmentUndoValueForAsset.
    noteStoredFormChange();
    // The caption may have shown the removed image's text: it shows the current image's again.
    if (!replaying)
        showCaptionTextOfImage(m_currentImageIdentifier);
    recordMappingChange(before);
}

void VTLContentSlideShowBox::unassignAssetRemoveViewport(const VTLModelObjectPtr& asset, bool removeViewport)
{
    // The choice travels in a member because unassignAsset has the signature of the method it
    // overrides. It returns to true afterwards, so a plain unassignAsset drops the record.
    m_removeViewportOnUnassign = removeViewport;
    unassignAsset(asset, true);
    m_removeViewportOnUnassign = true;
}

bool VTLContentSlideShowBox::contentElementHandleDragOperationForDraggingInfo(const VTLContentElementDraggingInfo& info,
                                                                               VTLWebView* targetView)
{
    const QStringList assigned = assignedAssetIdentifiers();
    // Done before the base handles the drop: the setter saves the outgoing image's record only
    // while that image is still in the list. The test compares plain counts, for example three
    // valid items dropped on a box with three images.
    if (!assigned.isEmpty() && info.numberOfValidItemsForDrop == assigned.size())
        setSlideShowCurrentImageIdentifier(assigned.first());
    return VTLContentImageBox::contentElementHandleDragOperationForDraggingInfo(info, targetView);
}

void VTLContentSlideShowBox::assignDefaultAsset()
{
    VTLContentImageBox::assignDefaultAsset();
    // The base changes the list but not the member; without this the current image could name one
    // that is no longer assigned.
    if (const QStringList assigned = assignedAssetIdentifiers(); !assigned.isEmpty())
        setSlideShowCurrentImageIdentifier(assigned.first());
}

// ---- conversion and paste --------------------------------------------------------------------

VTLContentSlideShowBox::Ptr VTLContentSlideShowBox::slideShowWithContentImageBox(const VTLContentImageBox::Ptr& imageBox)
{
    if (!imageBox)
        return nullptr;
    // The conversion goes through the image box's pasteboard form, which is read back as a
    // slideshow. An empty list or an object of another class gives null, and the image box itself
    // is only read.
    const QJsonObject list = imageBox->propertyListForPasteboardType(kVTLPasteboardImageBoxPBoardType);
    if (list.isEmpty())
        return nullptr;
    const auto box = std::dynamic_pointer_cast<VTLContentSlideShowBox>(
        VTLModelObject::modelForPasteboardDictionary(list, kVTLPasteboardImageBoxPBoardType, &staticClass()));
    if (!box)
        return nullptr;
    // Until the page editor offers an active page, the page pasted into is the image box's own.
    const VTLModelObjectPtr container = imageBox->containerPage();
    const VTLModelDocumentContextPtr document = imageBox->document();
    // The two calls belong together in this order: the first notes the identifiers and positions,
    // the second uses them up and clears the record table. The record for the image is therefore
    // inserted only further below.
    box->prepareForPastingIntoContainer(container, imageBox, document);
    box->finishPastingIntoContainer(container, imageBox, document);
    box->setUp();
    const QString first = box->assignedAssetIdentifiers().value(0);
    if (first.isEmpty())
        return box;
    if (const std::shared_ptr<VTLContentBox> caption = box->captionBox(); caption && !caption->assignedAssetIdentifiers().isEmpty())
        box->mapImageId(first, caption->assignedAssetIdentifiers().first());
    VTLContentImageViewport record;
    record.setInlineViewPort(imageBox->viewport());
    record.setFullscreenViewPort(imageBox->fullscreenViewport());
    const double s = imageBox->scale();
    record.setScale(s > 0 && std::isfinite(s) ? s : 1.0);
    // The record must be in the table before the image is made current. The setter then applies
    // the image box's crop; without a record it would fit the image anew and lose that crop.
    box->m_viewports.insert(first, record);
    box->m_currentImageIdentifier.clear();
    box->setSlideShowCurrentImageIdentifier(first);
    return box;
}

void VTLContentSlideShowBox::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                            const VTLModelDocumentContextPtr& document)
{
    // Taken before the base runs, because the pasted images and texts can have new identifiers
    // afterwards. Lists are kept besides the mapping since positions are what still matches then.
    PasteState state;
    state.mapping = m_mapping;
    state.viewports = m_viewports;
    state.assigned = assignedAssetIdentifiers();
    // Stays -1 without a current image and for one that is not in the list;
    // finishPastingIntoContainer then chooses the first image.
    state.currentPosition = m_currentImageIdentifier.isEmpty() ? -1 : state.assigned.indexOf(m_currentImageIdentifier);
    if (const std::shared_ptr<VTLContentBox> caption = captionBox())
        state.captionAssigned = caption->assignedAssetIdentifiers();
    m_paste = state;
    VTLContentImageBox::prepareForPastingIntoContainer(container, topLevel, document);
}

// Records and captions follow the images by position: the pasted box holds its images in the
// copied order, under new identifiers when they were imported into another project. The caption's
// texts are found by their position in the caption as well, so the result does not depend on
// whether the caption finished its own paste first.
void VTLContentSlideShowBox::finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                        const VTLModelDocumentContextPtr& document)
{
    VTLContentImageBox::finishPastingIntoContainer(container, topLevel, document);
    // The records are keyed by the old identifiers, so the table is emptied and filled again from
    // the saved state.
    m_viewports.clear();
    noteStoredFormChange();
    std::optional<PasteState> saved;
    // Leaves m_paste empty, so a later finish without its own prepare does not work with stale
    // positions.
    std::swap(saved, m_paste);
    if (!saved || !VTLModelObjectsPBoardContext::currentContextForDocument(document.get()))
        return;
    const QStringList assigned = assignedAssetIdentifiers();
    const std::shared_ptr<VTLContentBox> caption = captionBox();
    const QStringList captionNow = caption ? caption->assignedAssetIdentifiers() : QStringList();
    QVariantMap mapping = m_mapping;
    // Pairs old and new images by position. If a, b became x, y, and b's text was second in the
    // caption, y is mapped to the text that is second now. A text not found by position keeps its
    // old identifier. The shorter list ends the loop.
    for (qsizetype i = 0; i < saved->assigned.size() && i < assigned.size(); ++i) {
        const QString& old = saved->assigned.at(i);
        const QString& now = assigned.at(i);
        if (const auto record = saved->viewports.constFind(old); record != saved->viewports.cend())
            m_viewports.insert(now, *record);
        if (const QString text = saved->mapping.value(old).toString(); !text.isEmpty()) {
            const qsizetype at = saved->captionAssigned.indexOf(text);
            mapping.insert(now, at >= 0 && at < captionNow.size() ? captionNow.at(at) : text);
        }
    }
    // Entries under old identifiers go, except where the identifier is still assigned: pasted
    // within the same project, the images can keep theirs, and the entry just written must
    // survive.
    for (const QString& old : std::as_const(saved->assigned))
        if (!assigned.contains(old))
            mapping.remove(old);
    m_mapping = mapping;
    const QString current = assigned.value(saved->currentPosition >= 0 ? saved->currentPosition : 0);
    // Cleared so that the setter makes a full pass, and so that the live values are not saved
    // under an identifier from before the paste.
    m_currentImageIdentifier.clear();
    noteStoredFormChange();
    if (!current.isEmpty())
        setSlideShowCurrentImageIdentifier(current);
}

// ---- mask editing ----------------------------------------------------------------------------

void VTLContentSlideShowBox::updateMaskEditingInternals()
{
    VTLContentImageBox::updateMaskEditingInternals();
    // Makes sure the current image has a record by now; an existing one is not overwritten here.
    if (!m_currentImageIdentifier.isEmpty() && !m_viewports.contains(m_currentImageIdentifier))
        storeViewport(m_currentImageIdentifier);
}

void VTLContentSlideShowBox::setMaskEditingEnabled(bool enabled)
{
    const bool was = maskEditingEnabled();
    VTLContentImageBox::setMaskEditingEnabled(enabled);
    // Saves the live crop only when editing really ends; switching off what was already off stores
    // nothing.
    if (was && !enabled && !m_currentImageIdentifier.isEmpty())
        storeViewport(m_currentImageIdentifier);
}

void VTLContentSlideShowBox::setFrame(const QRectF& rect)
{
    const QRectF old = frame();
    VTLContentImageBox::setFrame(rect);
    // Read back instead of using the argument, so the calculation below works with the frame the
    // base actually set.
    const QRectF now = frame();
    if (maskEditingEnabled() && old.width() > 0 && old.height() > 0) {
        // Each other image lies on the page where the old frame showed its viewport; the new frame
        // shows the part of it that it covers.
        for (auto it = m_viewports.begin(); it != m_viewports.end(); ++it) {
            if (it.key() == m_currentImageIdentifier)
                continue;
            const QRectF v = it.value().inlineViewPort();
            // Leaves out records without a usable viewport, which would divide by zero below; the
            // negated test also catches NaN.
            if (!(v.width() > 0 && v.height() > 0))
                continue;
            // The viewport is a fraction of the image. In an old frame of 10, 10, 100, 100 a
            // viewport of 0.25, 0, 0.5, 1 puts the image at -40, 10 with a size of 200 by 100. A
            // new frame 50 wide at the same place then covers a quarter of the image's width.
            const QRectF image(old.x() - v.x() * old.width() / v.width(), old.y() - v.y() * old.height() / v.height(),
                               old.width() / v.width(), old.height() / v.height());
            const QRectF moved = VTLGeometryTransformViewportToParentViewport(now, image);
            if (isFiniteRect(moved))
                it.value().setInlineViewPort(moved);
        }
    }
    if (const auto indicator = indicatorBox())
        indicator->refreshFrame();
}

// ---- undo, values, deletion ------------------------------------------------------------------

QVariant VTLContentSlideShowBox::assetAssignmentUndoValueForAsset(const QString& key, const QString& assetIdentifier) const
{
    if (key != kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey)
        return VTLContentImageBox::assetAssignmentUndoValueForAsset(key, assetIdentifier);
    // Holds the record of the one image asked for, or an empty map if it has none. Undoing its
    // assignment therefore leaves later edits of the other images' crops alone.
    ViewportTable record;
    if (const auto found = m_viewports.constFind(assetIdentifier); found != m_viewports.cend())
        record.insert(assetIdentifier, *found);
    return storedTable(record);
}

QVariant VTLContentSlideShowBox::valueForUndefinedKey(const QString& key) const
{
    if (key == kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey)
        return storedTable(m_viewports);
    // Only ever set (undo); reading it answers no entries.
    if (key == kVTLContentSlideShowBoxImageTextMappingEntriesKey)
        return QVariantMap();
    return VTLContentImageBox::valueForUndefinedKey(key);
}

void VTLContentSlideShowBox::setValueForUndefinedKey(const QString& key, const QVariant& value)
{
    if (key == kVTLContentSlideShowBoxAssetAssignmentUndoViewportsKey) {
        // Anything but a map is ignored; the records it holds replace those of their images.
        if (value.userType() != QMetaType::QVariantMap && value.userType() != QMetaType::QJsonObject)
            return;
        // Merged, not replaced: images missing from the value keep their records, unlike with
        // setSlideShowImageViewports. The live values change only if the current image is among
        // the records.
        const ViewportTable records = tableFromStored(jsonObjectOf(value));
        for (auto it = records.cbegin(); it != records.cend(); ++it)
            m_viewports.insert(it.key(), it.value());
        noteStoredFormChange();
        if (const auto found = records.constFind(m_currentImageIdentifier); !m_decoding && found != records.cend())
            applyViewport(*found);
        return;
    }
    if (key == kVTLContentSlideShowBoxImageTextMappingEntriesKey) {
        if (value.userType() != QMetaType::QVariantMap)
            return;
        const QVariantMap entries = value.toMap();
        mergeMappingEntries(entries);
        // An undo or redo sets entries back: the caption follows.
        if (!m_decoding && entries.contains(m_currentImageIdentifier))
            showCaptionTextOfImage(m_currentImageIdentifier);
        return;
    }
    VTLContentImageBox::setValueForUndefinedKey(key, value);
}

void VTLContentSlideShowBox::setValue(const QString& key, const QVariant& value)
{
    // The base goes first, because storeViewport reads the live values back and would otherwise
    // save the ones from before the edit.
    VTLContentImageBox::setValue(key, value);
    // The live values of the current image are stored only in its record: an edit of them
    // (the inspector, the fullscreen chooser, inline mask editing) goes into the record at once,
    // so a save never misses it.
    if (!m_decoding && !m_applyingViewport && !m_currentImageIdentifier.isEmpty() && m_currentImageIdentifier != defaultAssetIdentifier()
        && (key == kVTLInspectorPropertiesInlineViewportKey || key == kVTLInspectorPropertiesFullscreenViewportKey
            || key == kVTLContentImageBoxScaleKey))
        storeViewport(m_currentImageIdentifier);
    // The indicator takes the value read back from the key, so it follows what was stored and not
    // the raw argument.
    if (key == kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey)
        if (const auto indicator = indicatorBox())
            indicator->setVisible(this->value(key).toBool());
}

void VTLContentSlideShowBox::modelObjectWillBeDeleted()
{
    // Stops the notifications before the base takes the box down. The weak reference alone would
    // not do: a deleted box can live on for undo and would still react to imports.
    m_lastImportedToken.reset();
    VTLContentImageBox::modelObjectWillBeDeleted();
}

void VTLContentSlideShowBox::modelObjectHasBeenRestored()
{
    VTLContentImageBox::modelObjectHasBeenRestored();
    // Brought back by undo: it follows imports again.
    observeLastImported();
}

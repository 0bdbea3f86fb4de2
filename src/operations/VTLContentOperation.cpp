/*
 * Carries one manipulation of page elements from begin to finish, as the base behaviour that
 * subclasses extend. The begin step reads the automatic undo properties into m_undoValues and
 * starts live updates. The finish step compares those values with the current ones, records the
 * differences in a change stream or writes the old values back, and then ends the live updates.
 * Both steps resolve the "sourceIdentifier" list afresh, so that list has to stay the same while
 * the operation runs. Subclasses choose the properties by overriding automaticUndoProperties and
 * automaticLiveUpdateProperties.
 */
#include "operations/VTLContentOperation.h"
#include "operations/VTLContentOperationStore.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLRandomization.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectPath.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebView.h"

const QString kVTLContentOperationPropertiesSourceIdentifierKey = QStringLiteral("sourceIdentifier");
const QString kVTLContentOperationPropertiesTargetIdentifierKey = QStringLiteral("targetIdentifier");
const QString kVTLContentOperationDocumentKey = QStringLiteral("document");
const QString kVTLContentSourceModelKey = QStringLiteral("sourceModel");
const QString kVTLContentSourceModelContainerKey = QStringLiteral("sourceModelContainer");
const QString kVTLContentOperationPropertiesUIOverlayKey = QStringLiteral("uiOverlay");
const QString kVTLContentOperationPropertiesSourceLayerKey = QStringLiteral("sourceLayer");
const QString kVTLContentOperationPropertiesOperationStoreKey = QStringLiteral("operationStore");
const QString kVTLContentOperationStartPositionKey = QStringLiteral("startPosition");
const QString kVTLContentOperationLastPositionKey = QStringLiteral("lastPosition");
const QString kVTLContentOperationNameKey = QStringLiteral("name");
const QString kVTLContentOperationLocalizableTable = QStringLiteral("ContentOperationLocalizable");

// The identifier is settled here and has no setter, so it can serve as a stable key for the whole
// life of the operation.
VTLContentOperation::VTLContentOperation(const QString& identifier, const QVariantMap& properties)
    : m_identifier(identifier.isEmpty() ? VTLRandomizationGloballyUniqueString() : identifier), m_properties(properties)
{
    // Inserted after the map is copied, so a "name" passed in by the caller is overwritten. A
    // subclass sets its own name in its constructor body, which runs later.
    m_properties.insert(kVTLContentOperationNameKey, localizedName(QStringLiteral("UnknownOperationName")));
}

VTLContentOperation::~VTLContentOperation() = default;

QString VTLContentOperation::localizedName(const QString& key)
{
    return VTLLocalizedString(key, kVTLContentOperationLocalizableTable);
}

QVariant VTLContentOperation::operationPropertyForKey(const QString& key) const
{
    return key.isEmpty() ? QVariant() : m_properties.value(key);
}

void VTLContentOperation::setOperationProperty(const QVariant& value, const QString& key)
{
    if (key.isEmpty())
        return;
    // Removing on an invalid value keeps a single form of "not set", since reading an absent key
    // also gives an invalid QVariant. A valid but empty value, such as an empty string, is stored.
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
}

// The output list is written only on success and must not be null; on false it keeps what the
// caller put in it.
bool VTLContentOperation::sourceIdentifiers(QStringList* identifiers) const
{
    const QVariant value = m_properties.value(kVTLContentOperationPropertiesSourceIdentifierKey);
    // The type is checked because toStringList would turn a lone QString into a list of one entry,
    // and a single identifier is not accepted as a list here.
    if (value.userType() != QMetaType::QStringList && value.userType() != QMetaType::QVariantList)
        return false;
    *identifiers = value.toStringList();
    return true;
}

// Ignores the result of sourceIdentifiers, because the local list stays empty on failure. A caller
// that must tell an absent property from an empty list has to use sourceIdentifiers.
QStringList VTLContentOperation::sourceIdentifierList() const
{
    QStringList identifiers;
    sourceIdentifiers(&identifiers);
    return identifiers;
}

VTLWebView* VTLContentOperation::webView() const
{
    // The view is held by a QPointer, so this turns null once the view is destroyed; callers check
    // it before use.
    return m_webView.data();
}

void VTLContentOperation::setWebView(VTLWebView* webView)
{
    m_webView = webView;
}

VTLWebkitEditingUIOverlayView* VTLContentOperation::overlayView() const
{
    return m_overlayView.data();
}

void VTLContentOperation::setOverlayView(VTLWebkitEditingUIOverlayView* overlayView)
{
    m_overlayView = overlayView;
}

// ---- elements -----------------------------------------------------------------------------

VTLModelObjectPtr VTLContentOperation::sourceModelWithIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    // A null pointer stored in the hash counts as not found and lets the search go on.
    if (VTLModelObjectPtr model = m_sourceModels.value(identifier))
        return model;
    // The locked pointer keeps the document alive for the length of the look-up; a document that
    // is already gone just skips this place.
    const std::shared_ptr<VTLModelDocumentContext> document = m_document.lock();
    if (document && document->modelManager()) {
        if (auto model = std::dynamic_pointer_cast<VTLModelObject>(document->modelManager()->objectWithIdentifier(identifier)))
            return model;
    }
    if (auto page = std::dynamic_pointer_cast<VTLPage>(m_sourceModelContainer.lock())) {
        // Declared outside the inner block so that the found child is still held after the page's
        // manager has been given back.
        VTLModelObjectPtr child;
        if (VTLContentElementsManager* manager = page->contentElementsManager())
            child = manager->childForIdentifier(identifier);
        // The claim taken by the look-up is given back on every path.
        page->unrefContentElementsManager();
        return child;
    }
    return nullptr;
}

// An empty hash means that the list was there but nothing in it resolved, while nullopt means that
// there was no list. Unknown identifiers are dropped and repeated ones collapse: "a", "b", "a"
// with "b" unknown gives one entry, "a". The hash has no dependable order, so code that needs the
// given order walks sourceIdentifierList instead.
std::optional<QHash<QString, VTLModelObjectPtr>>
VTLContentOperation::affectedSourceElementsForOperationProperty(const QString& key) const
{
    const QVariant value = m_properties.value(key);
    if (value.userType() != QMetaType::QStringList && value.userType() != QMetaType::QVariantList)
        return std::nullopt;
    QHash<QString, VTLModelObjectPtr> elements;
    for (const QString& identifier : value.toStringList())
        if (VTLModelObjectPtr model = sourceModelWithIdentifier(identifier))
            elements.insert(identifier, model);
    return elements;
}

std::optional<QHash<QString, VTLDOMElement>> VTLContentOperation::affectedDOMElementsForOperationProperty(const QString& key) const
{
    QHash<QString, VTLDOMElement> elements;
    VTLWebView* view = webView();
    // Tested before the property, so without a view the answer is an empty hash even when the
    // property is not a list.
    if (!view)
        return elements;
    const QVariant value = m_properties.value(key);
    if (value.userType() != QMetaType::QStringList && value.userType() != QMetaType::QVariantList)
        return std::nullopt;
    const VTLDOMDocument domDocument = view->domDocument();
    for (const QString& identifier : value.toStringList()) {
        // An identifier that has no element in the DOM yields a null element and is left out, so
        // the result can be smaller than the list.
        const VTLDOMElement element = VTLDOMElementForIdentifier(domDocument, identifier);
        if (!element.isNull())
            elements.insert(identifier, element);
    }
    return elements;
}

void VTLContentOperation::updateSourceModelWithIdentifier(const QString& identifier, const QString& keyPath, const QVariant& value)
{
    if (VTLModelObjectPtr model = sourceModelWithIdentifier(identifier))
        model->setValueForKeyPath(keyPath, value);
}

// ---- undo values --------------------------------------------------------------------------

void VTLContentOperation::storeUndoValuesForTargetElementProperties(const QStringList& keyPaths)
{
    if (keyPaths.isEmpty())
        return;
    const auto elements = affectedSourceElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey);
    if (!elements)
        return;
    for (auto it = elements->cbegin(); it != elements->cend(); ++it) {
        QVariantMap values;
        for (const QString& keyPath : keyPaths) {
            const QVariant value = it.value()->valueForKeyPath(keyPath);
            // A property without a value gets no entry, and the submit and restore steps walk just
            // the stored entries, so it takes part in neither.
            if (value.isValid())
                values.insert(keyPath, value);
        }
        // Replaces the whole map of the element. A second call with other key paths therefore
        // drops the values stored by the first instead of adding to them.
        m_undoValues.insert(it.key(), values);
    }
}

QVariantMap VTLContentOperation::undoValuesForTargetElementWithIdentifier(const QString& identifier) const
{
    return identifier.isEmpty() ? QVariantMap() : m_undoValues.value(identifier);
}

QVariant VTLContentOperation::undoValueForProperty(const QString& keyPath, const QString& identifier) const
{
    if (keyPath.isEmpty())
        return {};
    // An unknown identifier gives an empty map and an unknown key path an invalid QVariant, so
    // neither needs a check of its own.
    return m_undoValues.value(identifier).value(keyPath);
}

std::shared_ptr<VTLChangeStream> VTLContentOperation::recordingChangeStream() const
{
    // The cast also fails for a document that is gone or of another type; both cases fall through
    // to the current stream.
    if (const auto document = std::dynamic_pointer_cast<VTLDocument>(m_document.lock())) {
        // A running operation with an undo stack of its own (mask editing) keeps the steps made
        // inside it (a resize of the mask) until it records its own; an operation's own steps
        // for the project (its final step) go to the project's stream.
        if (const auto store = VTLContentOperationStore::operationStoreForDocument(document)) {
            // The comparison keeps an operation from recording its own final step into its private
            // stream. If the store reports stream A and this operation's manager is A as well, the
            // document's stream is taken; if this operation has none, A is taken.
            const auto own = undoManager();
            if (const auto running = std::dynamic_pointer_cast<VTLChangeStream>(store->undoManager());
                running && running != own)
                return running;
        }
        return std::dynamic_pointer_cast<VTLChangeStream>(document->undoManagerPtr());
    }
    return VTLChangeStream::currentChangeStream();
}

// Compares the stored values with the model as it is now, so the last writes must have reached the
// model before this is called.
void VTLContentOperation::submitUndoActionsForStoredUndoValuesWithProperties(const QStringList& keyPaths)
{
    // A stream that is playing back an action is left alone, because recording then would add new
    // steps while an old one is being undone or redone.
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    if (keyPaths.isEmpty() || !stream || !stream->shouldRegisterUndo() || stream->isPlayingAnAction())
        return;
    const auto elements = affectedSourceElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey);
    if (!elements)
        return;
    bool begun = false;
    // In the order of the source identifiers, so an undo step lists its boxes as they were given.
    for (const QString& identifier : sourceIdentifierList()) {
        const VTLModelObjectPtr model = elements->value(identifier);
        if (!model)
            continue;
        const QVariantMap stored = m_undoValues.value(identifier);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!keyPaths.contains(it.key()))
                continue;
            // The current value becomes the new side of the change and the stored one the old
            // side. A frame stored at x 10 and now at x 40 gives a change from 10 to 40; one
            // dragged back to 10 gives none.
            const QVariant current = model->valueForKeyPath(it.key());
            if (current == it.value())
                continue;
            // The change refers to the model by its path and not by pointer, so a model without a
            // path cannot be recorded and is passed over.
            const VTLModelObjectPathPtr path = model->modelObjectPath();
            if (!path || !stream->shouldRegisterUndo())
                continue;
            if (!begun) {
                // Begun only when something changed, so an operation that changed nothing leaves no
                // empty default action behind.
                stream->beginDefaultActionWithLabel(name());
                begun = true;
            }
            // The argument order matters: the value to go back to comes first, then the value
            // reached by the operation.
            auto change = std::make_shared<VTLChangeActionChangeValueOperation>(*path, document(), it.key(), it.value(), current);
            change->setTraits(kVTLContentOperationUndoTraits);
            stream->appendOperationToDefaultAction(change);
        }
    }
}

// ---- live updates -------------------------------------------------------------------------

void VTLContentOperation::beginLiveUpdatesForProperties(const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    if (const auto elements = affectedSourceElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey))
        for (const VTLModelObjectPtr& model : *elements)
            for (const QString& key : keys)
                model->beginLiveUpdateOfKey(key);
}

void VTLContentOperation::finishLiveUpdatesForProperties(const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    if (const auto elements = affectedSourceElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey))
        for (const VTLModelObjectPtr& model : *elements)
            for (const QString& key : keys)
                model->finishLiveUpdateOfKey(key);
}

// ---- life ---------------------------------------------------------------------------------

void VTLContentOperation::begin()
{
    m_state = Begun;
    const QStringList undoProperties = automaticUndoProperties();
    // The values are read before live updates start, so they show the elements as they were before
    // the operation.
    if (!undoProperties.isEmpty())
        storeUndoValuesForTargetElementProperties(undoProperties);
    const QStringList liveProperties = automaticLiveUpdateProperties();
    if (!liveProperties.isEmpty())
        beginLiveUpdatesForProperties(liveProperties);
}

// Needs the snapshot taken at begin. Elements that no longer resolve are skipped, and equal values
// are not written, which spares the model needless change handling.
void VTLContentOperation::restoreStoredUndoValuesWithProperties(const QStringList& keyPaths)
{
    for (const QString& identifier : sourceIdentifierList()) {
        const VTLModelObjectPtr model = sourceModelWithIdentifier(identifier);
        if (!model)
            continue;
        const QVariantMap stored = m_undoValues.value(identifier);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (keyPaths.contains(it.key()) && model->valueForKeyPath(it.key()) != it.value())
                model->setValueForKeyPath(it.key(), it.value());
    }
}

// An override that has last values to write must do so before calling this, since the undo step is
// built from what the model holds at this point.
void VTLContentOperation::finish(bool success)
{
    m_state = success ? FinishedWithSuccess : FinishedWithoutSuccess;
    const QStringList undoProperties = automaticUndoProperties();
    // An operation that ends without success (cancelled, or its gesture lost) takes its live
    // writes back instead of recording them: a change without its undo step would be one the
    // user could not take back.
    if (!undoProperties.isEmpty() && !success)
        restoreStoredUndoValuesWithProperties(undoProperties);
    if (!undoProperties.isEmpty() && success)
        submitUndoActionsForStoredUndoValuesWithProperties(undoProperties);
    // Live updates end after the undo step or the write-back, so both still happen inside them.
    // The keys are asked for again and must match those returned at begin.
    const QStringList liveProperties = automaticLiveUpdateProperties();
    if (!liveProperties.isEmpty())
        finishLiveUpdatesForProperties(liveProperties);
}

/*
 * Holds the values that the inspector's controls show and the per-document tables of bound models
 * behind them. Making a document current swaps the bound project settings and then copies the
 * values of its bound models into the proxy, a map that reads of undeclared keys fall back on.
 * Those copies run under a counter that keeps them from being written back into the models.
 * Closing a document unbinds its models before its tables go, and destruction does the same for
 * every document before cutting the callbacks that point here.
 */
#include "inspector/VTLInspectorManager.h"

#include "content/VTLContentElement.h"
#include "foundation/VTLNotifications.h"
#include "inspector/VTLInspectorManagerTables.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "inspector/VTLInspectorPaneController.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentController.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLEvent.h"
#include "web/VTLEditingWebView.h"

#include <QObject>
#include <functional>

const QString VTLInspectorContinousBoundSliderWillBeginDraggingNotification =
    QStringLiteral("VTLInspectorContinousBoundSliderWillBeginDraggingNotification");
const QString VTLInspectorContinousBoundSliderDidFinishDraggingNotification =
    QStringLiteral("VTLInspectorContinousBoundSliderDidFinishDraggingNotification");
const QString VTLInspectorContinousBoundSliderNotificationUserInfoObjectKey = QStringLiteral("targetObject");
const QString VTLInspectorContinousBoundSliderNotificationUserInfoKeyPathKey = QStringLiteral("targetKeyPath");
const QString kVTLInspectorEnabledKeySuffix = QStringLiteral("Enabled");

const VTLKeyValueClass& VTLInspectorManager::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLInspectorManager"),
        nullptr,
        {},
        {},
        {},
    });
    return cls;
}

VTLInspectorManager::Ptr VTLInspectorManager::create()
{
    return std::make_shared<VTLInspectorManager>();
}

// The callbacks registered here capture a bare this, so none may outlive the manager: m_context is
// the receiver of the mouse signal and m_tokens holds the notification registrations, and the
// destructor drops both.
VTLInspectorManager::VTLInspectorManager(const VTLKeyValueClass& cls)
    : VTLKeyValueObject(cls), m_context(std::make_unique<QObject>())
{
    if (VTLEventMouseButtonState* mouse = VTLEventMouseButtonState::shared())
        QObject::connect(mouse, &VTLEventMouseButtonState::leftMouseCurrentlyDownChanged, m_context.get(),
                         [this](bool down) { leftMouseCurrentlyDownDidChange(down); });
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    m_tokens.push_back(center.addObserver(VTLDocumentWillCloseNotification, nullptr,
                                          [this](const VTLNotification& n) { documentWillClose(n.object); }));
    m_tokens.push_back(center.addObserver(VTLInspectorContinousBoundSliderWillBeginDraggingNotification, nullptr,
                                          [this](const VTLNotification& n) { sliderDragging(n.userInfo, true); }));
    m_tokens.push_back(center.addObserver(VTLInspectorContinousBoundSliderDidFinishDraggingNotification, nullptr,
                                          [this](const VTLNotification& n) { sliderDragging(n.userInfo, false); }));
}

VTLInspectorManager::~VTLInspectorManager()
{
    // Models hear that they are let go; no tab is chosen any more.
    unbindAllModels();
    // The unbinding above can leave a tab choice pending, so this reset has to come after it.
    m_pendingTabChoice.reset();
    m_tokens.clear();
    // Deleting the receiver disconnects the mouse lambda.
    m_context.reset();
    // Every model lets go of its observations with the tables; nobody hears of it any more.
    m_pane.reset();
    for (auto& entry : m_documents)
        entry.second->observations.clear();
}

// ---------------------------------------------------------------------------------------------
// Documents

QString VTLInspectorManager::currentDocumentIdentifier() const
{
    const VTLModelDocumentContextPtr document = currentDocument();
    return document ? document->identifier() : QString();
}

// Creates the tables on first use, so the document must not be null. Callers that only want to
// look use existingTables, which adds no entry.
VTLInspectorManager::DocumentTables& VTLInspectorManager::tablesFor(const VTLModelDocumentContextPtr& document)
{
    std::unique_ptr<DocumentTables>& tables = m_documents[document->identifier()];
    if (!tables)
        tables = std::make_unique<DocumentTables>();
    // Renewed on every call, so that tables found by identifier point at the document object last
    // passed in.
    tables->document = document;
    return *tables;
}

VTLInspectorManager::DocumentTables* VTLInspectorManager::existingTables(const QString& documentIdentifier)
{
    const auto found = m_documents.find(documentIdentifier);
    return found == m_documents.end() ? nullptr : found->second.get();
}

const VTLInspectorManager::DocumentTables* VTLInspectorManager::existingTables(const QString& documentIdentifier) const
{
    const auto found = m_documents.find(documentIdentifier);
    return found == m_documents.end() ? nullptr : found->second.get();
}

namespace {

// Null for a null document and for one that is not a magazine document.
VTLModelObjectPtr inspectorManagerSettingsOf(const VTLModelDocumentContextPtr& document)
{
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    return project ? project->metadata() : nullptr;
}

} // namespace

// The order matters: the old settings are unbound while their document is still current, observers
// then hear of the switch, and only afterwards are the new settings bound and the proxy filled. An
// expired previous document counts as none.
void VTLInspectorManager::setCurrentDocument(const VTLModelDocumentContextPtr& document)
{
    const VTLModelDocumentContextPtr previous = currentDocument();
    if (previous == document)
        return;
    // Only the settings are unbound; other models bound to the previous document stay in its
    // tables.
    if (previous)
        unbindModel(inspectorManagerSettingsOf(previous), previous);
    willChangeValueForKey(QStringLiteral("currentDocument"));
    m_currentDocument = document;
    didChangeValueForKey(QStringLiteral("currentDocument"));
    // Tables are kept by identifier, so a document without one becomes current but gets nothing
    // bound.
    if (!document || document->identifier().isEmpty())
        return;
    bindModelToInspector(inspectorManagerSettingsOf(document), document);
    // Covers all models in the tables, not just the settings: changes observed while another
    // document was current did not count, so the proxy has to be read afresh.
    synchronizeProxyWithBoundModels(tablesFor(document));
}

void VTLInspectorManager::synchronizeProxyWithBoundModels(DocumentTables& tables)
{
    // A copy, which keeps the models alive and the loop valid even if a write below leads to a
    // change of the bound list.
    const QList<VTLModelObjectPtr> models = tables.boundModels;
    executeBlockWhileIgnoringModelBindings([&] {
        for (const VTLModelObjectPtr& model : models) {
            const auto found = tables.boundKeysByModel.find(model.get());
            if (found == tables.boundKeysByModel.end())
                continue;
            for (auto it = found->second.cbegin(); it != found->second.cend(); ++it)
                setValue(it.key(), inspectorValueOfModel(*model, it.key()));
        }
    });
}

void VTLInspectorManager::documentWillClose(const void* closing)
{
    QString identifier;
    for (const auto& entry : m_documents) {
        const VTLModelDocumentContextPtr document = entry.second->document.lock();
        // The notification carries a bare address. The cast to VTLDocument comes before the
        // comparison because a base subobject may lie at a different address than the whole
        // object.
        if (document && static_cast<const void*>(dynamic_cast<const VTLDocument*>(document.get())) == closing)
            identifier = entry.first;
    }
    DocumentTables* tables = existingTables(identifier);
    if (!tables)
        return;
    // Unbinding works on the tables, so it has to precede the erase.
    if (const VTLModelDocumentContextPtr document = tables->document.lock())
        unbindAllModelsFromDocument(document);
    m_documents.erase(identifier);
}

// ---------------------------------------------------------------------------------------------
// Values

QVariant VTLInspectorManager::inspectorValueOfModel(const VTLModelObject& model, const QString& key)
{
    // An element answers what its editing state shows (a text box's selected runs).
    if (const auto* element = dynamic_cast<const VTLContentElement*>(&model))
        return element->valueForKey(key);
    return model.value(key);
}

// A stored value wins. Otherwise the first read of "widthEnabled" gives an invalid value and later
// reads give false; only the key's name is remembered for this, and m_valuesForKey stays as it
// was.
QVariant VTLInspectorManager::valueForUndefinedKey(const QString& key) const
{
    const auto found = m_valuesForKey.constFind(key);
    if (found != m_valuesForKey.cend())
        return found.value();
    // A control asking whether it is enabled before anyone claimed its key: nil now, NO later.
    if (key.endsWith(kVTLInspectorEnabledKeySuffix) && !m_enabledKeysRead.contains(key)) {
        m_enabledKeysRead.insert(key);
        return {};
    }
    if (key.endsWith(kVTLInspectorEnabledKeySuffix))
        return false;
    return {};
}

// Reads the map directly, so asking here does not use up the first read of valueForUndefinedKey; a
// missing value counts as false.
bool VTLInspectorManager::isEnabledForKey(const QString& key) const
{
    return proxyValue(key + kVTLInspectorEnabledKeySuffix).toBool();
}

// An invalid value removes the entry, and the key then answers as in valueForUndefinedKey.
// Observers are told even when the value is equal to the old one.
void VTLInspectorManager::storeProxyValue(const QString& key, const QVariant& value)
{
    willChangeValueForKey(key);
    if (value.isValid())
        m_valuesForKey.insert(key, value);
    else
        m_valuesForKey.remove(key);
    didChangeValueForKey(key);
}

void VTLInspectorManager::executeBlockWhileIgnoringModelBindings(const std::function<void()>& block)
{
    // A counter, not a flag, so that an inner block ending does not switch the bindings back on
    // for the outer one.
    ++m_setValueIgnoresModelBindings;
    block();
    --m_setValueIgnoresModelBindings;
}

void VTLInspectorManager::setProxyValueIgnoringModelBindings(const QString& key, const QVariant& value)
{
    executeBlockWhileIgnoringModelBindings([&] { setValue(key, value); });
}

namespace {

bool inspectorManagerUsableValue(const QVariant& value)
{
    return value.isValid() && !value.isNull() && !VTLIsMultipleValuesMarker(value);
}

// The shown number at the key path, or an invalid value.
QVariant inspectorManagerNumber(const QString& keyPath, const void* out, const std::function<QVariant(const QString&)>& shown)
{
    // The output pointer is only tested for null, which lets one helper serve both number types.
    if (keyPath.isEmpty() || !out)
        return {};
    const QVariant value = shown(keyPath);
    return inspectorManagerUsableValue(value) && VTLKeyValueIsNumber(value) ? value : QVariant();
}

} // namespace

// With 12.5 in the proxy this returns true and writes 12.5; with the multiple-values marker it
// returns false and leaves the output alone, so callers can preset a default.
bool VTLInspectorManager::typesafeCGFloatForKey(const QString& keyPath, double* out) const
{
    const QVariant value = inspectorManagerNumber(keyPath, out, [this](const QString& k) { return proxyValue(k); });
    if (value.isValid())
        *out = value.toDouble();
    return value.isValid();
}

bool VTLInspectorManager::typesafeNSUIntegerForKey(const QString& keyPath, quint64* out) const
{
    const QVariant value = inspectorManagerNumber(keyPath, out, [this](const QString& k) { return proxyValue(k); });
    if (value.isValid())
        *out = value.toULongLong();
    return value.isValid();
}

bool VTLInspectorManager::typesafeObjectForKey(const QString& keyPath, QVariant* out, int metaType) const
{
    if (keyPath.isEmpty() || !out || metaType == QMetaType::UnknownType)
        return false;
    const QVariant value = proxyValue(keyPath);
    // The type must match exactly and nothing is converted: a stored int is refused when a double
    // is asked for.
    if (!inspectorManagerUsableValue(value) || value.userType() != metaType)
        return false;
    *out = value;
    return true;
}

void VTLInspectorManager::updateTextStuffAfterSelection(const QVariantMap& info)
{
    if (m_pane)
        m_pane->updateInlineTextItemsScheduleBeforeNextRunloop(info);
}

void VTLInspectorManager::setInspectorWebView(VTLEditingWebView* webView)
{
    // Kept as a guarded QObject pointer: it turns null when the view is destroyed, and the manager
    // does not own the view.
    m_inspectorWebView = webView;
}

VTLEditingWebView* VTLInspectorManager::inspectorWebView() const
{
    return qobject_cast<VTLEditingWebView*>(m_inspectorWebView.data());
}

// VTLContentOperation: the base of every manipulation of page elements that spans several mouse
// events or must leave exactly one undo step (move, resize, line end-point drag, z-order).
//
// Life: created (state 0) -> registered in the document's VTLContentOperationStore, which begins
// it (state 1: undo values of the automatic undo properties read, live updates of the automatic
// live-update keys started) -> fed by the driving layer -> finish(success) (state 2: one undo step
// named by "name" with every automatic undo value that changed; state 3: the values read at begin
// written back and nothing recorded; live updates ended either way) -> unregistered.
//
// Properties: plain values (the source identifiers, start and last position, the name) live in a
// dictionary read with operationPropertyForKey; the objects the controller hands over (document,
// source models, the page, the web view, the overlay view, the source layers, the store) have
// typed accessors, as they are shared or weak pointers that a QVariant would not keep honestly.
//
// Undo steps go to the change stream of the operation's own document (never the current stream,
// which may belong to another open project), or to the own stream of an operation of that document
// that runs meanwhile (mask editing); without a document, to the current stream.
//
// Main thread only.
#pragma once

#include "model/VTLModelObject.h"
#include "web/VTLDOMObject.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class QMenu;
class QMouseEvent;
class VTLChangeStream;
class VTLContentOperationStore;
class VTLLayer;
class VTLUndoManager;
class VTLWebView;
class VTLWebkitEditingUIOverlayView;

extern const QString kVTLContentOperationPropertiesSourceIdentifierKey;  // "sourceIdentifier"
extern const QString kVTLContentOperationPropertiesTargetIdentifierKey;  // "targetIdentifier"
extern const QString kVTLContentOperationDocumentKey;                    // "document"
extern const QString kVTLContentSourceModelKey;                          // "sourceModel"
extern const QString kVTLContentSourceModelContainerKey;                 // "sourceModelContainer"
extern const QString kVTLContentOperationPropertiesWebViewKey;           // "webView"
extern const QString kVTLContentOperationPropertiesUIOverlayKey;         // "uiOverlay"
extern const QString kVTLContentOperationPropertiesSourceLayerKey;       // "sourceLayer"
extern const QString kVTLContentOperationPropertiesOperationStoreKey;    // "operationStore"
extern const QString kVTLContentOperationStartPositionKey;               // "startPosition"
extern const QString kVTLContentOperationLastPositionKey;                // "lastPosition"
extern const QString kVTLContentOperationNameKey;                        // "name"
extern const QString kVTLContentOperationLocalizableTable;               // "ContentOperationLocalizable"

// The trait of content-element changes in undo steps; bit 1 marks a box the user did not select.
inline constexpr quint64 kVTLContentOperationUndoTraits = 2;

class VTLContentOperation : public std::enable_shared_from_this<VTLContentOperation>
{
public:
    using Ptr = std::shared_ptr<VTLContentOperation>;
    enum State : qint32 { Created = 0, Begun = 1, FinishedWithSuccess = 2, FinishedWithoutSuccess = 3 };

    // A new globally unique identifier when `identifier` is empty; "name" is "UnknownOperationName".
    explicit VTLContentOperation(const QString& identifier = {}, const QVariantMap& properties = {});
    virtual ~VTLContentOperation();
    VTLContentOperation(const VTLContentOperation&) = delete;
    VTLContentOperation& operator=(const VTLContentOperation&) = delete;

    const QString& identifier() const { return m_identifier; }
    qint32 state() const { return m_state; }
    void setState(qint32 state) { m_state = state; }

    // ---- value properties
    QVariant operationPropertyForKey(const QString& key) const;
    // An invalid value removes the key; an empty key changes nothing.
    void setOperationProperty(const QVariant& value, const QString& key);
    QVariantMap properties() const { return m_properties; }
    QString name() const { return m_properties.value(kVTLContentOperationNameKey).toString(); }
    // "sourceIdentifier" as a list of strings; false when it is missing or not a list.
    bool sourceIdentifiers(QStringList* identifiers) const;
    QStringList sourceIdentifierList() const;

    // ---- object properties
    std::shared_ptr<VTLModelDocumentContext> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<VTLModelDocumentContext>& document) { m_document = document; }
    QHash<QString, VTLModelObjectPtr> sourceModels() const { return m_sourceModels; }
    void setSourceModels(const QHash<QString, VTLModelObjectPtr>& models) { m_sourceModels = models; }
    VTLModelObjectPtr sourceModelContainer() const { return m_sourceModelContainer.lock(); }
    void setSourceModelContainer(const VTLModelObjectPtr& page) { m_sourceModelContainer = page; }
    VTLWebView* webView() const;
    void setWebView(VTLWebView* webView);
    // The overlay view of the page editor ("uiOverlay" answers it through the controller).
    VTLWebkitEditingUIOverlayView* overlayView() const;
    void setOverlayView(VTLWebkitEditingUIOverlayView* overlayView);
    QList<std::shared_ptr<VTLLayer>> sourceLayers() const { return m_sourceLayers; }
    void setSourceLayers(const QList<std::shared_ptr<VTLLayer>>& layers) { m_sourceLayers = layers; }
    std::shared_ptr<VTLContentOperationStore> operationStore() const { return m_operationStore.lock(); }
    void setOperationStore(const std::shared_ptr<VTLContentOperationStore>& store) { m_operationStore = store; }

    bool finishesAutomaticallyWhenChangingEditorContentObject() const { return m_finishesAutomatically; }
    void setFinishesAutomaticallyWhenChangingEditorContentObject(bool finishes) { m_finishesAutomatically = finishes; }

    // ---- policies and hooks
    virtual bool shouldFinishAutomaticallyDuringDeselectionOfSourceElement() const { return false; }
    virtual bool canAffectMultipleSourcesOrTargets() const { return false; }
    virtual bool affectsOnlyTargetByDefault() const { return false; }
    virtual bool canAffectMultipleSourcesOrTargetsWithModels(const QHash<QString, VTLModelObjectPtr>& models) const
    {
        (void)models;
        return canAffectMultipleSourcesOrTargets();
    }
    virtual bool deselectsNonTargetObjectsWhenInitiated() const { return false; }
    virtual void eventModifierFlagsDidChange(quint64 flags) { (void)flags; }
    virtual QMenu* contextMenuForEvent(QMouseEvent* event) { (void)event; return nullptr; }
    virtual std::shared_ptr<VTLUndoManager> undoManager() const { return nullptr; }
    virtual QStringList automaticUndoProperties() const { return {}; }
    virtual QStringList automaticLiveUpdateProperties() const { return {}; }

    // ---- undo values
    void storeUndoValuesForTargetElementProperties(const QStringList& keyPaths);
    QVariantMap undoValuesForTargetElementWithIdentifier(const QString& identifier) const;
    QVariant undoValueForProperty(const QString& keyPath, const QString& identifier) const;
    void submitUndoActionsForStoredUndoValuesWithProperties(const QStringList& keyPaths);
    // Writes the values read at begin back where they differ (an operation ending without success).
    void restoreStoredUndoValuesWithProperties(const QStringList& keyPaths);
    QHash<QString, QVariantMap> undoValues() const { return m_undoValues; }
    void setUndoValues(const QHash<QString, QVariantMap>& values) { m_undoValues = values; }

    // ---- live updates
    void beginLiveUpdatesForProperties(const QStringList& keys);
    void finishLiveUpdatesForProperties(const QStringList& keys);

    virtual void begin();
    virtual void finish(bool success);

    // ---- elements
    // Identifier -> model for an identifier-list property; nullopt when missing or not a list.
    std::optional<QHash<QString, VTLModelObjectPtr>> affectedSourceElementsForOperationProperty(const QString& key) const;
    // Identifier -> element of the web view's DOM; empty without a web view, nullopt when the
    // property is missing or not a list.
    std::optional<QHash<QString, VTLDOMElement>> affectedDOMElementsForOperationProperty(const QString& key) const;
    VTLModelObjectPtr sourceModelWithIdentifier(const QString& identifier) const;
    // Sets the value by key-value coding; nothing without a model.
    void updateSourceModelWithIdentifier(const QString& identifier, const QString& keyPath, const QVariant& value);

    // The stream this operation records into: the own stream of a running operation of its
    // document (mask editing), else the document's, else the current one.
    std::shared_ptr<VTLChangeStream> recordingChangeStream() const;

protected:
    // The localised name of a key of "ContentOperationLocalizable".
    static QString localizedName(const QString& key);

private:
    QString m_identifier;
    qint32 m_state = Created;
    QVariantMap m_properties;
    QHash<QString, QVariantMap> m_undoValues;
    bool m_finishesAutomatically = true;

    std::weak_ptr<VTLModelDocumentContext> m_document;
    QHash<QString, VTLModelObjectPtr> m_sourceModels;
    std::weak_ptr<VTLModelObject> m_sourceModelContainer;
    QPointer<VTLWebView> m_webView;
    QPointer<VTLWebkitEditingUIOverlayView> m_overlayView;
    QList<std::shared_ptr<VTLLayer>> m_sourceLayers;
    std::weak_ptr<VTLContentOperationStore> m_operationStore;
};

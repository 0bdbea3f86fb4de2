// VTLInspectorManager: the one object every control of a project's inspector binds to. Each
// project document has one (VTLInspectorRegistry.h). Models that answer VTLInspectorBindableModel
// (model/VTLInspectorBindableModel.h) are bound to it; for every inspector key it then holds the
// value the controls show: the common value of the bound models that claim the key, or the
// multiple-values marker when they differ (the proxy). Reading a key of the manager gives the
// proxy value; writing one (setValue) is an edit: it goes into every bound model that claims the
// key, as one undo step per run-loop turn on the project's own change stream, and one step per
// mouse drag. For every key K the proxy also holds "<K>Enabled", whether K's controls are
// enabled (someone claims K and no model holding K alone disables it).
//
// Binding and merged values: VTLInspectorManagerBinding.cpp. Edits, undo, drags, the derived
// snap key and slider live updates: VTLInspectorManagerEdits.cpp. Tab choice and inspector modes:
// VTLInspectorManagerTabs.cpp. Documents, reading and notifications: VTLInspectorManager.cpp.
//
// Rules: the tables are per document (by identifier); observed model changes count only for the
// current document. Every copy of a model's value into the proxy runs with model bindings ignored
// (writes then change the proxy only). The manager's own write into the models re-reads nothing:
// their echoes of the edited key are not polled, other keys they change are re-read once after.
// Tabs are chosen once per run-loop turn, after the turn's last bind or unbind. A number that is
// not finite is never written: the models' value is shown again. Main thread only.
#pragma once

#include "inspector/VTLInspectorItemTypes.h"
#include "model/VTLModelObject.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "platform/VTLKeyValue.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QObject;
class VTLChangeAction;
class VTLChangeStream;
class VTLInspectorPaneController;
class VTLObserverToken;

// Posted by a continuous slider around its drag; the user info names the bound object (the
// manager, as a VTLKeyValueObjectPtr) and the bound key path.
extern const QString VTLInspectorContinousBoundSliderWillBeginDraggingNotification;
extern const QString VTLInspectorContinousBoundSliderDidFinishDraggingNotification;
extern const QString VTLInspectorContinousBoundSliderNotificationUserInfoObjectKey;   // "targetObject"
extern const QString VTLInspectorContinousBoundSliderNotificationUserInfoKeyPathKey;  // "targetKeyPath"
extern const QString kVTLInspectorEnabledKeySuffix;                                   // "Enabled"

class VTLInspectorManager : public VTLKeyValueObject, public VTLPageEditorInspectorManager
{
public:
    using Ptr = std::shared_ptr<VTLInspectorManager>;

    static const VTLKeyValueClass& staticClass();
    static Ptr create();
    explicit VTLInspectorManager(const VTLKeyValueClass& cls = staticClass());
    ~VTLInspectorManager() override;

    // ---- documents
    VTLModelDocumentContextPtr currentDocument() const { return m_currentDocument.lock(); }
    // Unbinds the previous document's settings, binds the new one's and copies every bound
    // model's values into the proxy.
    void setCurrentDocument(const VTLModelDocumentContextPtr& document);

    // ---- binding (VTLInspectorManagerBinding.cpp)
    void bindModelToInspector(const VTLModelObjectPtr& model, const VTLModelDocumentContextPtr& document);
    void bindModelToInspector(const VTLModelObjectPtr& model) override;
    void unbindModel(const VTLModelObjectPtr& model, const VTLModelDocumentContextPtr& document);
    void unbindModelFromCurrentDocument(const VTLModelObjectPtr& model) override;
    // Many models at once (a selection that goes): each key they claimed is read again once.
    void unbindModels(const QList<VTLModelObjectPtr>& models, const VTLModelDocumentContextPtr& document);
    void unbindModelsFromCurrentDocument(const QList<VTLModelObjectPtr>& models) override;
    void unbindAllModelsFromDocument(const VTLModelDocumentContextPtr& document);
    void unbindAllModelsFromCurrentDocument();
    void unbindAllModels();
    QList<VTLModelObjectPtr> boundModelsForDocument(const VTLModelDocumentContextPtr& document) const;
    QList<VTLModelObjectPtr> boundContentElementsForCurrentDocument() const;
    QList<VTLModelObjectPtr> boundModelObjectsForCurrentDocument() const;
    // The number of bound models of the current document that claim the key, and the claims one
    // model holds on it (a key bound also for a co-dependent key is claimed twice).
    qint32 bindingCountForKey(const QString& key) const;
    quint32 claimCountForKey(const VTLModelObjectPtr& model, const QString& key) const;

    // ---- reading
    // The proxy value; the first read of an "...Enabled" key without a value gives nil and
    // stores NO.
    QVariant valueForUndefinedKey(const QString& key) const override;
    bool isEnabledForKey(const QString& key) const;
    // The proxy value as a number / unsigned integer / value of the meta type; NO and the output
    // untouched for a missing key, pointer or value, the marker, or a value of another kind.
    bool typesafeCGFloatForKey(const QString& keyPath, double* out) const;
    bool typesafeNSUIntegerForKey(const QString& keyPath, quint64* out) const;
    bool typesafeObjectForKey(const QString& keyPath, QVariant* out, int metaType) const;
    bool isCurrentlySettingValueForKey() const override { return m_isCurrentlySettingValueForKey; }
    void updateTextStuffAfterSelection(const QVariantMap& info) override;

    // ---- edits (VTLInspectorManagerEdits.cpp)
    void setValue(const QString& key, const QVariant& value) override;
    void setValueForUndefinedKey(const QString& key, const QVariant& value) override { setValue(key, value); }
    // The undo label of a key: "UndoLocalizable" under "inspectorUndoKVO_<key>", empty by default.
    static QString inspectorUndoIdentifierForKey(const QString& key);
    // After every edit: the snap keys derive "documentSnapToLines".
    void updateDependantKeysForKey(const QString& key, const QVariant& value);

    // ---- tabs and modes (VTLInspectorManagerTabs.cpp)
    int currentInspectorMode() const { return m_currentInspectorMode; }
    void setCurrentInspectorMode(int mode);
    quint64 mainWindowViewMode() const { return m_mainWindowViewMode; }
    void setMainWindowViewMode(quint64 viewMode);
    bool preserveInspectorTabState() const { return m_preserveInspectorTabState; }
    void setPreserveInspectorTabState(bool preserve) override { m_preserveInspectorTabState = preserve; }
    // The Multiple tab of the models' common elements, then the Arrange tab of the first one.
    VTLInspectorTabList tabItemsForBoundModels(const QList<VTLModelObjectPtr>& models) const;
    // Tells the pane the tabs of the current modes and binding (a new pane starts with them).
    void showTabsOfCurrentMode();
    // Runs the tab choice the turn's binds and unbinds left pending (normally at the turn's end).
    void choosePendingTabsNow();
    int tabChoicesMade() const { return m_tabChoicesMade; }

    // ---- what the manager works with
    std::shared_ptr<VTLInspectorPaneController> paneController() const { return m_pane; }
    void setPaneController(const std::shared_ptr<VTLInspectorPaneController>& pane) { m_pane = pane; }
    // The main window's toolbar icons for a mode (the window controller of the manager's project).
    void setMainWindowIconsUpdater(std::function<void(int mode)> updater) { m_updateIcons = std::move(updater); }
    void setInspectorWebView(VTLEditingWebView* webView) override;
    VTLEditingWebView* inspectorWebView() const;

private:
    struct DocumentTables;
    struct PendingTabChoice;
    friend class VTLInspectorManagerAccess;

    // Binding.
    DocumentTables& tablesFor(const VTLModelDocumentContextPtr& document);
    DocumentTables* existingTables(const QString& documentIdentifier);
    const DocumentTables* existingTables(const QString& documentIdentifier) const;
    QString currentDocumentIdentifier() const;
    void claimBindingForKey(const QString& key, const VTLModelObjectPtr& model, DocumentTables& tables);
    // `readLater`: gathers the key to be read again by the caller, instead of reading it now.
    void unclaimBindingForKey(const QString& key, const VTLModelObjectPtr& model, DocumentTables& tables,
                              QSet<QString>* readLater = nullptr);
    void pollInspectorValueFromBoundModels(const QString& key, DocumentTables& tables, const VTLModelObjectPtr& changed);
    VTLModelObjectPtr boundModelDifferingFrom(const QString& key, const VTLModelObjectPtr& changed, const QVariant& value,
                                              const DocumentTables& tables) const;
    void incrementCounterForBinding(const QString& key, DocumentTables& tables);
    void decrementCounterForBinding(const QString& key, DocumentTables& tables);
    bool exclusiveModelDisablesKey(const QString& key, const DocumentTables& tables) const;
    void updateCoDependentBindingsForKey(const QString& key, const VTLModelObjectPtr& model, DocumentTables& tables);
    void observeModelKey(const VTLModelObjectPtr& model, const QString& key, DocumentTables& tables);
    void stopObservingModelKey(const VTLModelObject* model, const QString& key, DocumentTables& tables);
    // `unchanged`: the value when the report says it stayed as it was, else invalid.
    void modelValueDidChange(const QString& documentIdentifier, VTLModelObject* model, const QString& key,
                             const QVariant& unchanged = QVariant());
    void synchronizeProxyWithBoundModels(DocumentTables& tables);
    void documentWillClose(const void* document);

    // Values.
    static QVariant inspectorValueOfModel(const VTLModelObject& model, const QString& key);
    QVariant proxyValue(const QString& key) const { return m_valuesForKey.value(key); }
    void storeProxyValue(const QString& key, const QVariant& value);
    void setProxyValueIgnoringModelBindings(const QString& key, const QVariant& value);
    void executeBlockWhileIgnoringModelBindings(const std::function<void()>& block);
    bool shouldIgnoreModelBindings() const { return m_setValueIgnoresModelBindings > 0; }

    // Edits.
    std::shared_ptr<VTLChangeStream> changeStreamOfCurrentDocument() const;
    void leftMouseCurrentlyDownDidChange(bool down);
    void sliderDragging(const QVariantMap& userInfo, bool begins);

    // Tabs.
    void scheduleTabChoice(const VTLModelObjectPtr& model, bool bound, bool wasAlreadyBound);
    void chooseTabsAfterBind(const VTLModelObjectPtr& model, bool wasAlreadyBound);
    void chooseTabsAfterUnbind(const VTLModelObjectPtr& model);
    void applyModes(int mode, quint64 viewMode);
    VTLInspectorTabList ownTabsOfModel(const VTLModelObject& model) const;
    VTLInspectorTabList setupTabsOfModel(const VTLModelObject* model) const;
    VTLInspectorTabList layoutTabs() const;
    void showOwnTabsOfContentElements(const QList<VTLModelObjectPtr>& elements, bool savedIndex);

    std::weak_ptr<VTLModelDocumentContext> m_currentDocument;
    std::map<QString, std::unique_ptr<DocumentTables>> m_documents;
    QHash<QString, QVariant> m_valuesForKey;
    mutable QSet<QString> m_enabledKeysRead;
    int m_setValueIgnoresModelBindings = 0;
    bool m_isCurrentlySettingValueForKey = false;

    // The manager's own write in progress: its key, and the other keys the written models changed.
    QString m_writingKey;
    QSet<QString> m_keysChangedByWriting;

    // Drags: the keys edited by drag events since the press, the step each key's press recorded,
    // and for a key whose drag recorded no start each written model's value before the drag.
    QSet<QString> m_keysWaitingForUserInteractionFinished;
    QHash<QString, std::weak_ptr<VTLChangeAction>> m_pressActionForKey;
    QHash<QString, QList<QPair<VTLModelObjectPtr, QVariant>>> m_dragStartValuesForKey;

    int m_currentInspectorMode = 0;
    quint64 m_mainWindowViewMode = 0;
    bool m_preserveInspectorTabState = false;
    std::unique_ptr<PendingTabChoice> m_pendingTabChoice;
    int m_tabChoicesMade = 0;

    std::shared_ptr<VTLInspectorPaneController> m_pane;
    std::function<void(int)> m_updateIcons;
    QPointer<QObject> m_inspectorWebView;
    std::unique_ptr<QObject> m_context;  // receiver of queued calls and signals; gone with the manager
    std::vector<VTLObserverToken> m_tokens;
};

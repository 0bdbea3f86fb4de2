// VTLPage: the leaf of the issue tree, one screen of an article for one page type. It stores its
// size, page type, background colour and guide lines; it may hold subarticles (articles) as
// children.
//
// Its content elements are not stored with it: they are the sub-tree of a
// VTLContentElementsManager in "page-elements/<page id>/elements.json", loaded while somebody holds
// it. Every acquireContentElementsManager() (also contentElementsManager()) must be matched by one
// unrefContentElementsManager(); the last one writes the sub-tree back and drops it. A per-document
// cache (setContentElementsManagerCacheEnabled) keeps managers loaded while switched on. A page
// made from the pasteboard keeps the pasted elements aside until its first use after the paste,
// which puts them into its own file.
//
// The page is the content provider of every web view that shows it: it emits its HTML from its
// manager through VTLWebkitHTMLEmitter with its background on the content root, and keeps an
// editing web view's background in step. Tasks that prepare its web content are counted; blocks
// may wait for their end.
//
// Text chains across pages (VTLContentTextThreading.h): neighbouring pages, the boxes where a chain
// enters or leaves, re-linking, and closing the gap when a page is deleted (VTLPageThreading.cpp).
//
// Main thread, except the hold and task counts (atomic) and the waiting blocks (own lock).
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLStructureInspectorBindableModel.h"
#include "content/VTLLineGuidesContainer.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "web/VTLWebkitContent.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <atomic>
#include <functional>
#include <mutex>

class VTLContentElementsManager;
class VTLDocument;

extern const QString kVTLPageWidthKey;                                // "width"
extern const QString kVTLPageHeightKey;                               // "height"
extern const QString kVTLPageTypeKey;                                 // "pageType"
extern const QString kVTLPageContentElementsManagerKey;               // "contentElementsManager"
// The identifier of the page whose elements file the project was saved with (empty: none known,
// as in projects of older versions). A page of that identifier whose file is missing with its
// folder lost them: a loading error, not an empty page.
extern const QString kVTLPageElementsFileIdentifierKey;               // "elementsFileIdentifier"
extern const QString kVTLPagePasteboardPropertyListContentElementsKey; // "___contentElements"

// 768 x 1024 for portrait iPad (2); 1024 x 768 for every other type.
QSizeF VTLPageSizeForPageType(quint64 pageType);

class VTLPage : public VTLDocumentStructureModelObject,
                public VTLWebkitContentProvider,
                public VTLLineGuidesContainer,
                public VTLStructureInspectorBindableModel
{
public:
    using Ptr = std::shared_ptr<VTLPage>;
    using ManagerPtr = std::shared_ptr<VTLContentElementsManager>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLPage(const VTLKeyValueClass& cls = staticClass());
    ~VTLPage() override;

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Page"); }
    QStringList validChildrenClassNames() const override;
    // An empty list would let every class in: a page that may not hold articles takes nothing.
    bool classValidAsChild(const VTLKeyValueClass* cls) const override
    {
        return m_canHaveSubarticles && VTLDocumentStructureModelObject::classValidAsChild(cls);
    }
    void setDocument(const VTLModelDocumentContextPtr& document) override;
    void setValue(const QString& key, const QVariant& value) override;
    QVariant decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                         const VTLKeyInfo* declared) const override;
    QList<QPair<QString, SubtreeAccess>> modelDynamicallyLoadedSubtreeKeys() const override;
    bool modelIsDynamicallyLoadedSubtreeInMemory(const QString& key) const override;

    // ---- values ----
    quint64 width() const override { return m_width; }
    void setWidth(quint64 width) { setValue(kVTLPageWidthKey, width); }
    quint64 height() const override { return m_height; }
    void setHeight(quint64 height) { setValue(kVTLPageHeightKey, height); }
    quint64 pageType() const { return m_pageType; }
    void setPageType(quint64 type) { setValue(kVTLPageTypeKey, type); }
    QColor pageBackgroundColor() const { return m_backgroundColor; }
    void setPageBackgroundColor(const QColor& color) { setValue(kVTLInspectorPageBackgroundColorKey, color); }
    QVariantList guideLines() const override;
    void setGuideLines(const QVariantList& lines) override { setValue(kVTLGuideLinesContainerGuideLinesKey, lines); }
    bool canHaveSubarticles() const { return m_canHaveSubarticles; }
    void setCanHaveSubarticles(bool can) { m_canHaveSubarticles = can; }
    QRectF pageFrame() const { return QRectF(0, 0, double(m_width), double(m_height)); }

    // ---- content elements manager ----
    // The manager with one hold taken; null when it cannot be loaded (no document).
    ManagerPtr acquireContentElementsManager();
    // The same, for the web layer's interface (the hold is taken all the same).
    VTLContentElementsManager* contentElementsManager() override;
    void unrefContentElementsManager() override;
    // Before a first acquire that would read a large elements file: the file is read and parsed on
    // a worker, and `whenRead` runs on the main thread afterwards (answering whether it took the
    // manager; NO drops what was read). NO, and `whenRead` never runs, when an acquire needs no
    // read ahead (loaded, cached, pasted, small or missing file).
    bool readContentElementsAhead(std::function<bool()> whenRead);
    // The loaded manager without taking a hold (null while unloaded).
    ManagerPtr loadedContentElementsManager() const { return m_contentElementsManager; }
    int contentElementsReferenceCount() const { return m_contentElementsRefCnt.load(); }
    bool isInCopyingLimbo() const { return m_isInCopyingLimbo; }
    ManagerPtr copiedPendingElementsManager() const { return m_copiedPendingElementsManager; }
    // Switches the document's manager cache on (counted) or off.
    static void setContentElementsManagerCacheEnabled(bool enabled, const std::shared_ptr<VTLDocument>& document);
    static bool isContentElementsManagerCacheEnabled(const std::shared_ptr<VTLDocument>& document);

    // ---- elements ----
    void addContentElement(const VTLModelObjectPtr& element);
    void addUniqueContentElement(const VTLModelObjectPtr& element);
    void deleteElementWithIdentifier(const QString& identifier);
    bool hasTextBoxes();
    VTLModelObjectPtr subarticleBoxWithAssociatedArticleIdentifier(const QString& articleIdentifier);
    // YES when an article is among the page's children.
    bool hasSubarticles() const;

    // ---- web content ----
    QString vtlWebkitContentProviderIdentifier() const override { return identifier(); }
    void vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready) override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    void beginTaskAffectingWebkitContentPreparation();
    void finishTaskAffectingWebkitContentPreparation();
    bool webkitContentIsPrepared() const { return m_preparationNumTasks.load() == 0; }
    // Runs at once when no task runs, else on the main queue after the last task's end.
    void scheduleBlockOnFinishedPreparationOfWebkitContent(std::function<void()> block);

    // ---- thumbnails ----
    QSizeF thumbSizeWithConstraints(const QSizeF& constraints) const override;
    QImage defaultThumbnailForSize(const QSizeF& size) const override;

    // ---- pasteboard ----
    QJsonObject propertyListForPasteboardType(const QString& type) const override;
    static VTLModelObjectPtr modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type);
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;

    // ---- neighbours, text threading, deletion (VTLPageThreading.cpp) ----
    QString previousPageIdentifier() const;
    QString nextPageIdentifier() const;
    QString linkableTextBoxStartIdentifier();
    QString linkableTextBoxEndIdentifier();
    QString linkedTextBoxStartIdentifier();
    QString linkedTextBoxEndIdentifier();
    void doTextThreading();
    void removeTextThreading();
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;

    // ---- inspector ----
    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;

private:
    ManagerPtr cachedContentElementsManagerInDocument(const std::shared_ptr<VTLDocument>& document);
    ManagerPtr contentElementsManagerConcrete();
    ManagerPtr contentElementsManagerInDocument(const std::shared_ptr<VTLDocument>& document);
    void unrefElementsManagerConcrete();
    void unrefContentElementsManagerInDocument(const ManagerPtr& manager, const std::shared_ptr<VTLDocument>& document);
    std::shared_ptr<VTLDocument> pageDocument() const;
    // The text boxes of exactly the registered text box class, in the manager's order.
    QList<VTLModelObjectPtr> threadedTextBoxes(const ManagerPtr& manager) const;
    // The identifier of the first threaded box that passes `test`; takes and gives back one hold.
    QString firstTextBoxIdentifierMatching(const std::function<bool(const VTLModelObjectPtr&)>& test);

    std::atomic<int32_t> m_contentElementsRefCnt{0};
    ManagerPtr m_copiedPendingElementsManager;
    bool m_isInCopyingLimbo = false;
    std::atomic<int32_t> m_preparationNumTasks{0};
    std::mutex m_preparationLock;
    QList<std::function<void()>> m_preparationFinishBlocks;
    bool m_canHaveSubarticles = true;
    ManagerPtr m_contentElementsManager;
    quint64 m_width = 1024;
    quint64 m_height = 768;
    quint64 m_pageType = 1;
    QString m_elementsFileIdentifier;
    mutable std::mutex m_guideLinesLock;
    QVariantList m_guideLines;
    QColor m_backgroundColor = Qt::white;
};

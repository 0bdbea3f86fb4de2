// VTLContentTextBox: the page element that shows text. It holds no text of its own: it shows the
// `textRange` of its assigned text asset (text/VTLContentTextAsset.h); the boxes of a chain share
// one asset and the flow layout decides each box's range.
//
// Stored (18 keys): the range, the chain links, the box typography ("textAlignment", "textColor",
// "textLineSpacing" in points, paragraph margins, "textHyphenation", "font" as a font dictionary
// {"font-name", "font-size"}), "initial", "textGrowth", the info-box, threading and IDML options.
// "textBoxInfoBoxShowInEditor" lives in memory only. Model version "1.0.1": older line spacings
// were factors of the font size and are migrated to points.
//
// The font: the box keeps the stored name and size as they are, also for a face this machine
// lacks (one loading error names it; the default face needs none). Display goes through boxFont(),
// which answers the installed face or fontconfig's substitute for the name.
//
// Box-level keys: the padding sides ("textContentLeftPadding" ...) are whole points of
// "textContentPadding"; a font larger than the line spacing raises the spacing, recorded in the
// change stream of the box's own document. The box keys are slots of the key table, so value()
// answers the box-level value. Selection-bound reading and writing, chains, threading and links
// build on this class elsewhere. Main thread only (stored boxes may be read on the
// document's reading thread; nothing here then touches a widget).
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentTextThreading.h"
#include "graphics/VTLFont.h"
#include "model/VTLChangeAction.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLRange.h"
#include "text/VTLContentTextBoxDOM.h"

#include <atomic>

class VTLChangeAction;
class VTLChangeActionOperation;
class VTLContentTextAsset;
class VTLContentTextEditingOperation;
class VTLContentTextFormatList;
class VTLContentTextFormat;
class VTLContentTextFormatList;
class VTLEditingWebView;
class VTLPage;

// Stored keys.
extern const QString kVTLContentTextBoxTextRange;                  // "textRange"
extern const QString kVTLContentTextConnectedPredecessor;          // "predecessorPath"
extern const QString kVTLContentTextConnectedSuccessor;            // "successorPath"
// In memory only.
extern const QString kVTLContentTextBoxSelectedTextRangeKey;       // "selectedTextRange"
extern const QString kVTLContentTextBoxSelectedParagraphsKey;      // "selectedParagraphs"
// The foreground colour entry of fontAttributes().
extern const QString kVTLForegroundColorAttributeName;             // "NSColor"
// The font a new box has.
extern const QString kVTLContentTextBoxDefaultFontName;
// DOM and release output (VTLContentTextBoxDOM.cpp).
extern const QString kVTLContentTextBoxIdentifierSuffix;       // "-text"
extern const QString kVTLContentTextBoxExportedCSSClassName;   // "VTLText"
extern const QString kVTLContentTextBoxInitialCSSClassName;    // "initial"
extern const QString kVTLContentTextBoxTextForceEmptyKey;      // "text-force-empty": render no text
extern const QString kVTLContentTextBoxTextForceRangeKey;      // "text-force-range": a VTLRange in place of textRange
// 2 end, 1 center, anything else start, as a "-webkit-box-pack" declaration.
QString VTLContentTextBoxCSSStringForTextGrowthDirection(quint64 growth);            // "Helvetica-Light"
inline constexpr double kVTLContentTextBoxDefaultFontSize = 16.0;

class VTLContentTextBox : public VTLContentBox,
                          public VTLChangeActionTextBox,
                          public VTLContentThreadedTextBox,
                          public VTLChangeActionTarget
{
public:
    using Ptr = std::shared_ptr<VTLContentTextBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentTextBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentTextBox() override;

    QString readableClassName() const override { return QStringLiteral("Text Box"); }
    QString currentExpectedModelVersion() const override { return QStringLiteral("1.0.1"); }
    std::optional<QJsonObject> migrateStorageDictionary(const QJsonObject& dictionary, const QString& fromVersion,
                                                        const QString& toVersion) override;
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    // The declarations of the class.
    static const QStringList& keysForDocumentWideChangeNotification();  // the 15 announced keys
    static const QStringList& keysCausingTextReflow();
    static const QStringList& textContentPaddingSideKeys();

    // ---- values ----
    VTLRange textRange() const { return m_textRange; }
    void setTextRange(const VTLRange& range) { m_textRange = range; }
    bool containsText() const { return m_textRange.location != VTLNotFound; }
    // Changes at every reported change of a value that may feed the box's CSS rules (any but the
    // range and the selection), and differs between boxes: the text flow keeps the rules it made
    // for as long as it stays the same.
    quint64 styleRevision() const { return m_styleRevision; }
    VTLModelObjectPathPtr predecessorPath() const override { return m_predecessorPath; }
    VTLModelObjectPathPtr successorPath() const override { return m_successorPath; }
    std::shared_ptr<VTLConnectedTextBoxPath> connectedPredecessorPath() const { return m_predecessorPath; }
    std::shared_ptr<VTLConnectedTextBoxPath> connectedSuccessorPath() const { return m_successorPath; }
    VTLCSSBox textContentPadding() const;
    virtual bool canBeConnected() const { return true; }

    // YES when "font" holds a usable font dictionary.
    bool hasBoxFont() const;
    // The stored font name and size (the default font's when the stored value is damaged).
    QString boxFontName() const;
    double boxFontSize() const;
    // The font to draw with: the stored face, else fontconfig's substitute for its name.
    VTLFont boxFont() const;
    // Stores the font's dictionary under "font" by key-value coding.
    void setBoxFont(const VTLFont& font);
    // {kVTLForegroundColorAttributeName: box-level "textColor"}.
    QVariantMap fontAttributes() const;
    void setFontAttributes(const QVariantMap& attributes);
    // The colour behind the text: the page's background (type 0), the box colour (1), the
    // gradient's first colour (2); invalid for other types.
    QColor boxColor() const;

    // The first assigned asset that resolves, when it is a text asset (a caption picks its own).
    virtual VTLModelObjectPtr textAssetObject() const;
    VTLContentTextAsset* contentTextAsset() const;
    QStringList acceptedAssetClasses() const override;

    // ---- chain (VTLContentTextBoxChain.cpp) ----
    // The walks resolve each box freshly through its page, so the block gets the live instance;
    // they hold at most one page reference (the current box's) and give every one back.
    using ChainBlock = std::function<void(const Ptr& box, const std::shared_ptr<VTLPage>& page, bool& stop)>;
    void setPredecessorPath(const std::shared_ptr<VTLConnectedTextBoxPath>& path) { m_predecessorPath = path; }
    void setSuccessorPath(const std::shared_ptr<VTLConnectedTextBoxPath>& path) { m_successorPath = path; }
    bool hasSuccessorInOtherPage() const override;
    bool hasPredecessorInOtherPage() const override;
    bool hasSuccessorInSamePage() const;
    bool hasPredecessorInSamePage() const;
    VTLModelObjectPathPtr firstTextBoxElementPathInChain() const;
    void iterateOverConnectedTextBoxesInReverse(bool reverse, const ChainBlock& block) const;
    void iterateOverConnectedTextBoxesInCurrentPageInReverse(bool reverse, const ChainBlock& block) const;
    void iterateOverEntireTextBoxChainWithBlock(const ChainBlock& block) const;
    void connectToPrecedingTextBox(const VTLModelObjectPtr& box) override { connectToPrecedingTextBox(box, false); }
    void connectToPrecedingTextBox(const VTLModelObjectPtr& box, bool keepAsset);
    void connectToSucceedingTextBox(const VTLModelObjectPtr& box) override;
    void connectBetweenPrecedingTextBox(const VTLModelObjectPtr& preceding, const VTLModelObjectPtr& succeeding);
    void connectToPrecedingTextBoxAtModelObjectPath(const VTLModelObjectPath& path);
    void disconnectFromPrecedingTextBoxKeepingAsset() override { connectToPrecedingTextBox(nullptr, true); }
    void disconnectFromConnectedTextBoxes() override;
    void keepUnresolvedLink(const std::shared_ptr<VTLConnectedTextBoxPath>& path, bool succeeding) override;
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;
    // Lays out the chain again through the flow's hook (VTLContentTextBoxSetChainReflowHandler).
    void updateBoxTextRangesForEntireChain() override;

    // ---- chain-wide assets (VTLContentTextBoxChainAssets.cpp) ----
    using VTLContentBox::assignAsset;
    using VTLContentBox::unassignAsset;
    void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options) override;
    void unassignAsset(const VTLModelObjectPtr& asset, bool notify) override;
    bool automaticallyAssignsDefaultAssetAfterAssetRemovalWhenEmptyWithNotify(bool) const override { return false; }
    bool shouldSerializeAssetDuringPasteboardSerialization(const VTLModelObjectPtr& asset) const override;
    quint64 assetBehaviorWhenCopying() const override;
    // YES for the library's placeholder asset of its class.
    static bool isDefaultTextAsset(const VTLModelObjectPtr& asset);
    // Move one box only (the chain operations and the flow use these).
    void assignAssetNoChainPropagation(const VTLModelObjectPtr& asset);
    void unassignAssetNoChainPropagation(const VTLModelObjectPtr& asset);
    // The run attributes of IDML style group 0..4 (none for another number), and all of them.
    static QStringList formatKeysForIDMLAssignmentStyle(quint64 group);
    static QStringList listOfFormatKeysOfIDMLAssignmentStyles();
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;

    // ---- what change actions replay on the box ----
    VTLModelObjectPtr textAsset() const override { return textAssetObject(); }
    void assignTextAsset(const VTLModelObjectPtr& asset) override;
    VTLChangeActionTextEditing* editingOperation() const override;
    VTLChangeActionTextEditing* chainEditingOperation() const override;

    // ---- editing state (transient) ----
    VTLRange selectedTextRange() const { return m_selectedTextRange; }
    // A different range clears the temporary link flag and enables text links for a non-empty one.
    void setSelectedTextRange(const VTLRange& range);
    QList<std::shared_ptr<VTLContentTextFormat>> selectedParagraphs() const { return m_selectedParagraphs; }
    void setSelectedParagraphs(const QList<std::shared_ptr<VTLContentTextFormat>>& paragraphs);
    bool isTextLinkEnabled() const { return m_textLinkEnabled; }
    bool isTemporarilyLinkActive() const { return m_temporarilyLinkActive; }
    // The in-place editing operation sets itself while it runs (the box keeps no strong reference).
    VTLContentTextEditingOperation* textEditingOperation() const { return m_editingOperation.lock().get(); }
    void setEditingOperation(const std::shared_ptr<VTLContentTextEditingOperation>& operation) { m_editingOperation = operation; }
    bool isBeingEdited() const { return textEditingOperation() != nullptr; }

    // ---- selection-bound keys (VTLContentTextBoxSelectionKeys.cpp) ----
    // While text is selected the typography keys read the runs of the selection (the multiple-
    // values marker when they differ); value() always answers the box-level value.
    QVariant valueForKey(const QString& key) const override;
    // The selection's start in the text asset: textRange's location plus selectedTextRange's;
    // nullopt unless both have a location.
    std::optional<qint64> absoluteSelectionStart() const;

    // ---- links (VTLContentTextBoxLinks.cpp) ----
    // Puts the URL over the range of the list in place ("fLinkURLAuto" when extracted, else
    // "fLinkURL"); the empty URL removes both kinds there. Answers the list.
    VTLContentTextFormatList* setLinkURL(const QString& url, const VTLRange& range, VTLContentTextFormatList* list, bool extracted);
    // Bracket the assignment of an asset changed by setLinkURL: will/did-change for the link key of
    // the last edit (both link keys for a removal); did also forgets the edit.
    void willUpdateLinkKeys();
    void didUpdateLinkKeys();

    // ---- styles dragged from the styles list (VTLContentTextBoxStyleDrop.cpp) ----
    Qt::DropAction contentElementDraggingOperationForDraggingInfo(const VTLContentElementDraggingInfo& info) const override;
    QList<QPolygonF> contentElementDraggingTargetPolygonVerticesForDraggingInfo(const VTLContentElementDraggingInfo& info,
                                                                              VTLWebView* targetView) const override;
    bool contentElementHandleDragOperationForDraggingInfo(const VTLContentElementDraggingInfo& info, VTLWebView* targetView) override;

    // ---- key-value coding ----
    // Padding sides write "textContentPadding"; a larger font raises "textLineSpacing" first.
    void setValue(const QString& key, const QVariant& value) override;
    // Stores, announces and records through the base box, without this class's side effects.
    void setValueWithoutSideEffects(const QString& key, const QVariant& value) { VTLContentBox::setValue(key, value); }

    // ---- DOM and CSS (VTLContentTextBoxDOM.cpp) ----
    // "<identifier>-text": the editor's text element inside the box element.
    QString containerIdentifier() const override;
    // The text element (editor, text flow) or the release paragraphs as a fragment.
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    // Editor only: the padding on the box's div children and the text element's bottom inset.
    QList<VTLCSSRuleRef> contentCssSharedRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    QStringList extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    // Box rule, paragraph rule and, when there is a half leading to show, the first-paragraph rule.
    QList<VTLCSSRuleRef> textSpecificCssRulesWithAttributes(const QVariantMap& attributes, const QString& baseSelector) const;
    // The first paragraph's half leading as a "border-top" declaration; null when below one point
    // and `onlyIfAtLeastOnePoint`.
    QString firstVisibleParagraphCSSText(bool onlyIfAtLeastOnePoint, bool relative) const;
    QString contentPaddingStyleString() const;
    QString currentTextContent() const;
    QString currentHTMLContentWithAttributes(const QVariantMap& attributes) const;
    void fillDOMNodeWithTextContent(const VTLDOMNode& node, const QVariantMap& attributes) const;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    // Sets the first-paragraph half leading in the view's editing sheet.
    void updateFirstVisibleParagraphCSSRule(const VTLDOMElement& textElement, VTLEditingWebView& view) const;
    // Lays the text out again from this box on, through the flow's hook.
    void reflowTextAfterEditing();
    // Lays the chain out within the typing budgets (one page back, one forward) through the live
    // re-flow hook; what a format change made while the box is edited needs.
    void reflowWithinTypingBudgets();
    // The box's range of `list` with a zero-length run per line break the flow layout gives
    // ("fixed-line-break", "no" where a paragraph ends; "fixed-hyphen" where it splits a word).
    std::shared_ptr<VTLContentTextFormatList> formatListWithFixedLineBreaks(const std::shared_ptr<VTLContentTextFormatList>& list,
                                                                            const VTLRange& range) const;
    // After undo or redo while the box is edited: the editing refreshes its selection and the
    // first-paragraph rule follows the text.
    void wasTargetOfChangeAction(VTLChangeAction& action, VTLChangeActionOperation& operation, bool isRedo) override;

    // ---- live re-flow (VTLContentTextBoxLiveReflow.cpp) ----
    // While a reflow key changes continuously the chain re-flows from a 0.25 s timer
    // ("frame-live-text-timer"), with the document's elements-manager cache on.
    void beginLiveUpdateOfKey(const QString& key) override;
    void finishLiveUpdateOfKey(const QString& key) override;
    bool isLiveReflowTimerRunning() const { return m_liveReflowTimerRunning.load(); }

    // ---- inspector ----
    QVariantMap possibleInspectorBindings() const override;
    QVariantMap possibleCurrentInspectorKeysForCoDependentKey(const QString& key) const override;
    QList<quint64> tabItems() const override;
    QString vtlSelectionHostedModelLayerClassForInitialSelection() const override
    {
        return QStringLiteral("VTLEditingTextBoxSelectionHostLayer");
    }

protected:
    void keyValueDidChange(const QString& key) override;

private:
    static quint64 nextStyleRevision();
    // A pasted box's parked links lead to the copies of its neighbours, when those were pasted.
    void finishPastingChainLinks(const VTLModelDocumentContextPtr& document);
    // Selection-bound reading and writing (VTLContentTextBoxSelectionKeys.cpp); the writers
    // answer NO for a key they do not take.
    QVariant selectionBoundValue(const QString& key) const;
    // The selection in the text asset, cut to its text; nullopt without a position in it.
    std::optional<VTLRange> selectionInText() const;
    bool setSelectionBoundValue(const QString& key, const QVariant& value);
    void setParagraphValue(VTLContentTextBox& box, const QString& key, const QVariant& value);
    // The text link edit of "linkURL" and "linkActive" (VTLContentTextBoxLinks.cpp).
    void editTextLink(const QString& key, const QVariant& value);
    void linkSelectedText(const QString& key, const QVariant& value);
    // Stores the edited list in the asset and assigns the result, then the did-change for `key`
    // (the caller sent the will-change before editing the list); the link keys when `linkKeys`.
    void commitEditedFormatList(const std::shared_ptr<VTLContentTextFormatList>& list, const QString& key, bool linkKeys);
    // The asset's list to edit: a copy when updating the asset gives a new asset.
    std::shared_ptr<VTLContentTextFormatList> formatListForEditing() const;

    // YES when the neighbour's path is missing or lies in another container than the box.
    bool crossesPagesToNeighbour(const std::shared_ptr<VTLConnectedTextBoxPath>& neighbour) const;
    void raiseLineSpacingForFont(const QVariant& font);
    // After a font change: the chain's asset gets a list whose styled runs inherit the new box
    // font's traits, recorded in the step of the font change (VTLContentTextBoxDOM.cpp).
    void annotateSupplementalFontFacesForBoxFont();
    void setPaddingSide(const QString& key, const QVariant& value);
    void liveReflowTimerDidFire();
    void stopLiveReflowTimer();

    // The keys every box of a chain shares and the threading keys (VTLContentTextBoxChainKeys.cpp);
    // NO for any other key.
    bool setChainWideValue(const QString& key, const QVariant& value);
    void setThreadingValue(bool toPreviousPage, const QVariant& value);
    void beginChainUndo(const QString& labelKey) const;
    // Two boxes being linked share this (earlier) box's text asset, or the later box's when this
    // one has none or the default one.
    void shareTextAssetWithLaterBox(VTLContentTextBox& later);
    // The first half of linking a new neighbour on one side: NO when the link stays as it is (the
    // neighbour is in the chain already, on no page, or linked already). Else the step is
    // recorded and the old neighbour is cut off on both sides (`oldAsset`: its text asset).
    bool cutLinkForNewNeighbour(const VTLModelObjectPtr& neighbour, bool succeeding, std::shared_ptr<VTLConnectedTextBoxPath>& newPath,
                                VTLModelObjectPathPtr& ownPath, VTLModelObjectPtr* oldAsset);
    void pushChainUndo(const std::shared_ptr<VTLChangeActionOperation>& operation) const;
    // Replaces the other boxes' asset by `asset` over the entire chain; YES when one changed.
    bool spreadAssetOverChain(const VTLModelObjectPtr& asset);
    // An asset with the runs of the IDML groups this box does not keep stripped.
    VTLModelObjectPtr assetStrippedOfIDMLFormats(const VTLModelObjectPtr& asset) const;

    VTLRange m_textRange{0, 0};
    quint64 m_styleRevision = nextStyleRevision();
    // The links of a box being pasted, parked from the prepare hook to the finish hook.
    std::shared_ptr<VTLConnectedTextBoxPath> m_parkedPredecessorPath;
    std::shared_ptr<VTLConnectedTextBoxPath> m_parkedSuccessorPath;
    std::shared_ptr<VTLConnectedTextBoxPath> m_predecessorPath;
    std::shared_ptr<VTLConnectedTextBoxPath> m_successorPath;
    VTLRange m_selectedTextRange{VTLNotFound, 0};
    QList<std::shared_ptr<VTLContentTextFormat>> m_selectedParagraphs;
    bool m_temporarilyLinkActive = false;
    bool m_textLinkEnabled = false;
    std::weak_ptr<VTLContentTextEditingOperation> m_editingOperation;
    // The run attribute and URL of the last link edit until it is announced.
    QString m_linkKey;
    QString m_linkURL;
    // A missing face met while the stored form is read; reported once reading ends.
    mutable QString m_missingFontName;
    // Reflow keys under live update -> the value the text was last laid out at.
    QVariantMap m_liveReflowValues;
    std::atomic<bool> m_liveReflowTimerRunning{false};
    std::weak_ptr<VTLModelDocumentContext> m_liveReflowDocument;
};

// ---- chain look-ups (VTLContentTextBoxChain.cpp) ----
// The box at `path`: its page looked up in the document's current paste context, then its model
// manager. A returned page carries one elements-manager reference for the caller; either out may
// be null. NO when no box was found.
bool VTLContentTextBoxGetBoxAtPath(const std::shared_ptr<VTLConnectedTextBoxPath>& path, const VTLModelDocumentContextPtr& document,
                                   VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page);
// Move the in/outs to the neighbour; with `freeCurrent` the in-page's reference is given back.
// NO (outs unchanged) when there is no neighbour.
bool VTLContentTextBoxGetPredecessorBoxAndFreeCurrentBox(VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page, bool freeCurrent);
bool VTLContentTextBoxGetSuccessorBoxAndFreeCurrentBox(VTLContentTextBox::Ptr& box, std::shared_ptr<VTLPage>& page, bool freeCurrent);
void VTLContentTextBoxFreeConnectedBox(std::shared_ptr<VTLPage>& page);
// How the text flow lays a chain out again after a link change (entireChain NO: from the box on).
// Until the flow registers one, ranges stay as they are.
void VTLContentTextBoxSetChainReflowHandler(std::function<void(VTLContentTextBox& box, bool entireChain)> handler);
// Registers that hook as the change actions' `updateTextChain` service (start-up).
void VTLContentTextBoxRegisterChainServices();
// Fills the first page of a new project with three connected boxes (registers the page filler).
void VTLContentTextBoxRegisterDefaultContent();

// ---- shared resources of the text boxes (VTLContentTextBoxFlowWebView.cpp) ----
// Makes the text flow's offscreen web view (800 x 600, the text-flow skeleton, following no
// project) and its guard, once. Called at start-up on the main thread; elsewhere it makes nothing
// and answers NO. Reading boxes never makes them (documents are read on a worker thread).
bool VTLContentTextBoxSetUpSharedResources();
// The flow web view; made on first use on the main thread, nullptr on other threads before that.
VTLEditingWebView* VTLContentTextBoxSharedFlowWebView();

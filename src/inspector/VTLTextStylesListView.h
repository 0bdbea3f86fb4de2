// VTLTextStylesListView: the styles panel's list of the character styles found in the target text
// box, drawn by the page "MiscTemplates/styles-panel.html". The view hands the page plain data
// (identifiers, the sample's opening and closing tags written by the editor's HTML spitter, the
// sample's text, flags) as JSON literals, and the page builds the entries: a style's name, which is
// text out of the project, only ever becomes a text node. The page reports clicks, context clicks,
// presses and action icons back through the exported object "VTLWebView".
//
// The list owns the selection of one style. While a style is selected and the panel is key it is
// bound to the inspector of its project (VTLTextStylesListInspectorModel: only "textColor" stays
// editable) and the shared font and colour panels edit the selected style ("changeFont:",
// "changeColor:" reach the view through the command router). Every change of a style's attributes
// ends in the delegate's didUpdateTextStyleFormatAttributes, where the panel rewrites the text.
//
// What a project's text may hold is bounded here: at most kMaximumListedStyles entries (the rest
// counted in one line) and sample font sizes within [kMinimumSampleFontSize,
// kMaximumSampleFontSize]. The text itself is left as it is. Main thread only.
#pragma once

#include "platform/VTLCommandRouter.h"
#include "platform/VTLRange.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLContentTextStyle.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLJavascriptBridge.h"

#include <QColor>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class QMimeData;
class VTLContentTextBox;
class VTLContentTextStyleList;
class VTLInspectorManager;
class VTLTextStylesListInspectorModel;
class VTLTextStylesListView;

// What the page may call: the exported object "VTLWebView" of the list's page.
class VTLTextStylesListViewJavascriptExports : public VTLWebViewJavascriptExports
{
    Q_OBJECT
public:
    using VTLWebViewJavascriptExports::VTLWebViewJavascriptExports;
    QStringList javascriptBridgeExportedSelectors() const override;
    Q_INVOKABLE void jsHandleSelectionOfTextStyleAtIndex(double index, const QVariant& identifier, double eventType);
    Q_INVOKABLE void jsHandleMouseDownOnTextStyleAtIndex(double index, const QVariant& identifier);
    Q_INVOKABLE void jsHandleClickOfActionIconAtIndex(double index, const QVariant& action);
};

class VTLTextStylesListViewDelegate
{
public:
    virtual ~VTLTextStylesListViewDelegate() = default;
    virtual void textStylesListViewDidSelectTextStyle(VTLTextStylesListView* view, const VTLContentTextStylePtr& style) = 0;
    virtual void textStylesListViewDidUpdateTextStyleFormatAttributes(VTLTextStylesListView* view, const VTLContentTextStylePtr& style,
                                                                      const QVariantMap& previousAttributes) = 0;
    virtual void textStylesListViewDidBindToInspector(VTLTextStylesListView* view) = 0;
    virtual void textStylesListViewDidUnbindFromInspector(VTLTextStylesListView* view) = 0;
    // The context menu's and the action icons' commands.
    virtual void highlightTextStyle(const VTLContentTextStylePtr& style) = 0;
    virtual void stripTextStyle(const VTLContentTextStylePtr& style) = 0;
};

class VTLTextStylesListView : public VTLEditingWebView, public VTLCommandTarget, public VTLTextStylesListDragSource
{
    Q_OBJECT
public:
    static constexpr int kMaximumListedStyles = 200;
    static constexpr double kMinimumSampleFontSize = 6;
    static constexpr double kMaximumSampleFontSize = 48;
    // The pasteboard type of a drag out of the list; its data is the drag's one-time token.
    static const QString kDragPasteboardType;

    explicit VTLTextStylesListView(QWidget* parent = nullptr);
    ~VTLTextStylesListView() override;

    void setListDelegate(VTLTextStylesListViewDelegate* delegate) { m_delegate = delegate; }

    bool isReady() const { return m_ready; }
    const VTLContentTextStyleArray& textStyles() const { return m_textStyles; }
    void setTextStyles(const VTLContentTextStyleArray& styles);
    const QVariantMap& baseAttributes() const { return m_baseFormatAttributes; }
    void setBaseFormatAttributes(const QVariantMap& attributes);
    bool usesHashIdentifiersForStyles() const { return m_usesHashIdentifiers; }
    void setUsesHashIdentifiersForStyles(bool uses) { m_usesHashIdentifiers = uses; }
    VTLContentTextStylePtr selectedStyle() const { return m_selectedStyle; }
    void setBackgroundColor(const QColor& color);

    // The caret or selection of the edited text, in positions of the text asset (location
    // VTLNotFound: none): the page shows the style there, unless the user works in the panel.
    void updateForSelectedTextRange(const VTLRange& range);
    // The box's own character settings become the base the styles are drawn over.
    void updateBaseStyleAttributesFromTextBox(const VTLContentTextBox& box);

    // The DOM identifier of a style's entry.
    QString domIdentifierForStyle(const VTLContentTextStyle& style) const;

    // ---- what the page calls (through the exported object)
    void handleSelectionOfTextStyleAtIndex(qint64 index, const QString& identifier, quint64 eventType);
    void handleMouseDownOnTextStyleAtIndex(qint64 index);
    void handleClickOfActionIconAtIndex(qint64 index, const QString& action);

    // ---- inspector binding
    bool isInspectorBound() const { return m_inspectorBound; }
    std::shared_ptr<VTLTextStylesListInspectorModel> inspectorModel() const { return m_inspectorModel; }
    // The document the list is bound in (the current project when it binds).
    std::shared_ptr<VTLModelDocumentContext> boundDocument() const { return m_document.lock(); }
    // Which project binding uses; the styles manager keeps it to the project of the main window.
    using DocumentProvider = std::function<std::shared_ptr<VTLModelDocumentContext>()>;
    void setDocumentProvider(DocumentProvider provider) { m_documentProvider = std::move(provider); }
    // Binds, unbinds or leaves the binding as the selection and the key window ask.
    void evaluateInspectorBinding();
    // YES, binding again, when the list's window changed its key status less than 0.25 s ago.
    bool checkIfShouldRemainInspectorBoundAfterQuickKeyWindowChange();
    // Inspector reads and writes of the selected style (the model forwards them here).
    QVariant inspectorValueForKey(const QString& key) const;
    void setInspectorValueForKey(const QString& key, const QVariant& value);

    // A style's attributes replaced (page, inspector, panels); the delegate rewrites the text.
    void updateTextStyleAttributes(const VTLContentTextStylePtr& style, const QVariantMap& attributes);

    // ---- the inspector's font-size field
    // While the panel is key and the list bound, a press on a number field of the inspector of the
    // bound project's window links that field to the list: its sizes reach the list as
    // "changeFont:" (the typography controls ask linkedListForField). A press elsewhere in that
    // inspector leaves the list bound. Choosing a style, or the field ending its editing, unlinks.
    QWidget* dependantTextField() const { return m_dependantTextField.data(); }
    void setDependantTextField(QWidget* field) { m_dependantTextField = field; }
    static VTLTextStylesListView* linkedListForField(const QWidget* field);
    // The list the typography controls of `document`'s inspector send their changes to: bound
    // there with a selected style; nullptr when the controls act on the selection.
    static VTLTextStylesListView* typographyTargetForDocument(const VTLModelDocumentContext* document);

    // ---- the shared panels
    // "changeFont:": the inspector's font (the font manager's selected font while `fromInspector`)
    // or the font panel's.
    void changeFontFromSharedPanel();
    void changeColorFromSharedPanel();
    void refreshSharedPanels();

    // ---- drags out of the list (VTLTextStylesListDragSource)
    QList<std::shared_ptr<VTLContentTextStyle>> draggedStyles() const override { return m_draggedStyles; }
    QVariantMap baseFormatAttributes() const override { return m_baseFormatAttributes; }
    std::shared_ptr<VTLContentTextBox> stylesPanelTargetTextBox() const override;
    using TargetBoxProvider = std::function<std::shared_ptr<VTLContentTextBox>()>;
    void setTargetBoxProvider(TargetBoxProvider provider) { m_targetBoxProvider = std::move(provider); }
    // The list whose drag carries `token`; nullptr for any other (a token is good for one drag).
    static VTLTextStylesListView* listForDragToken(const QByteArray& token);
    // A drag of the pressed style begins (its mime data) and ends: the token is good in between.
    QMimeData* beginDrag();
    void endDrag();

    // Calls a page function with its arguments as JSON literals; the page's answer.
    QVariant callPageFunction(const QString& name, const QVariantList& arguments = {});

    // VTLCommandTarget: "changeFont:" and "changeColor:" edit the selected style.
    bool handlesAction(const QString& action) const override;
    void performAction(const QString& action, QObject* sender) override;

signals:
    void contextMenuClosed();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void inspectorPressed(QWidget* pressed);
    void pageDidLoad();
    void drawList();
    QVariantMap entryForStyle(const VTLContentTextStyle& style) const;
    QVariantMap sampleAttributesForStyle(const VTLContentTextStyle& style) const;
    void showContextMenu();
    void bindToInspector();
    void unbindFromInspector();
    void windowKeyStatusChanged();
    void startDrag();
    // The style a drop of this list's own drag at `point` would restyle; nullptr when none may.
    VTLContentTextStylePtr dropTargetStyle(const QMimeData* data, const QPoint& point);
    void clearDropHighlight();

    VTLTextStylesListViewDelegate* m_delegate = nullptr;
    bool m_ready = false;
    VTLContentTextStyleArray m_textStyles;
    QVariantMap m_baseFormatAttributes;
    bool m_usesHashIdentifiers = false;
    VTLContentTextStylePtr m_selectedStyle;
    std::unique_ptr<VTLContentTextStyleList> m_styleList;
    VTLRange m_selectedTextRange{VTLNotFound, 0};
    QColor m_backgroundColor = Qt::white;
    bool m_inspectorBound = false;
    bool m_inspectorSentinel = false;
    double m_lastKeyResign = 0;
    std::shared_ptr<VTLTextStylesListInspectorModel> m_inspectorModel;
    std::weak_ptr<VTLModelDocumentContext> m_document;
    DocumentProvider m_documentProvider;
    TargetBoxProvider m_targetBoxProvider;
    VTLContentTextStyleArray m_draggedStyles;
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_windowWasKey = false;
    bool m_menuOpen = false;
    QPointer<QWidget> m_dependantTextField;
    // The project window that a press into its inspector made key while the list stays bound.
    QPointer<QWidget> m_keptBoundForInspectorOf;
    QPair<ulong, QPoint> m_lastPress{0, QPoint(-1, -1)};
};

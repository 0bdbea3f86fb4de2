/*
 * Shows a text box's styles in a web page and edits the selected one. The page reports presses and
 * clicks through the exported object, and the view answers by calling page functions; the list is
 * drawn once the page has loaded. Edits from the inspector, the shared font and colour panels or a
 * style dropped onto another meet in updateTextStyleAttributes, which changes the style, redraws
 * the list and then tells the delegate. The selection and the active window together decide
 * whether the list's model is bound to the project's inspector, and presses into that inspector
 * can keep it bound.
 */
#include "inspector/VTLTextStylesListView.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"
#include "graphics/VTLFontPreviewView.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "inspector/VTLTextStylesListInspectorModel.h"
#include "model/VTLInspectorKeys.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextHTMLSpitter.h"
#include "text/VTLContentTextStyleList.h"

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWindow>

#include <cmath>

const QString VTLTextStylesListView::kDragPasteboardType = QStringLiteral("application/x-vantolo-text-styles-drag");

namespace {

// The one drag in progress out of a styles list: its token and its list.
struct StylesListDrag
{
    QByteArray token;
    // Turns null by itself when the list is destroyed, so a token that outlives its list leads
    // nowhere.
    QPointer<VTLTextStylesListView> list;
};

StylesListDrag& stylesListCurrentDrag()
{
    // One instance shared by the lists of this process. An empty token stands for no drag, which
    // is why listForDragToken refuses empty tokens.
    static StylesListDrag drag;
    return drag;
}

double stylesListNow()
{
    // Seconds with the milliseconds as fraction, so 1500 ms gives 1.5; the quarter-second test on
    // key changes counts in this unit.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString stylesListCss(const QColor& color)
{
    // An invalid colour becomes white. Alpha is written as a fraction with three decimals: red
    // with alpha 128 gives rgba(255,0,0,0.502).
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::white);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(QString::number(c.alphaF(), 'f', 3));
}

// The lists alive: the inspector's controls look their target up among them.
QList<VTLTextStylesListView*>& stylesListsAlive()
{
    // Raw pointers are enough here because each view adds itself in its constructor and leaves in
    // its destructor.
    static QList<VTLTextStylesListView*> lists;
    return lists;
}

// The inspector pane of `document`'s window; nullptr when it has none.
QWidget* stylesListInspectorAreaOf(const VTLModelDocumentContext* document)
{
    const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(document);
    const auto pane = manager ? std::dynamic_pointer_cast<VTLInspectorViewController>(manager->paneController()) : nullptr;
    return pane ? pane->viewSelector() : nullptr;
}

// Whether the window is one of the shared font and colour panels (they leave the binding alone).
bool stylesListIsSharedPanel(const QWidget* window)
{
    return window && VTLPageEditorSharedPanels::shared()->isPanelWindow(window);
}

} // namespace

// ---- exported object

QStringList VTLTextStylesListViewJavascriptExports::javascriptBridgeExportedSelectors() const
{
    // Extends the base class's selectors instead of replacing them. Each name carries one colon
    // per argument and has to match what the page calls.
    return VTLWebViewJavascriptExports::javascriptBridgeExportedSelectors()
           + QStringList{QStringLiteral("jsHandleSelectionOfTextStyleAtIndex:identifier:eventType:"),
                         QStringLiteral("jsHandleMouseDownOnTextStyleAtIndex:identifier:"),
                         QStringLiteral("jsHandleClickOfActionIconAtIndex:action:")};
}

void VTLTextStylesListViewJavascriptExports::jsHandleSelectionOfTextStyleAtIndex(double index, const QVariant& identifier, double eventType)
{
    auto* view = qobject_cast<VTLTextStylesListView*>(wrappedWebView());
    // Script numbers arrive as doubles, so NaN and infinity are refused before the casts, and a
    // negative event type before it turns unsigned. A negative index is let through: it clears the
    // selection. An identifier that is not a string becomes empty, and then the index alone
    // decides.
    if (!view || !std::isfinite(index) || !std::isfinite(eventType) || eventType < 0)
        return;
    view->handleSelectionOfTextStyleAtIndex(qint64(index), identifier.userType() == QMetaType::QString ? identifier.toString() : QString(),
                                            quint64(eventType));
}

void VTLTextStylesListViewJavascriptExports::jsHandleMouseDownOnTextStyleAtIndex(double index, const QVariant&)
{
    // The identifier argument is ignored here; the index alone names the pressed row.
    if (auto* view = qobject_cast<VTLTextStylesListView*>(wrappedWebView()); view && std::isfinite(index))
        view->handleMouseDownOnTextStyleAtIndex(qint64(index));
}

void VTLTextStylesListViewJavascriptExports::jsHandleClickOfActionIconAtIndex(double index, const QVariant& action)
{
    if (auto* view = qobject_cast<VTLTextStylesListView*>(wrappedWebView()); view && std::isfinite(index))
        view->handleClickOfActionIconAtIndex(qint64(index), action.toString());
}

// ---- the view

VTLTextStylesListView::VTLTextStylesListView(QWidget* parent)
    : VTLEditingWebView(parent), m_styleList(std::make_unique<VTLContentTextStyleList>())
{
    setObjectName(QStringLiteral("textStylesListView"));
    setFocusPolicy(Qt::StrongFocus);
    // Its own styles may be dropped onto each other.
    setAcceptDrops(true);
    replaceJavascriptExports(new VTLTextStylesListViewJavascriptExports);
    m_inspectorModel = VTLModelObject::create<VTLTextStylesListInspectorModel>();
    m_inspectorModel->setListView(this);
    QPointer<VTLTextStylesListView> weak(this);
    // The block holds a weak pointer, so a load that ends after the view is gone does nothing.
    // Frames inside the page finish too, hence the test for the main frame.
    setLoadFinishedBlock([weak](VTLWebView* webView, QWebFrame* frame) {
        if (weak && frame == webView->mainFrame())
            weak->pageDidLoad();
        return true;
    });
    // Key-status changes of any window move the binding and the page's look.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { windowKeyStatusChanged(); });
    // Presses into the bound project's inspector (its font-size field) are watched.
    qApp->installEventFilter(this);
    stylesListsAlive().append(this);
    // Loading comes last, when the exported object, the inspector model and the load-finished
    // block are already in place.
    loadHTMLFromPath(VTLResourcePath(kVTLMiscHTMLTemplatesResourcesFolder + QStringLiteral("/styles-panel.html")));
}

VTLTextStylesListView::~VTLTextStylesListView()
{
    // The view leaves the registry first, so that a lookup made while the delegate hears of the
    // unbinding cannot find a view that is being destroyed.
    stylesListsAlive().removeAll(this);
    if (m_inspectorBound)
        unbindFromInspector();
    // Cut before the rest of the view is torn down; a later read through the model then gives an
    // invalid value instead of calling into this object.
    m_inspectorModel->setListView(nullptr);
    if (stylesListCurrentDrag().list == this)
        stylesListCurrentDrag() = {};
}

QVariant VTLTextStylesListView::callPageFunction(const QString& name, const QVariantList& arguments)
{
    // Every argument is a JSON literal: text out of a project can never leave its string.
    QString args = QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(arguments)).toJson(QJsonDocument::Compact));
    // The name is wrapped in an array and the script takes f[0], so it is quoted and escaped by
    // the same JSON writer as the arguments.
    QString function = QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact));
    // U+2028 and U+2029 end a line inside a script string literal of older engines.
    for (QString* text : {&args, &function}) {
        text->replace(QChar(0x2028), QStringLiteral("\\u2028"));
        text->replace(QChar(0x2029), QStringLiteral("\\u2029"));
    }
    // A function the page does not define gives null, so a call made before the page has loaded
    // has no effect. Both placeholders are filled by one arg() call on purpose: two calls in a row
    // would also replace a "%1" or "%2" that happens to stand in a style's name.
    const QString script = QStringLiteral("(function(f,a){var fn=window[f[0]];return typeof fn==='function'?fn.apply(window,a):null;})(%1,%2);")
                               .arg(function, args);
    return mainFrame()->evaluateJavaScript(script);
}

void VTLTextStylesListView::pageDidLoad()
{
    const QPalette palette = QApplication::palette();
    callPageFunction(QStringLiteral("setSecondaryHighlightOutlineColor"), {stylesListCss(palette.color(QPalette::Inactive, QPalette::Highlight))});
    callPageFunction(QStringLiteral("setHighlightOutlineColor"), {stylesListCss(palette.color(QPalette::Active, QPalette::Highlight))});
    // Styles handed over before the load were only stored, because drawList returns early until
    // this flag is set; they are drawn now. The outline colours are already in the page by then.
    m_ready = true;
    if (!m_textStyles.isEmpty())
        drawList();
}

QString VTLTextStylesListView::domIdentifierForStyle(const VTLContentTextStyle& style) const
{
    // Rows, selection and drop highlight take their identifiers from here, so what is sent later
    // matches what was drawn. Changing the scheme in one caller alone would break the match.
    return m_usesHashIdentifiers ? QStringLiteral("id-%1").arg(style.formattingHash()) : QStringLiteral("id-%1").arg(style.identifier());
}

QVariantMap VTLTextStylesListView::sampleAttributesForStyle(const VTLContentTextStyle& style) const
{
    QVariantMap merged;
    // With base attributes known, a style is laid over them and its own keys win; a base style
    // shows the base attributes alone. With none known, the style's own attributes are all there
    // is to show.
    if (!m_baseFormatAttributes.isEmpty()) {
        merged = m_baseFormatAttributes;
        if (!style.isBaseStyle())
            for (auto it = style.formatAttributes().cbegin(); it != style.formatAttributes().cend(); ++it)
                merged.insert(it.key(), it.value());
    } else {
        merged = style.formatAttributes();
    }
    // A sample shows characters only, at a size the list can lay out.
    QVariantMap sample;
    for (const QString& key : VTLContentTextFormatAllCharacterFormatKeys())
        if (merged.contains(key))
            sample.insert(key, merged.value(key));
    if (sample.contains(kVTLContentTextFormatFontSize)) {
        bool ok = false;
        const double size = sample.value(kVTLContentTextFormatFontSize).toDouble(&ok);
        // A size that is no finite number is dropped, since clamping NaN would give NaN again;
        // other sizes are pulled into the allowed range.
        if (!ok || !std::isfinite(size))
            sample.remove(kVTLContentTextFormatFontSize);
        else
            sample.insert(kVTLContentTextFormatFontSize, std::clamp(size, kMinimumSampleFontSize, kMaximumSampleFontSize));
    }
    return sample;
}

QVariantMap VTLTextStylesListView::entryForStyle(const VTLContentTextStyle& style) const
{
    QString name = style.name();
    if (name.isEmpty())
        name = VTLLocalizedString(QStringLiteral("UntitledTextStyleName"), QStringLiteral("ModelLocalizable"));
    name.truncate(200);
    // Measured after the cut to 200 characters, because the sample format and both tags below must
    // span exactly the text that is shown. The cut affects this copy only; the style keeps its
    // full name.
    const quint64 length = quint64(name.size());
    const VTLContentTextFormatPtr format = VTLContentTextFormat::createFast(0, length, sampleAttributesForStyle(style));
    const VTLContentTextHTMLSpitterPtr spitter = VTLContentTextHTMLSpitter::spitterForOutputDestination(0, VTLFont());
    const QString start = spitter->HTML5StartTagForEditorForFormat(*format, 0, nullptr, VTLRange{0, qint64(length)});
    const QString end = spitter->HTML5EndTagForEditorForFormat(*format, length, nullptr, VTLRange{0, qint64(length)});
    // The selected mark compares addresses, not contents. That is why setTextStyles exchanges
    // m_selectedStyle for the equal object of a new array; without it no row would be marked.
    return {{QStringLiteral("id"), domIdentifierForStyle(style)},
            {QStringLiteral("start"), start},
            {QStringLiteral("end"), end},
            {QStringLiteral("name"), name},
            {QStringLiteral("base"), style.isBaseStyle()},
            {QStringLiteral("selected"), m_selectedStyle.get() == &style},
            {QStringLiteral("background"), stylesListCss(m_backgroundColor)}};
}

void VTLTextStylesListView::drawList()
{
    // Nothing is lost by returning here, since pageDidLoad draws the stored styles.
    if (!m_ready)
        return;
    QVariantList entries;
    const int shown = int(std::min<qsizetype>(m_textStyles.size(), kMaximumListedStyles));
    for (int i = 0; i < shown; ++i)
        if (m_textStyles.at(i))
            entries.append(entryForStyle(*m_textStyles.at(i)));
    // Counts the styles beyond the limit: with five too many the text says 5, and with none the
    // page gets an empty string.
    const qsizetype more = m_textStyles.size() - shown;
    const QString moreText =
        more > 0 ? VTLLocalizedString(QStringLiteral("MoreTextStylesFmt"), QStringLiteral("EditingLocalizable")).arg(more) : QString();
    callPageFunction(QStringLiteral("setStyles"), {entries, moreText});
    callPageFunction(QStringLiteral("setIsKeyWindow"), {window() && window()->isActiveWindow()});
}

void VTLTextStylesListView::setTextStyles(const VTLContentTextStyleArray& styles)
{
    // Shared pointers compare by address, so this stops only when the very same style objects come
    // again. New objects with equal attributes go on and are drawn.
    if (styles == m_textStyles)
        return;
    m_textStyles = styles;
    // The selection has to point into the new array. An equal style takes it over; a base style
    // whose attributes changed has no equal, so the first listed style replaces it; any other
    // style that disappeared leaves nothing selected.
    if (m_selectedStyle) {
        VTLContentTextStylePtr equal;
        for (const VTLContentTextStylePtr& style : styles)
            if (style && style->isEqual(*m_selectedStyle)) {
                equal = style;
                break;
            }
        if (equal)
            m_selectedStyle = equal;
        else if (m_selectedStyle->isBaseStyle())
            m_selectedStyle = styles.isEmpty() ? nullptr : styles.first();
        else
            m_selectedStyle = nullptr;
    }
    // Drawn after the selection was carried over, so that the right row gets its mark.
    drawList();
    // The position lookup must know the new styles before the stored range is looked up again
    // below, or it would answer with styles that are no longer listed.
    m_styleList->setTextStyles(styles);
    if (m_selectedTextRange.location != VTLNotFound)
        updateForSelectedTextRange(m_selectedTextRange);
    // The selection may have been lost above, and then the binding has to go as well.
    evaluateInspectorBinding();
}

void VTLTextStylesListView::setBaseFormatAttributes(const QVariantMap& attributes)
{
    if (attributes == m_baseFormatAttributes)
        return;
    // Stored even while the list is empty, so that styles arriving later are drawn over the right
    // base.
    m_baseFormatAttributes = attributes;
    if (!m_textStyles.isEmpty())
        drawList();
}

void VTLTextStylesListView::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    if (!m_textStyles.isEmpty())
        drawList();
}

void VTLTextStylesListView::updateBaseStyleAttributesFromTextBox(const VTLContentTextBox& box)
{
    const QVariantMap all = VTLContentTextFormatDeriveFormatAttributesFromTextBox(&box);
    // Keeps character attributes alone. A change that touches just paragraph attributes thus
    // leaves the map equal, and setBaseFormatAttributes skips the redraw.
    QVariantMap base;
    for (const QString& key : VTLContentTextFormatAllCharacterFormatKeys())
        if (all.contains(key))
            base.insert(key, all.value(key));
    setBaseFormatAttributes(base);
    setBackgroundColor(box.boxColor());
}

void VTLTextStylesListView::updateForSelectedTextRange(const VTLRange& range)
{
    // Remembered before the early return, so that setTextStyles can look the range up again later.
    // While the panel's own window is active the row picked there stands, and the text selection
    // does not move it.
    m_selectedTextRange = range;
    if (window() && window()->isActiveWindow())
        return;
    VTLContentTextStylePtr shown;
    if (range.location != VTLNotFound) {
        VTLRange hit{VTLNotFound, 0};
        const VTLContentTextStylePtr first = m_styleList->textStyleForTextPosition(quint64(range.location), &hit);
        // A selection whose start and end find different styles shows neither of them; the first
        // listed style is marked instead by the fallback further down.
        if (first && range.length > 0) {
            const VTLContentTextStylePtr last = m_styleList->textStyleForTextPosition(quint64(range.location + range.length));
            shown = (last && last != first) ? nullptr : first;
        } else if (first && range.location == hit.location && range.location != 0) {
            // A caret at the first position of a range types with the character before it.
            VTLRange before{VTLNotFound, 0};
            const VTLContentTextStylePtr previous = m_styleList->textStyleForTextPosition(quint64(range.location - 1), &before);
            shown = (!previous || before.location + before.length == range.location - 1) ? nullptr : previous;
        } else {
            shown = first;
        }
    }
    if (!shown && !m_textStyles.isEmpty())
        shown = m_textStyles.first();
    // Tells the page which row to mark; this method itself leaves m_selectedStyle alone.
    if (shown)
        callPageFunction(QStringLiteral("selectStyleWithIdentifier"), {domIdentifierForStyle(*shown)});
}

// ---- selection and commands from the page

void VTLTextStylesListView::handleSelectionOfTextStyleAtIndex(qint64 index, const QString& identifier, quint64 eventType)
{
    // Types 0 and 1 both select, and type 1 also opens the menu; anything higher is ignored.
    if (eventType > 1)
        return;
    if (index < 0 || index >= m_textStyles.size()) {
        m_selectedStyle = nullptr;
    } else {
        const VTLContentTextStylePtr atIndex = m_textStyles.at(index);
        // The index may stem from an older drawing, so the identifier has the last word. If the
        // page sends index 2 with the identifier of a style now at 3, the style at 3 is selected;
        // if no style carries the identifier, nothing is.
        if (!identifier.isEmpty() && atIndex && identifier != domIdentifierForStyle(*atIndex)) {
            m_selectedStyle = nullptr;
            for (const VTLContentTextStylePtr& style : std::as_const(m_textStyles))
                if (style && domIdentifierForStyle(*style) == identifier) {
                    m_selectedStyle = style;
                    break;
                }
        } else {
            m_selectedStyle = atIndex;
        }
    }
    if (eventType == 1 && m_selectedStyle) {
        // The menu opens once the page's event has returned.
        QPointer<VTLTextStylesListView> weak(this);
        QTimer::singleShot(0, this, [weak] {
            if (weak)
                weak->showContextMenu();
        });
    }
    // The delegate hears of the selection first, also when it is empty. The sentinel then makes a
    // bound inspector read the new style's values, and the shared panels follow. A binding that
    // first comes about in the last step refreshes the panels itself.
    if (m_delegate)
        m_delegate->textStylesListViewDidSelectTextStyle(this, m_selectedStyle);
    m_inspectorModel->toggleSentinel();
    refreshSharedPanels();
    evaluateInspectorBinding();
}

void VTLTextStylesListView::showContextMenu()
{
    // Holds its own reference, because the selection can change while the menu runs its event
    // loop; the command still goes to the style the menu was opened for. The flag keeps a queued
    // second request from opening another menu on top.
    const VTLContentTextStylePtr style = m_selectedStyle;
    if (!style || m_menuOpen)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("textStylesListMenu"));
    // Both commands are offered but disabled for the base style.
    const bool enabled = !style->isBaseStyle();
    QAction* highlight = menu.addAction(VTLLocalizedString(QStringLiteral("HighlightStyle"), QStringLiteral("EditingLocalizable")));
    QAction* strip = menu.addAction(VTLLocalizedString(QStringLiteral("StripStyle"), QStringLiteral("EditingLocalizable")));
    highlight->setEnabled(enabled);
    strip->setEnabled(enabled);
    if (window()) {
        window()->raise();
        window()->activateWindow();
    }
    m_menuOpen = true;
    QPointer<VTLTextStylesListView> weak(this);
    QAction* chosen = menu.exec(QCursor::pos());
    if (!weak)
        return;
    m_menuOpen = false;
    emit contextMenuClosed();
    if (chosen && m_delegate) {
        if (chosen == highlight)
            m_delegate->highlightTextStyle(style);
        else if (chosen == strip)
            m_delegate->stripTextStyle(style);
    }
}

void VTLTextStylesListView::handleMouseDownOnTextStyleAtIndex(qint64 index)
{
    // Only notes which style a drag would carry; mouseMoveEvent starts the drag. A press beside
    // the rows leaves the list empty, and then no drag begins.
    m_draggedStyles.clear();
    if (index >= 0 && index < m_textStyles.size() && m_textStyles.at(index))
        m_draggedStyles.append(m_textStyles.at(index));
}

void VTLTextStylesListView::handleClickOfActionIconAtIndex(qint64 index, const QString& action)
{
    // Works on the clicked row without selecting it. Actions other than "highlight" are ignored.
    if (index < 0 || index >= m_textStyles.size() || action != QLatin1String("highlight"))
        return;
    if (m_delegate)
        m_delegate->highlightTextStyle(m_textStyles.at(index));
}

void VTLTextStylesListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The page sees the context click (and asks for the list's own menu); the engine shows none.
    page()->swallowContextMenuEvent(event);
    event->accept();
}

// ---- attribute updates

void VTLTextStylesListView::updateTextStyleAttributes(const VTLContentTextStylePtr& style, const QVariantMap& attributes)
{
    if (!style)
        return;
    // Read before the change, since the delegate needs the old attributes to tell what the edit
    // altered.
    const QVariantMap previous = style->formatAttributes();
    // Replaces the whole map, so callers pass the full set of attributes: they copy the current
    // one and edit the copy. A key left out is removed from the style.
    style->setFormatAttributes(attributes);
    drawList();
    if (m_delegate)
        m_delegate->textStylesListViewDidUpdateTextStyleFormatAttributes(this, style, previous);
}

QVariant VTLTextStylesListView::inspectorValueForKey(const QString& key) const
{
    // Colour is the one key with a value here; the other bound keys read as empty, as does colour
    // when the style sets none of its own.
    if (key != kVTLInspectorTextColorKey || !m_selectedStyle)
        return {};
    const QVariant color = m_selectedStyle->formatAttributes().value(kVTLContentTextFormatColor);
    if (!color.isValid())
        return {};
    return VTLContentTextFormatDeriveInspectorSettingsFromFormatAttributes({{kVTLContentTextFormatColor, color}}, nullptr)
        .value(kVTLInspectorTextColorKey);
}

void VTLTextStylesListView::setInspectorValueForKey(const QString& key, const QVariant& value)
{
    if (key != kVTLInspectorTextColorKey || !m_selectedStyle)
        return;
    QVariantMap attributes = m_selectedStyle->formatAttributes();
    if (value.isValid() && !value.isNull()) {
        const QVariantMap derived = VTLContentTextFormatDeriveFormatAttributesFromInspectorAttributes({{key, value}});
        // A value that translates to no format attribute leaves the style untouched, and the
        // delegate is not told.
        if (derived.isEmpty())
            return;
        for (auto it = derived.cbegin(); it != derived.cend(); ++it)
            attributes.insert(it.key(), it.value());
    } else {
        // An empty value clears the setting. The 0 serves only to learn which format keys belong
        // to the inspector key; the derived values go unused and those keys are taken out of the
        // style.
        const QVariantMap derived = VTLContentTextFormatDeriveFormatAttributesFromInspectorAttributes({{key, 0}});
        for (auto it = derived.cbegin(); it != derived.cend(); ++it)
            attributes.remove(it.key());
    }
    updateTextStyleAttributes(m_selectedStyle, attributes);
}

// ---- binding

void VTLTextStylesListView::evaluateInspectorBinding()
{
    if (!m_selectedStyle) {
        if (m_inspectorBound)
            unbindFromInspector();
        return;
    }
    // The active window decides. The list's own window binds, the inspector's window that was
    // pressed into keeps the binding, and another window ends it unless it is a shared font or
    // colour panel. With no active window the state stays as it is.
    QWidget* key = QApplication::activeWindow();
    if (key && key == window()) {
        bindToInspector();
        return;
    }
    // A press into the bound project's inspector made its window key: the list stays bound.
    if (key && key == m_keptBoundForInspectorOf)
        return;
    if (key && !stylesListIsSharedPanel(key) && m_inspectorBound)
        unbindFromInspector();
}

void VTLTextStylesListView::bindToInspector()
{
    const bool wasBound = m_inspectorBound;
    // The project is chosen only when the binding starts. Repeated calls while bound stay with it,
    // so that unbindFromInspector later addresses the project the model was bound to.
    if (!wasBound)
        m_document = m_documentProvider ? m_documentProvider() : nullptr;
    const std::shared_ptr<VTLModelDocumentContext> document = m_document.lock();
    if (const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(document.get()))
        manager->bindModelToInspector(m_inspectorModel, document);
    callPageFunction(QStringLiteral("setIsInspectorBound"), {1});
    m_inspectorBound = true;
    // Later calls bind the model again, but the delegate hears only of the change from unbound to
    // bound.
    if (!wasBound && m_delegate)
        m_delegate->textStylesListViewDidBindToInspector(this);
    refreshSharedPanels();
}

void VTLTextStylesListView::unbindFromInspector()
{
    const std::shared_ptr<VTLModelDocumentContext> document = m_document.lock();
    if (const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(document.get()))
        manager->unbindModel(m_inspectorModel, document);
    callPageFunction(QStringLiteral("setIsInspectorBound"), {0});
    // The flag is cleared before the delegate is called, so a delegate that asks about the binding
    // already sees it ended. The project pointer is kept, and inspectorPressed goes on using it.
    const bool wasBound = m_inspectorBound;
    m_inspectorBound = false;
    m_keptBoundForInspectorOf = nullptr;
    if (wasBound && m_delegate)
        m_delegate->textStylesListViewDidUnbindFromInspector(this);
}

// ---- the inspector's font-size field

VTLTextStylesListView* VTLTextStylesListView::linkedListForField(const QWidget* field)
{
    if (!field)
        return nullptr;
    // The link to a field is made in inspectorPressed and outlasts the unbinding, so sizes typed
    // there still find their list. A list without a selected style is passed over.
    for (VTLTextStylesListView* list : std::as_const(stylesListsAlive()))
        if (list->m_dependantTextField == field && list->m_selectedStyle)
            return list;
    return nullptr;
}

VTLTextStylesListView* VTLTextStylesListView::typographyTargetForDocument(const VTLModelDocumentContext* document)
{
    if (!document)
        return nullptr;
    // Needs a list that is bound to this very project and has a selected style. The first match
    // wins, in the order the lists were created.
    for (VTLTextStylesListView* list : std::as_const(stylesListsAlive()))
        if (list->m_inspectorBound && list->m_selectedStyle && list->m_document.lock().get() == document)
            return list;
    return nullptr;
}

bool VTLTextStylesListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // A press not taken goes on to the parents: the first widget it reached counts.
        const auto* press = static_cast<QMouseEvent*>(event);
        // The filter sits on the application and sees a press again for each parent it travels to.
        // Those repeats share the time stamp and the global position, so an equal pair marks one
        // already handled.
        const QPair<ulong, QPoint> identity(press->timestamp(), press->globalPos());
        if (identity != m_lastPress) {
            m_lastPress = identity;
            inspectorPressed(static_cast<QWidget*>(watched));
        }
    }
    return VTLEditingWebView::eventFilter(watched, event);
}

void VTLTextStylesListView::inspectorPressed(QWidget* pressed)
{
    // Presses into the list's own window or a shared panel change nothing about the binding.
    QWidget* pressedWindow = pressed->window();
    if (pressedWindow == window() || stylesListIsSharedPanel(pressedWindow))
        return;
    QWidget* inspector = stylesListInspectorAreaOf(m_document.lock().get());
    const bool inInspector = inspector && (pressed == inspector || inspector->isAncestorOf(pressed));
    if (!inInspector) {
        // Anywhere else the window is the user's again: the binding follows the key window.
        if (m_keptBoundForInspectorOf) {
            m_keptBoundForInspectorOf = nullptr;
            evaluateInspectorBinding();
        }
        return;
    }
    const bool panelKey = window() && window()->isActiveWindow();
    // The press counts only for a bound list, and only if the panel is still the active window or
    // an earlier press already holds the binding for this window.
    if (!m_inspectorBound || !(panelKey || m_keptBoundForInspectorOf == pressedWindow))
        return;
    if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(pressed)) {
        // The field takes the keyboard (its window becomes key, which unbinds the list); its
        // sizes keep reaching the selected style.
        m_dependantTextField = field;
        m_keptBoundForInspectorOf = nullptr;
        return;
    }
    // For other controls the window is noted, so that evaluateInspectorBinding leaves the binding
    // alone when this window becomes active.
    m_keptBoundForInspectorOf = pressedWindow;
}

void VTLTextStylesListView::windowKeyStatusChanged()
{
    const bool key = window() && window()->isActiveWindow();
    QWidget* active = QApplication::activeWindow();
    // The exception for the inspector's window ends when the panel is active again or the user
    // moves to some other window. A shared panel, or no active window at all, leaves it standing.
    if (key || (active && active != m_keptBoundForInspectorOf && !stylesListIsSharedPanel(active)))
        m_keptBoundForInspectorOf = nullptr;
    // The signal also arrives when focus moves between other windows, so the page is told only
    // when this window's own status flips. The time is taken on a gain as well as on a loss.
    if (key != m_windowWasKey) {
        m_windowWasKey = key;
        m_lastKeyResign = stylesListNow();
        callPageFunction(QStringLiteral("setIsKeyWindow"), {key});
        if (key && !hasFocus())
            setFocus(Qt::ActiveWindowFocusReason);
    }
    // Runs even without a flip, because the active window may have changed from one foreign window
    // to another.
    evaluateInspectorBinding();
}

bool VTLTextStylesListView::checkIfShouldRemainInspectorBoundAfterQuickKeyWindowChange()
{
    // Zero or less means the status never changed. With a change at 10.0 s, a question at 10.1 s
    // gets true and one at 10.3 s gets false.
    if (m_lastKeyResign <= 0 || stylesListNow() - m_lastKeyResign >= 0.25)
        return false;
    // The loss of key status may have ended the binding in the meantime, so it is made again.
    // Without a selected style there is nothing to bind, yet the answer is still true.
    if (m_selectedStyle)
        bindToInspector();
    return true;
}

// ---- the shared panels

void VTLTextStylesListView::refreshSharedPanels()
{
    if (!m_inspectorBound || !m_selectedStyle)
        return;
    // The style's attributes are laid over the base ones, so a style that sets only a size still
    // finds a font through the base face.
    QVariantMap attributes = m_baseFormatAttributes;
    for (auto it = m_selectedStyle->formatAttributes().cbegin(); it != m_selectedStyle->formatAttributes().cend(); ++it)
        attributes.insert(it.key(), it.value());
    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    // While the panel stands for several fonts at once, its font is left alone; the colour below
    // is updated all the same.
    if (!panels->isMultiple())
        if (const VTLFont font = VTLFontFindFontForContentTextAttributes(attributes)) {
            VTLFontManager::sharedFontManager().setSelectedFont(font);
            panels->setSelectedFont(font, false);
        }
    // The style's own colour comes first, then the base colour; with neither valid the colour
    // panel keeps what it shows.
    QVariant color = m_selectedStyle->formatAttributes().value(kVTLContentTextFormatColor);
    if (!color.isValid())
        color = m_baseFormatAttributes.value(kVTLContentTextFormatColor);
    if (color.canConvert<QColor>() && color.value<QColor>().isValid())
        VTLTextShowColorInColorPanel(color.value<QColor>());
}

void VTLTextStylesListView::changeFontFromSharedPanel()
{
    if (!m_selectedStyle)
        return;
    VTLFontManager& fontManager = VTLFontManager::sharedFontManager();
    // The font comes from the font manager when the inspector made the choice, otherwise from the
    // shared font panel.
    const VTLFont font = fontManager.fromInspector() ? fontManager.selectedFont() : VTLPageEditorSharedPanels::shared()->chosenFont();
    if (!font)
        return;
    QVariantMap added = VTLContentTextFormatAttributesForFont(font);
    // The traits go in second, so they win where both maps hold the same key.
    const QVariantMap traits = VTLFontContentTextAttributesForFont(font);
    for (auto it = traits.cbegin(); it != traits.cend(); ++it)
        added.insert(it.key(), it.value());
    if (added.contains(kVTLContentTextFormatFontFace))
        added.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
    if (added.isEmpty())
        return;
    // The font's keys are merged into a copy of the style's attributes, so that settings such as
    // its colour survive the change.
    QVariantMap attributes = m_selectedStyle->formatAttributes();
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        attributes.insert(it.key(), it.value());
    updateTextStyleAttributes(m_selectedStyle, attributes);
}

void VTLTextStylesListView::changeColorFromSharedPanel()
{
    if (!m_selectedStyle)
        return;
    const QColor color = VTLPageEditorSharedPanels::shared()->colorPanel()->currentColor();
    // Without a valid colour the style keeps the one it has.
    if (!color.isValid())
        return;
    QVariantMap attributes = m_selectedStyle->formatAttributes();
    attributes.insert(kVTLContentTextFormatColor, color);
    updateTextStyleAttributes(m_selectedStyle, attributes);
}

bool VTLTextStylesListView::handlesAction(const QString& action) const
{
    // Has to name the same actions that performAction carries out, since performAction silently
    // ignores others.
    return action == QLatin1String("changeFont:") || action == QLatin1String("changeColor:");
}

void VTLTextStylesListView::performAction(const QString& action, QObject*)
{
    if (action == QLatin1String("changeFont:"))
        changeFontFromSharedPanel();
    else if (action == QLatin1String("changeColor:"))
        changeColorFromSharedPanel();
}

// ---- drags out of the list

std::shared_ptr<VTLContentTextBox> VTLTextStylesListView::stylesPanelTargetTextBox() const
{
    return m_targetBoxProvider ? m_targetBoxProvider() : nullptr;
}

VTLTextStylesListView* VTLTextStylesListView::listForDragToken(const QByteArray& token)
{
    const StylesListDrag& drag = stylesListCurrentDrag();
    // Data of the right type but with another token, such as one from a finished drag, finds no
    // list.
    return (!token.isEmpty() && token == drag.token) ? drag.list.data() : nullptr;
}

void VTLTextStylesListView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->pos();
    // Must come before the base call: that one hands the press to the page, whose answer fills
    // m_draggedStyles again through handleMouseDownOnTextStyleAtIndex.
    m_draggedStyles.clear();
    VTLEditingWebView::mousePressEvent(event);
}

void VTLTextStylesListView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag needs the left button still down, a style named by the page and enough distance. The
    // distance adds both axes: with a start distance of 10, moving 6 right and 4 down is enough.
    if (m_pressed && (event->buttons() & Qt::LeftButton) && !m_draggedStyles.isEmpty()
        && (event->pos() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared first, so that one press starts one drag at most.
        m_pressed = false;
        startDrag();
        return;
    }
    VTLEditingWebView::mouseMoveEvent(event);
}

void VTLTextStylesListView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    VTLEditingWebView::mouseReleaseEvent(event);
}

QMimeData* VTLTextStylesListView::beginDrag()
{
    // Four 32-bit random words fill the 16 bytes, which become 32 hex characters. The token is all
    // that travels in the mime data; the styles stay in m_draggedStyles.
    QByteArray token(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(token.data()), 4);
    token = token.toHex();
    stylesListCurrentDrag() = {token, this};
    auto* mime = new QMimeData;
    mime->setData(kDragPasteboardType, token);
    return mime;
}

void VTLTextStylesListView::endDrag()
{
    // Clears the shared record only if it still belongs to this list, so that a drag begun by
    // another list is not forgotten.
    if (stylesListCurrentDrag().list == this)
        stylesListCurrentDrag() = {};
    m_draggedStyles.clear();
    clearDropHighlight();
}

void VTLTextStylesListView::startDrag()
{
    QPointer<VTLTextStylesListView> weak(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(beginDrag());
    drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::LinkAction);
    // exec() returns when the drag is over, and the list may have been destroyed meanwhile; its
    // members are touched only if it still exists.
    if (weak)
        endDrag();
}

// ---- a style dropped onto another style of the list

VTLContentTextStylePtr VTLTextStylesListView::dropTargetStyle(const QMimeData* data, const QPoint& point)
{
    // Only a drag that began in this same list counts: the token must lead back to this view, and
    // a dragged style must be known.
    if (!data || listForDragToken(data->data(kDragPasteboardType)) != this || m_draggedStyles.isEmpty() || !m_draggedStyles.first())
        return nullptr;
    const QPointF page = htmlPointForViewPoint(point);
    bool ok = false;
    // The page knows where its rows lie, so it does the hit test, in page coordinates. An answer
    // that is no number or lies outside the list means no target.
    const qint64 index = callPageFunction(QStringLiteral("styleIndexForPosition"), {page.x(), page.y()}).toLongLong(&ok);
    if (!ok || index < 0 || index >= m_textStyles.size())
        return nullptr;
    const VTLContentTextStylePtr target = m_textStyles.at(index);
    // A style with the same formatting as the dragged one, itself included, is no target, because
    // the drop would change nothing.
    return target && target->formattingHash() != m_draggedStyles.first()->formattingHash() ? target : nullptr;
}

void VTLTextStylesListView::clearDropHighlight()
{
    // Called without an identifier, the page function takes the highlight away instead of setting
    // one.
    if (m_ready)
        callPageFunction(QStringLiteral("dragAndDropHighlightElementWithIdentifier"));
}

void VTLTextStylesListView::dragEnterEvent(QDragEnterEvent* event)
{
    // An enter event is a kind of move event, so both share one check for the target.
    dragMoveEvent(event);
}

void VTLTextStylesListView::dragMoveEvent(QDragMoveEvent* event)
{
    const VTLContentTextStylePtr target = dropTargetStyle(event->mimeData(), event->pos());
    if (!target) {
        clearDropHighlight();
        event->ignore();
        return;
    }
    callPageFunction(QStringLiteral("dragAndDropHighlightElementWithIdentifier"), {domIdentifierForStyle(*target)});
    // Move is only the action reported back. The dragged style stays in the list, since startDrag
    // does not look at the result.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void VTLTextStylesListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    clearDropHighlight();
    event->accept();
}

void VTLTextStylesListView::dropEvent(QDropEvent* event)
{
    // Looked up afresh at the drop point instead of relying on the last move. A target also
    // guarantees that m_draggedStyles is not empty, which the first() below depends on.
    const VTLContentTextStylePtr target = dropTargetStyle(event->mimeData(), event->pos());
    clearDropHighlight();
    if (!target) {
        event->ignore();
        return;
    }
    const VTLContentTextStylePtr dropped = m_draggedStyles.first();
    // A base style carries no attributes of its own: the target loses its own.
    updateTextStyleAttributes(target, dropped->isBaseStyle() ? QVariantMap() : dropped->formatAttributes());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

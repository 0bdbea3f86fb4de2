/*
 * Shows one article's flow in a web editor inside a scroll view with rulers, presets and drag
 * handles, and lists the articles to choose from. A structure model is first resolved to an
 * article; the pane then takes a reference on its data, binds its configuration to the inspector
 * and loads both into the editor, and releaseArticle undoes the first two. Widths arrive from the
 * presets menu, from setFlowWidth or from handle drags reported by a delegate, and meet in m_width
 * and the corner button's state. Changes to the article's elements are gathered into one reload
 * per turn of the event loop. The pane also translates between pages and scroll positions by
 * asking the loaded document where the wrappers lie.
 */
#include "flow/VTLFlowContentPane.h"

#include "editor/VTLCenteredClipView.h"
#include "editor/VTLRulerView.h"
#include "flow/VTLFlowEditingScrollView.h"
#include "graphics/VTLColor.h"

#include "content/VTLArticle.h"
#include "content/VTLArticleData.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLDocument.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "model/VTLTreeModelObject.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLCSS.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QListWidget>
#include <QLayout>
#include <QMenu>
#include <QWebFrame>
#include <QMouseEvent>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

// The preference holds a map from preset name to width in pixels. It goes through
// VTLFlowUsableWidthPresets before use, so unusable entries do not reach the snaps, the menu or
// the label.
const QString kVTLFlowWidthPresetsPreferenceKey = QStringLiteral("flowWidthPresets");

namespace {

// A preset's width: finite and positive, and not absurd before it is clamped.
constexpr double kPresetWidthLimit = 100000;

// Walks depth first and appends articles in document order. The descent ends at an article, so
// nothing nested in one is listed, and a subarticle is passed over together with all below it. A
// child that is no tree object arrives as null and ends its branch.
void collectArticles(const VTLTreeModelObjectPtr& node, QList<std::shared_ptr<VTLArticle>>* articles)
{
    if (!node)
        return;
    if (const auto article = std::dynamic_pointer_cast<VTLArticle>(node)) {
        if (!article->isSubarticle())
            articles->append(article);
        return;
    }
    for (const VTLModelObjectPtr& child : node->children())
        collectArticles(std::dynamic_pointer_cast<VTLTreeModelObject>(child), articles);
}

} // namespace

// Climbs the parents from an article or a page to the nearest article that is not a subarticle.
// Other kinds of model give null even when they lie inside an article;
// VTLFlowArticleShownForStructureModel handles containers above the articles.
std::shared_ptr<VTLArticle> VTLFlowArticleForStructureModel(const VTLModelObjectPtr& model)
{
    auto node = std::dynamic_pointer_cast<VTLTreeModelObject>(model);
    const bool startsAtArticleOrPage = std::dynamic_pointer_cast<VTLArticle>(node) || std::dynamic_pointer_cast<VTLPage>(node);
    if (!startsAtArticleOrPage)
        return nullptr;
    // A subarticle shows in its host page's article.
    for (; node; node = node->parentObject())
        if (const auto article = std::dynamic_pointer_cast<VTLArticle>(node); article && !article->isSubarticle())
            return article;
    return nullptr;
}

// Looks upwards first and then downwards, so a container such as the structure's root resolves to
// the first article below it. The result is null when neither direction has one.
std::shared_ptr<VTLArticle> VTLFlowArticleShownForStructureModel(const VTLModelObjectPtr& model)
{
    if (const auto article = VTLFlowArticleForStructureModel(model))
        return article;
    QList<std::shared_ptr<VTLArticle>> below;
    collectArticles(std::dynamic_pointer_cast<VTLTreeModelObject>(model), &below);
    return below.isEmpty() ? nullptr : below.first();
}

// Turns the stored map into whole widths within the pane's limits, narrowest first. A width of
// 700.4 is rounded to 700 and then clamped; 0, negative, infinite and not-a-number values are
// refused, as is anything above 100000, while 100000 itself is still clamped to the maximum.
QList<QPair<QString, double>> VTLFlowUsableWidthPresets(const QVariant& stored)
{
    QList<QPair<QString, double>> presets;
    QStringList refused;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool number = false;
        const double width = it.value().toDouble(&number);
        // QVariant also converts a text such as "800" to a number, so the stored type is checked
        // as well and texts are refused.
        const bool numeric = it.value().userType() != QMetaType::QString && number;
        if (!numeric || !std::isfinite(width) || width <= 0 || width > kPresetWidthLimit) {
            refused << it.key();
            continue;
        }
        presets.append({it.key(), std::clamp(std::round(width), VTLFlowContentPane::kMinimumWidth, VTLFlowContentPane::kMaximumWidth)});
    }
    if (!refused.isEmpty()) {
        // The presets are read again at many points, including each step of a width drag, so the
        // same set of refused names is logged only once per run. A different set is logged anew.
        static QSet<QString> logged;
        const QString key = refused.join(QLatin1Char('\n'));
        if (!logged.contains(key)) {
            logged.insert(key);
            VTLLog(QStringLiteral("Flow width presets without a usable width are left out: %1").arg(refused.join(QStringLiteral(", "))));
        }
    }
    // The map iterates in key order and the sort is stable, so presets of equal width stay ordered
    // by name.
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return presets;
}

// ---- the centre pane ------------------------------------------------------------------------

// The scroll view's drags reach the pane through this.
class VTLFlowContentPane::WidthDragDelegate : public VTLDocumentWidthDraggableScrollViewDelegate
{
public:
    // The pointer to the pane is not owned. The pane owns this delegate and takes it off the
    // scroll view in its destructor before either is destroyed.
    explicit WidthDragDelegate(VTLFlowContentPane* pane) : m_pane(pane) {}
    void documentWidthDraggableScrollViewDidBeginResizing(VTLDocumentWidthDraggableScrollView*) override { m_pane->widthDragDidBegin(); }
    void documentWidthDraggableScrollViewDidResizeToWidth(VTLDocumentWidthDraggableScrollView*, double width) override
    {
        m_pane->widthDragDidResize(width);
    }
    void documentWidthDraggableScrollViewDidFinishResizing(VTLDocumentWidthDraggableScrollView*) override { m_pane->widthDragDidFinish(); }

private:
    VTLFlowContentPane* m_pane;
};

// The order matters: the scroll view takes the editor's view as its document view, and
// setFlowWidth returns without effect until the scroll view exists. The observers capture a
// guarded pointer, so a callback that arrives after the pane is gone does nothing.
VTLFlowContentPane::VTLFlowContentPane(const std::shared_ptr<VTLDocument>& document, QObject* parent)
    : QObject(parent), m_document(document), m_editor(std::make_unique<VTLFlowWebkitEditingViewController>())
{
    buildScrollView();
    m_editor->setDocument(document);
    setFlowWidth(m_width);
    QPointer<VTLFlowContentPane> self(this);
    // The rulers follow the project's ruler setting, as in layout mode: set at once, animated
    // when changed while the pane shows.
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(document);
    if (const std::shared_ptr<VTLMagazineDocumentMetadata> metadata = project ? project->metadata() : nullptr) {
        m_scrollView->setAnimatesRulers(false);
        m_scrollView->setRulersVisible(metadata->documentShowRulers());
        m_scrollView->setAnimatesRulers(true);
        m_showRulersObservation = metadata->observe(kVTLInspectorDocumentShowRulersKey, [self](const VTLKeyValueChange& change) {
            if (!self || !self->m_scrollView)
                return;
            const bool animates = self->m_scrollView->animatesRulers();
            // The rulers slide only while the pane's view sits in a parent widget; otherwise they
            // switch at once. The earlier animation setting is put back afterwards.
            self->m_scrollView->setAnimatesRulers(animates && self->m_view && self->m_view->parentWidget());
            self->m_scrollView->setRulersVisible(change.newValue.toBool());
            self->m_scrollView->setAnimatesRulers(animates);
        });
    }
    // Adding and removing name the owner under different keys, so each observer carries its own
    // key. The observers are not narrowed to an article here; articleElementsDidChange drops
    // changes that belong to others.
    for (const auto& [name, ownerKey] : {std::pair{VTLDidAddContentElementNotification, VTLDidAddContentElementNotificationOwnerKey},
                                         std::pair{VTLDidRemoveContentElementNotification, VTLDidRemoveContentElementNotificationOwnerKey}})
        m_elementObservers.push_back(VTLNotificationCenter::defaultCenter().addObserver(
            name, nullptr, [self, ownerKey = ownerKey](const VTLNotification& notification) {
                if (self)
                    self->articleElementsDidChange(VTLObjectFromVariant<VTLModelObject>(notification.userInfo.value(ownerKey)));
            }));
}

// Schedules a reload for a change in the shown article only. The flag merges a burst: ten boxes
// pasted in one turn of the event loop cause one followArticle. The timer has the pane as its
// context, so it does not fire once the pane is destroyed.
void VTLFlowContentPane::articleElementsDidChange(const std::shared_ptr<VTLModelObject>& page)
{
    if (!m_article || m_followScheduled || !page || VTLFlowArticleForStructureModel(page) != m_article)
        return;
    m_followScheduled = true;
    QTimer::singleShot(0, this, [this] { followArticle(); });
}

void VTLFlowContentPane::followArticle()
{
    // Cleared before the reload, so that a change made from here on can schedule another pass. The
    // article may have been released since the timer was set, hence the check that follows.
    m_followScheduled = false;
    if (!m_article || !m_configuration)
        return;
    // A box gone from the pages leaves the flow, the outline and the inspector (the load
    // deselects everything); a box back again is shown again.
    m_configuration->updateFromArticle(m_article.get());
    m_editor->loadWebkitContentForArticle(m_article, m_configuration);
}

// Builds the widget tree once, from the constructor. m_view and m_scrollView point to the same
// widget: m_view is what the destructor deletes, m_scrollView gives access to the scroll view's
// own interface.
void VTLFlowContentPane::buildScrollView()
{
    m_scrollView = new VTLFlowEditingScrollView();
    m_view = m_scrollView.data();
    m_view->setObjectName(QStringLiteral("flowContentPane"));
    auto* clip = new VTLCenteredClipView();
    clip->setObjectName(QStringLiteral("flowClipView"));
    clip->setBackgroundColor(QColor(0xd0, 0xd3, 0xd8));
    clip->setAutomaticallyHandlesScrollElasticity(true);
    m_scrollView->setContentView(clip);
    m_scrollView->setDocumentView(m_editor->view());
    // Pixel rulers measured from the flow's top-left corner.
    auto* horizontal = new VTLAreaIndicatingRulerView(VTLRulerView::Horizontal);
    auto* vertical = new VTLAreaIndicatingRulerView(VTLRulerView::Vertical);
    horizontal->setObjectName(QStringLiteral("flowHorizontalRuler"));
    vertical->setObjectName(QStringLiteral("flowVerticalRuler"));
    for (VTLRulerView* ruler : {static_cast<VTLRulerView*>(horizontal), static_cast<VTLRulerView*>(vertical)})
        ruler->setClientView(m_editor->view());
    m_scrollView->setHorizontalRulerView(horizontal);
    m_scrollView->setVerticalRulerView(vertical);
    m_scrollView->setMinWidth(kMinimumWidth);
    m_scrollView->setMaxWidth(kMaximumWidth);
    // These are the first snap widths; widthDragDidBegin replaces them with the preference's
    // current ones at each drag.
    QList<double> snaps;
    for (const auto& preset : widthPresets())
        snaps << preset.second;
    m_scrollView->setSnapWidths(snaps);
    // The corner button opens the presets; it is lit while the width is a preset's.
    m_presetsButton = new QToolButton();
    m_presetsButton->setObjectName(QStringLiteral("flowWidthPresetsButton"));
    m_presetsButton->setToolTip(tr("Width presets"));
    m_presetsButton->setPopupMode(QToolButton::InstantPopup);
    m_presetsButton->setAutoRaise(true);
    // The last rule matches the dynamic property that updateCornerButtonState sets; the name and
    // the value "1" must agree in both places.
    m_presetsButton->setStyleSheet(QStringLiteral("QToolButton { background: white; border: none; border-right: 1px solid #ababab; border-bottom: 1px solid #ababab; }"
                                                  "QToolButton::menu-indicator { image: none; }"
                                                  "QToolButton[activationState=\"1\"] { background: qradialgradient(cx:0.5, cy:0.5, radius:0.3, fx:0.5, fy:0.5, stop:0 #1e6fe0, stop:0.99 #1e6fe0, stop:1 white); }"));
    auto* menu = new QMenu(m_presetsButton);
    m_presetsButton->setMenu(menu);
    // The presets are read as the menu opens: a changed preference shows at once.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { showPresetsMenu(menu); });
    m_scrollView->setCornerButtonView(m_presetsButton);
    m_widthDragDelegate = std::make_unique<WidthDragDelegate>(this);
    m_scrollView->setDelegate(m_widthDragDelegate.get());
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A wheel notch (three lines) moves the flow about 40 points, as in layout mode.
    constexpr int kFlowPaneLineScrollPoints = 13;
    // With 13 points a line, a notch of three lines gives 39 points.
    m_scrollView->horizontalScrollBar()->setSingleStep(kFlowPaneLineScrollPoints);
    m_scrollView->verticalScrollBar()->setSingleStep(kFlowPaneLineScrollPoints);
    m_scrollView->setAnimatesRulers(false);
    m_scrollView->setRulersVisible(true);
    m_scrollView->setAnimatesRulers(true);
    m_scrollView->setUpDragHandleViews();
    m_editor->setFlowScrollView(m_scrollView);
}

// Takes the connections apart before deleting anything: the article is given back, the delegate
// and the editor's link to the scroll view are cut, and the editor's view is taken out. Only then
// do the editor and the scroll view go. Deleting the scroll view with the editor's view still
// inside would destroy that view a second time.
VTLFlowContentPane::~VTLFlowContentPane()
{
    releaseArticle();
    if (m_scrollView)
        m_scrollView->setDelegate(nullptr);
    if (m_editor)
        m_editor->setFlowScrollView(nullptr);
    // The editor owns its view: it leaves the scroll view before either goes.
    if (m_scrollView && m_editor && m_editor->view() && m_scrollView->documentView() == m_editor->view())
        m_scrollView->setDocumentView(nullptr);
    m_editor.reset();
    // The pointer is null when a parent widget has already deleted the view, and deleting null
    // does nothing.
    delete m_view.data();
}

// Read from the preferences at each call and not cached, so a changed preference reaches the next
// drag, menu or button update without a notification.
QList<QPair<QString, double>> VTLFlowContentPane::widthPresets() const
{
    return VTLFlowUsableWidthPresets(VTLUserDefaults::standardUserDefaults().objectForKey(kVTLFlowWidthPresetsPreferenceKey));
}

VTLFlowEditingScrollView* VTLFlowContentPane::scrollView() const
{
    return m_scrollView.data();
}

// Set only between the start and the finish of a width drag; null at other times.
VTLFlowWidthRulerIndicatorView* VTLFlowContentPane::widthIndicator() const
{
    return m_widthIndicator.data();
}

QWidget* VTLFlowContentPane::widthHandle(bool right) const
{
    return m_scrollView ? m_scrollView->dragHandleViews().value(right ? QStringLiteral("rightDragHandle") : QStringLiteral("leftDragHandle"))
                        : nullptr;
}

bool VTLFlowContentPane::isDraggingWidth() const
{
    return m_scrollView && m_scrollView->isDragging();
}

// Applies a width chosen in code or from the menu. Values that are not finite or not positive are
// ignored; others are rounded first and then clamped, so m_width is a whole number and converts to
// unsigned without loss.
void VTLFlowContentPane::setFlowWidth(double width)
{
    if (!std::isfinite(width) || width <= 0 || !m_scrollView)
        return;
    m_width = std::clamp(std::round(width), kMinimumWidth, kMaximumWidth);
    // A chosen width keeps the reading place as a dragged one does.
    QPointer<VTLFlowEditingScrollView> scrollView(m_scrollView);
    const unsigned target = unsigned(m_width);
    // The editor wraps the change so that it can restore the reading place. The closure holds a
    // guarded pointer and does nothing if the scroll view is gone when it runs.
    m_editor->keepReadingPlaceWhileChangingWidth([scrollView, target] {
        if (scrollView)
            scrollView->setToWidth(target);
    });
    updateCornerButtonState();
}

// Starts the drag's three parts: fresh snap widths, the width label on the horizontal ruler and
// the editor's live resize. The label gets the same preset list as the snaps, so a width the drag
// snaps to can be shown with its name. The identifier given to the ruler here is the one by which
// the two methods below move and remove the label.
void VTLFlowContentPane::widthDragDidBegin()
{
    // The snap widths follow the preference as the drag starts.
    QList<double> snaps;
    const auto presets = widthPresets();
    for (const auto& preset : presets)
        snaps << preset.second;
    m_scrollView->setSnapWidths(snaps);
    auto* ruler = qobject_cast<VTLAreaIndicatingRulerView*>(m_scrollView->horizontalRulerView());
    if (ruler) {
        m_widthIndicator = new VTLFlowWidthRulerIndicatorView(presets);
        m_widthIndicator->setObjectName(QStringLiteral("flowWidthIndicator"));
        ruler->addIndicatorView(m_widthIndicator, QRectF(0, 0, m_editor->view()->width(), 0), QStringLiteral("_dragWidthIndicatorView"));
    }
    m_editor->webViewBeginsLiveWidthResize();
}

void VTLFlowContentPane::widthDragDidResize(double width)
{
    // The scroll view has already applied this width and was given the limits in buildScrollView,
    // so it is taken as it comes. Going through setFlowWidth would set the width on the scroll
    // view again in the middle of its own drag.
    m_width = width;
    if (auto* ruler = qobject_cast<VTLAreaIndicatingRulerView*>(m_scrollView->horizontalRulerView()))
        ruler->updateIndicatorViewWithIdentifier(QStringLiteral("_dragWidthIndicatorView"), QRectF(0, 0, width, 0));
    m_editor->webViewDidUpdateDuringWidthResize();
    updateCornerButtonState();
}

void VTLFlowContentPane::widthDragDidFinish()
{
    if (auto* ruler = qobject_cast<VTLAreaIndicatingRulerView*>(m_scrollView->horizontalRulerView()))
        ruler->removeIndicatorViewWithIdentifier(QStringLiteral("_dragWidthIndicatorView"));
    m_widthIndicator = nullptr;
    m_editor->webViewDidFinishLiveWidthResize();
}

// Before the first state is set the property is an invalid variant, which reads as 0, so the
// button counts as inactive.
bool VTLFlowContentPane::cornerButtonIsActive() const
{
    return m_presetsButton && m_presetsButton->property("activationState").toInt() == 1;
}

// Lights the button when the scroll view's current width equals a preset's. The presets are whole
// numbers already, so the conversion to unsigned drops nothing: a preset stored as 767.6 is
// compared as 768, if the limits allow it.
void VTLFlowContentPane::updateCornerButtonState()
{
    if (!m_presetsButton || !m_scrollView)
        return;
    const unsigned width = m_scrollView->currentWidth();
    int state = 0;
    for (const auto& preset : widthPresets())
        if (unsigned(preset.second) == width)
            state = 1;
    // An unset property also reads as 0, so validity is tested too; without it the first call with
    // state 0 would leave the property unset. An unchanged state returns here and spares the
    // restyling on each drag step.
    if (m_presetsButton->property("activationState").toInt() == state && m_presetsButton->property("activationState").isValid())
        return;
    m_presetsButton->setProperty("activationState", state);
    // Qt does not evaluate style sheet rules again when a dynamic property changes. Unpolishing
    // and polishing makes it match the activationState rule anew.
    m_presetsButton->style()->unpolish(m_presetsButton);
    m_presetsButton->style()->polish(m_presetsButton);
    m_presetsButton->update();
}

// Rebuilds the menu each time it opens. Clearing deletes the menu's old actions, and their
// connections go with them. The presets come ordered by width and are sorted here by name, with
// upper case before lower case; a preset "Tablet" of 768 reads "Tablet — 768px".
void VTLFlowContentPane::showPresetsMenu(QMenu* menu)
{
    menu->clear();
    menu->addAction(tr("Preview Width"))->setEnabled(false);
    menu->addSeparator();
    auto presets = widthPresets();
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    // Without a scroll view this is 0, which no preset can equal, so no item is checked.
    const unsigned current = m_scrollView ? m_scrollView->currentWidth() : 0;
    for (const auto& [name, width] : std::as_const(presets)) {
        QAction* item = menu->addAction(QStringLiteral("%1 \u2014 %2px").arg(name).arg(qulonglong(width)));
        item->setData(width);
        item->setCheckable(true);
        item->setChecked(unsigned(width) == current);
        connect(item, &QAction::triggered, this, [this, width = width] {
            if (width > 0)
                setFlowWidth(width);
        });
    }
}

// ---- the ruler's width label ----------------------------------------------------------------------

VTLFlowWidthRulerIndicatorView::VTLFlowWidthRulerIndicatorView(const QList<QPair<QString, double>>& presets, QWidget* parent)
    : QWidget(parent), m_presets(presets)
{
    // Mouse events pass through to the ruler beneath, so the label does not get in the way of the
    // pointer during a drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Makes the label's text whenever the ruler resizes the indicator; painting only draws it. Two
// pixels are taken off the widget's width, so a widget 770 wide reads "768px", and a preset of
// exactly 768 adds its name. If several presets share the width, the first in the list gives the
// name.
void VTLFlowWidthRulerIndicatorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double width = this->width() - 2;
    m_text = QStringLiteral("%1px").arg(width, 0, 'f', 0);
    for (const auto& [name, presetWidth] : std::as_const(m_presets))
        if (presetWidth == width) {
            m_text += QStringLiteral(" \u2014 ") + name;
            break;
        }
    update();
}

void VTLFlowWidthRulerIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor principal = VTLColor::flowViewUIPrincipalColor().toQColor();
    QColor tint = principal;
    tint.setAlphaF(0.1);
    painter.fillRect(rect(), tint);
    painter.fillRect(QRect(0, 0, 1, height()), principal);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), principal);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const double x = QFontMetricsF(font).horizontalAdvance(m_text) + 16;
    // Rounds to an odd width near the text's width plus 8 pixels of room on each side: 100.4 gives
    // 2 * 50 + 1 = 101, and so does 101.9. The label's height of 21 is odd too.
    const double labelWidth = 2 * std::floor(x / 2) + 1;
    const QRectF label((width() - labelWidth) / 2, (height() - 21) / 2.0, labelWidth, 21);
    QColor back = principal;
    back.setAlphaF(0.8);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(label, 2, 2);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, m_text);
}

namespace {

// The returned pointer does not own the manager; the caller's holder does and must outlive its
// use. A null article, or a document without such a manager, gives null.
VTLPageEditorInspectorManager* inspectorOfArticle(const std::shared_ptr<VTLArticle>& article, std::shared_ptr<VTLKeyValueObject>* holder)
{
    *holder = article ? VTLPageEditorInspectorManagerForDocument(std::dynamic_pointer_cast<VTLDocument>(article->document())) : nullptr;
    return dynamic_cast<VTLPageEditorInspectorManager*>(holder->get());
}

} // namespace

// Gives back what showArticleForModel took. The inspector is found through the article's document,
// so the unbinding has to come before m_article is reset. With no article shown it does nothing,
// so the destructor, clear and the next article can all call it freely.
void VTLFlowContentPane::releaseArticle()
{
    // The article's flow settings leave the inspector with it.
    std::shared_ptr<VTLKeyValueObject> holder;
    if (VTLPageEditorInspectorManager* inspector = inspectorOfArticle(m_article, &holder); inspector && m_configuration)
        inspector->unbindModelFromCurrentDocument(m_configuration);
    if (m_article)
        m_article->unreferenceArticleData();
    m_article.reset();
    m_configuration.reset();
}

void VTLFlowContentPane::clear()
{
    releaseArticle();
    m_editor->loadWebkitContentForArticle(nullptr, nullptr);
}

// Returns true only when a load was started, and then `finished` runs after the load. In the other
// cases it runs before the return: no article for the model (the pane is emptied), the article
// already shown (only scrolled, if the model is a page), or article data that could not be had.
bool VTLFlowContentPane::showArticleForModel(const VTLModelObjectPtr& model, std::function<void()> finished)
{
    const auto article = VTLFlowArticleShownForStructureModel(model);
    if (!article || article == m_article) {
        if (!article)
            clear();
        else if (const auto page = std::dynamic_pointer_cast<VTLPage>(model))
            initializeScrollPositionForPage(page);
        if (finished)
            finished();
        return false;
    }
    releaseArticle();
    // Takes the reference on the article's data that releaseArticle returns. m_article is set only
    // once this has succeeded, so a failed attempt is not released later.
    const auto data = article->referenceArticleData();
    if (!data) {
        if (finished)
            finished();
        return false;
    }
    m_article = article;
    m_configuration = VTLFlowLayoutArticleConfiguration::configurationForArticleData(*article, data, true);
    // The strip's margins and text size are edited in the inspector while the article is shown.
    std::shared_ptr<VTLKeyValueObject> holder;
    if (VTLPageEditorInspectorManager* inspector = inspectorOfArticle(article, &holder); inspector && m_configuration)
        inspector->bindModelToInspector(m_configuration);
    QPointer<VTLFlowContentPane> self(this);
    const auto page = std::dynamic_pointer_cast<VTLPage>(model);
    // The scrolling waits for the load because it measures elements of the loaded document.
    // `finished` is called even if the pane has gone in the meantime, so the caller is not left
    // waiting.
    m_editor->loadWebkitContentForArticle(article, m_configuration, [self, page, finished = std::move(finished)] {
        if (self && page)
            self->initializeScrollPositionForPage(page);
        if (finished)
            finished();
    });
    return true;
}

// Scrolls to the highest item of the page in the flow. It collects the identifiers of the page's
// boxes, with a main text box represented by its first paragraph, lets the document find the
// topmost of their wrappers, and moves only if that one is out of sight.
void VTLFlowContentPane::initializeScrollPositionForPage(const std::shared_ptr<VTLPage>& page)
{
    VTLFlowEditingWebView* webView = m_editor->webView();
    QWebFrame* frame = webView && webView->hasDOMDocument() ? webView->page()->mainFrame() : nullptr;
    if (!frame || !page || !m_configuration)
        return;
    QSet<const void*> mainTextBoxes;
    for (const VTLModelObjectPtr& box : m_configuration->textBoxesForAllMainTextAssetsForPageIdentifier(page->identifier()))
        mainTextBoxes.insert(box.get());
    QStringList candidates;
    const auto manager = page->acquireContentElementsManager();
    for (const VTLModelObjectPtr& element : manager ? manager->children() : QList<VTLModelObjectPtr>()) {
        if (mainTextBoxes.contains(element.get())) {
            const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(element);
            const auto* asset = box ? VTLContentTextAssetFromObject(box->textAssetObject()) : nullptr;
            VTLContentTextFormatPtr first;
            // Keeps the block format with the smallest start: of blocks starting at 40, 12 and 90,
            // the one at 12 is chosen. Formats that are not block elements have no paragraph of
            // their own in the flow and are skipped.
            for (const auto& format : asset && asset->textFormatList() ? asset->textFormatList()->formatsAffectingRange(box->textRange())
                                                                       : VTLContentTextFormatList::FormatArray())
                if (format->formatIsBlockElement() && (!first || format->startIdx() < first->startIdx()))
                    first = format;
            if (first)
                candidates << VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(first->blockIdentifier());
        } else if (m_configuration->parametersForBoxIdentifier(element->identifier())
                   && !m_configuration->boxIsHiddenForIdentifier(element->identifier())) {
            candidates << element->identifier();
        }
    }
    // Pairs with the acquire above and waits until the loop has read the elements. The candidates
    // are plain strings and do not need the manager.
    if (manager)
        page->unrefContentElementsManager();
    QStringList wrappers;
    for (const QString& candidate : std::as_const(candidates))
        wrappers << VTLCSSQuotedString(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(candidate));
    // The highest of them (its top and bottom in the page); nothing when it shows already.
    const QVariantList best = frame->evaluateJavaScript(QStringLiteral(
        "(function (ids) { var best = null, top = Infinity;"
        " ids.forEach(function (id) { var e = document.getElementById(id); if (!e) return;"
        "  var t = e.getBoundingClientRect().top + window.scrollY; if (t < top) { top = t; best = e; } });"
        " if (!best) return []; return [top, top + best.getBoundingClientRect().height]; })([%1])").arg(wrappers.join(QLatin1Char(',')))).toList();
    // The script returns an empty list when none of the identifiers is in the document; the scroll
    // position then stays.
    if (best.size() != 2 || !m_scrollView || !m_scrollView->contentView())
        return;
    const QRectF visible = m_editor->visibleDocumentRect();
    const double top = best.at(0).toDouble();
    // Any overlap with the visible part is enough to stay. With 500 to 1100 visible, an item from
    // 400 to 520 does not scroll, while one from 1300 to 1400 does.
    if (best.at(1).toDouble() > visible.top() && top < visible.bottom())
        return;
    // Leaves 20 points above the item and keeps the horizontal position: a top of 1300 scrolls to
    // 1280, a top of 12 to 0.
    m_scrollView->contentView()->scrollToPoint(QPointF(m_scrollView->contentView()->boundsOrigin().x(), std::max(0.0, top - 20)));
}

// Finds the page of the flow item near the top of the visible area. A paragraph is traced through
// the text formats to its box, any other item through the article's content elements, and the
// box's page is returned. Null means that no item was hit or that it could not be traced.
std::shared_ptr<VTLPage> VTLFlowContentPane::approximatePageForCurrentScrollPosition() const
{
    if (!m_article || !m_configuration)
        return nullptr;
    VTLFlowEditingWebView* webView = m_editor->webView();
    QWebFrame* frame = webView && webView->hasDOMDocument() ? webView->page()->mainFrame() : nullptr;
    const auto firstPage = [this]() -> std::shared_ptr<VTLPage> {
        for (const VTLModelObjectPtr& child : m_article->children())
            if (auto page = std::dynamic_pointer_cast<VTLPage>(child))
                return page;
        return nullptr;
    };
    const QWidget* clip = m_scrollView ? m_scrollView->contentView() : nullptr;
    // A flow shorter than the visible area has nothing to scroll, so the first page stands for the
    // position, as it does before a document is loaded.
    if (!frame || !clip || webView->height() < clip->height())
        return firstPage();
    // The flow item under the probe, 40 points below the top of the visible area in its middle:
    // its identifier without the wrapper prefix, and whether it is a paragraph.
    const QRectF visible = m_editor->visibleDocumentRect();
    // elementFromPoint expects coordinates relative to the frame's viewport, so the frame's own
    // scroll offset is subtracted: a visible top of 900 with an offset of 200 probes at 740.
    const QPointF probe(visible.center().x(), visible.top() + 40 - frame->scrollPosition().y());
    // Climbs from the element hit to the direct child of the flow root, which is the item's
    // wrapper. A hit on the root itself or outside it climbs to null and returns an empty list.
    const QVariantList found = frame->evaluateJavaScript(QStringLiteral(
        "(function (id, x, y) { var root = document.getElementById(id), e = document.elementFromPoint(x, y);"
        " while (e && e.parentElement !== root) e = e.parentElement;"
        " return e ? [e.id, e.classList.contains(%2)] : []; })(%1, %3, %4)")
        .arg(VTLCSSQuotedString(webView->flowRootIdentifier()), VTLCSSQuotedString(kVTLFlowWebkitContentMainTextParagraphCSSClass))
        .arg(probe.x()).arg(probe.y())).toList();
    if (found.size() != 2)
        return nullptr;
    const QString identifier = VTLFlowWebkitBoxIdentifierFromWrapperBoxIdentifier(found.at(0).toString());
    if (found.at(1).toBool()) {
        for (const VTLModelObjectPtr& object : m_configuration->textBoxesForAllMainTextAssetsForPageIdentifier(QString())) {
            const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(object);
            const auto* asset = box ? VTLContentTextAssetFromObject(box->textAssetObject()) : nullptr;
            if (!asset || !asset->textFormatList())
                continue;
            const VTLRange range = box->textRange();
            // A paragraph belongs to the box in which it starts. For a box covering 50 characters
            // from 100, starts from 100 to 149 match and 150 belongs to a later box, so a
            // paragraph running over two pages gives the first of them.
            for (const auto& format : asset->textFormatList()->formatsAffectingRange(range))
                if (format->blockIdentifier() == identifier && qint64(format->startIdx()) >= range.location
                    && qint64(format->startIdx()) < range.location + range.length)
                    return std::dynamic_pointer_cast<VTLPage>(box->containerPage());
        }
        return nullptr;
    }
    std::shared_ptr<VTLPage> page;
    // This call takes references on the managers of all pages. The loop is left with break, not
    // return, so that the matching release below is reached.
    for (const VTLModelObjectPtr& element : m_article->referenceAllPageContentElementManagersAndReturnAllContentElements())
        if (element->identifier() == identifier) {
            if (const auto content = std::dynamic_pointer_cast<VTLContentElement>(element))
                page = std::dynamic_pointer_cast<VTLPage>(content->containerPage());
            break;
        }
    m_article->unreferenceAllPageContentElementManagers();
    return page;
}

// ---- the article list -----------------------------------------------------------------------

VTLFlowArticleList::VTLFlowArticleList(const std::shared_ptr<VTLDocument>& document, QObject* parent)
    : QObject(parent), m_document(document)
{
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("flowArticleList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Reports only rows the user picks: m_selecting is set while the code itself changes the list,
    // and the row is -1 when nothing is current.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_selecting || row < 0 || row >= m_articles.size() || !m_selected)
            return;
        m_selected(m_articles.at(row));
    });
    reload();
}

VTLFlowArticleList::~VTLFlowArticleList()
{
    delete m_list.data();
}

QWidget* VTLFlowArticleList::view() const
{
    return m_list.data();
}

// Row i of the list shows m_articles[i], so both are rebuilt together. Clearing the list can
// change the current row, hence the flag around it. If the document is gone the list stays empty.
void VTLFlowArticleList::reload()
{
    m_articles.clear();
    if (const auto document = m_document.lock())
        collectArticles(std::dynamic_pointer_cast<VTLTreeModelObject>(document->selectedStructureRoot()), &m_articles);
    m_selecting = true;
    m_list->clear();
    for (const auto& article : std::as_const(m_articles))
        m_list->addItem(article->title().isEmpty() ? tr("Untitled Article") : article->title());
    m_selecting = false;
}

// Selects the article's row without calling m_selected. An article that is not in the list, or a
// model without one, leaves the current row as it is.
void VTLFlowArticleList::selectArticleForModel(const VTLModelObjectPtr& model)
{
    const auto article = VTLFlowArticleShownForStructureModel(model);
    const int row = article ? int(m_articles.indexOf(article)) : -1;
    if (row < 0)
        return;
    m_selecting = true;
    m_list->setCurrentRow(row);
    m_selecting = false;
}

std::shared_ptr<VTLArticle> VTLFlowArticleList::selectedArticle() const
{
    const int row = m_list ? m_list->currentRow() : -1;
    return row >= 0 && row < m_articles.size() ? m_articles.at(row) : nullptr;
}

#include "flow/VTLFlowContentPane.h"

#include "content/VTLArticle.h"
#include "content/VTLArticleData.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "foundation/VTLLog.h"
#include "model/VTLDocument.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLCSS.h"

#include <QHBoxLayout>
#include <QLabel>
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

const QString kVTLFlowWidthPresetsPreferenceKey = QStringLiteral("flowWidthPresets");

namespace {

// A preset's width: finite and positive, and not absurd before it is clamped.
constexpr double kPresetWidthLimit = 100000;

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

std::shared_ptr<VTLArticle> VTLFlowArticleShownForStructureModel(const VTLModelObjectPtr& model)
{
    if (const auto article = VTLFlowArticleForStructureModel(model))
        return article;
    QList<std::shared_ptr<VTLArticle>> below;
    collectArticles(std::dynamic_pointer_cast<VTLTreeModelObject>(model), &below);
    return below.isEmpty() ? nullptr : below.first();
}

QList<QPair<QString, double>> VTLFlowUsableWidthPresets(const QVariant& stored)
{
    QList<QPair<QString, double>> presets;
    QStringList refused;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool number = false;
        const double width = it.value().toDouble(&number);
        const bool numeric = it.value().userType() != QMetaType::QString && number;
        if (!numeric || !std::isfinite(width) || width <= 0 || width > kPresetWidthLimit) {
            refused << it.key();
            continue;
        }
        presets.append({it.key(), std::clamp(std::round(width), VTLFlowContentPane::kMinimumWidth, VTLFlowContentPane::kMaximumWidth)});
    }
    if (!refused.isEmpty()) {
        static QSet<QString> logged;
        const QString key = refused.join(QLatin1Char('\n'));
        if (!logged.contains(key)) {
            logged.insert(key);
            VTLLog(QStringLiteral("Flow width presets without a usable width are left out: %1").arg(refused.join(QStringLiteral(", "))));
        }
    }
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return presets;
}

double VTLFlowDraggedWidth(double startWidth, double delta, const QList<double>& snapWidths, double minWidth, double maxWidth)
{
    double width = startWidth + 2 * delta;
    bool snapped = false;
    for (const double snap : snapWidths)
        if (std::abs(snap - width) < 10) {
            width = snap;
            snapped = true;
            break;
        }
    if (minWidth > std::numeric_limits<double>::epsilon())
        width = std::max(width, minWidth);
    if (maxWidth > std::numeric_limits<double>::epsilon())
        width = std::min(width, maxWidth);
    width = std::floor(width);
    if (!snapped)
        width += std::fmod(width, 2.0);
    return width;
}

// ---- the centre pane ------------------------------------------------------------------------

VTLFlowContentPane::VTLFlowContentPane(const std::shared_ptr<VTLDocument>& document, QObject* parent)
    : QObject(parent), m_document(document), m_editor(std::make_unique<VTLFlowWebkitEditingViewController>())
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("flowContentPane"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(m_view);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 2, 8, 2);
    m_widthLabel = new QLabel(bar);
    m_widthLabel->setObjectName(QStringLiteral("flowWidthLabel"));
    m_presetsButton = new QToolButton(bar);
    m_presetsButton->setObjectName(QStringLiteral("flowWidthPresetsButton"));
    m_presetsButton->setText(tr("Width"));
    m_presetsButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_presetsButton);
    m_presetsButton->setMenu(menu);
    // The presets are read as the menu opens: a changed preference shows at once.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (const auto& [name, width] : widthPresets()) {
            QAction* item = menu->addAction(QStringLiteral("%1 (%2px)").arg(name).arg(width), this, [this, width = width] { setFlowWidth(width); });
            item->setCheckable(true);
            item->setChecked(std::abs(width - m_width) < 0.5);
        }
    });
    barLayout->addStretch();
    barLayout->addWidget(m_widthLabel);
    barLayout->addWidget(m_presetsButton);
    layout->addWidget(bar);

    auto* area = new QWidget(m_view);
    area->setObjectName(QStringLiteral("flowColumnArea"));
    area->setAutoFillBackground(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, QColor(0xd0, 0xd3, 0xd8));
    area->setPalette(palette);
    auto* areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addStretch();
    const auto handle = [this, area](const QString& name) {
        auto* grip = new QWidget(area);
        grip->setObjectName(name);
        grip->setFixedSize(20, 70);
        grip->setCursor(Qt::SizeHorCursor);
        grip->setAutoFillBackground(true);
        QPalette look = grip->palette();
        look.setColor(QPalette::Window, QColor(0x9a, 0xa0, 0xa8));
        grip->setPalette(look);
        grip->installEventFilter(this);
        return grip;
    };
    m_leftHandle = handle(QStringLiteral("flowWidthHandleLeft"));
    m_rightHandle = handle(QStringLiteral("flowWidthHandleRight"));
    m_column = m_editor->view();
    m_column->setParent(area);
    areaLayout->addWidget(m_leftHandle, 0, Qt::AlignVCenter);
    areaLayout->addWidget(m_column);
    areaLayout->addWidget(m_rightHandle, 0, Qt::AlignVCenter);
    areaLayout->addStretch();
    layout->addWidget(area, 1);
    m_editor->setDocument(document);
    setFlowWidth(m_width);
}

VTLFlowContentPane::~VTLFlowContentPane()
{
    releaseArticle();
    m_editor.reset();
    delete m_view.data();
}

QList<QPair<QString, double>> VTLFlowContentPane::widthPresets() const
{
    return VTLFlowUsableWidthPresets(VTLUserDefaults::standardUserDefaults().objectForKey(kVTLFlowWidthPresetsPreferenceKey));
}

void VTLFlowContentPane::setFlowWidth(double width)
{
    if (!std::isfinite(width) || width <= 0)
        return;
    m_width = std::clamp(std::round(width), kMinimumWidth, kMaximumWidth);
    // The reading place: the flow item at the middle of the view keeps its distance from the top
    // while the text reflows.
    VTLFlowEditingWebView* webView = m_editor->webView();
    QWebFrame* frame = webView && webView->hasDOMDocument() ? webView->page()->mainFrame() : nullptr;
    const QVariantList anchor = frame ? frame->evaluateJavaScript(QStringLiteral(
        "(function (id) { var root = document.getElementById(id); if (!root) return [];"
        " var middle = window.innerHeight / 2;"
        " for (var i = 0; i < root.children.length; i++) { var r = root.children[i].getBoundingClientRect();"
        "  if (r.bottom > middle && r.height > 0) return [i, r.top]; } return []; })(%1)")
        .arg(VTLCSSQuotedString(webView->flowRootIdentifier()))).toList() : QVariantList();
    if (m_column)
        m_column->setFixedWidth(int(m_width));
    if (anchor.size() == 2 && m_view && m_view->layout()) {
        m_view->layout()->activate();
        if (QLayout* area = m_column ? m_column->parentWidget()->layout() : nullptr)
            area->activate();
        const double top = frame->evaluateJavaScript(QStringLiteral(
            "(function (id, i) { var e = document.getElementById(id).children[i]; return e.getBoundingClientRect().top + window.scrollY; })(%1, %2)")
            .arg(VTLCSSQuotedString(webView->flowRootIdentifier())).arg(anchor.at(0).toInt())).toDouble();
        frame->setScrollPosition(QPoint(frame->scrollPosition().x(), std::max(0, int(std::lround(top - anchor.at(1).toDouble())))));
    }
    updateWidthLabel();
}

bool VTLFlowContentPane::eventFilter(QObject* watched, QEvent* event)
{
    const bool right = watched == m_rightHandle.data();
    if (!right && watched != m_leftHandle.data())
        return QObject::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_dragging = true;
        m_dragRight = right;
        m_dragStartX = mouse->globalPos().x();
        m_dragStartWidth = m_width;
        return true;
    case QEvent::MouseMove: {
        if (!m_dragging)
            return true;
        const double delta = (mouse->globalPos().x() - m_dragStartX) * (m_dragRight ? 1 : -1);
        QList<double> snaps;
        for (const auto& preset : widthPresets())
            snaps << preset.second;
        setFlowWidth(VTLFlowDraggedWidth(m_dragStartWidth, delta, snaps, kMinimumWidth, kMaximumWidth));
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void VTLFlowContentPane::updateWidthLabel()
{
    if (!m_widthLabel)
        return;
    QString text = QStringLiteral("%1px").arg(m_width);
    for (const auto& [name, width] : widthPresets())
        if (std::abs(width - m_width) < 0.5) {
            text += QStringLiteral(" \u2014 ") + name;
            break;
        }
    m_widthLabel->setText(text);
}

void VTLFlowContentPane::releaseArticle()
{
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
    const auto data = article->referenceArticleData();
    if (!data) {
        if (finished)
            finished();
        return false;
    }
    m_article = article;
    m_configuration = VTLFlowLayoutArticleConfiguration::configurationForArticleData(*article, data, true);
    QPointer<VTLFlowContentPane> self(this);
    const auto page = std::dynamic_pointer_cast<VTLPage>(model);
    m_editor->loadWebkitContentForArticle(article, m_configuration, [self, page, finished = std::move(finished)] {
        if (self && page)
            self->initializeScrollPositionForPage(page);
        if (finished)
            finished();
    });
    return true;
}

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
    if (manager)
        page->unrefContentElementsManager();
    QStringList wrappers;
    for (const QString& candidate : std::as_const(candidates))
        wrappers << VTLCSSQuotedString(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(candidate));
    // The highest of them; nothing when it shows already.
    frame->evaluateJavaScript(QStringLiteral(
        "(function (ids) { var best = null, top = Infinity;"
        " ids.forEach(function (id) { var e = document.getElementById(id); if (!e) return;"
        "  var t = e.getBoundingClientRect().top + window.scrollY; if (t < top) { top = t; best = e; } });"
        " if (!best) return; var r = best.getBoundingClientRect();"
        " if (r.bottom > 0 && r.top < window.innerHeight) return;"
        " window.scrollTo(window.scrollX, Math.max(0, top - 20)); })([%1])").arg(wrappers.join(QLatin1Char(','))));
}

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
    if (!frame || frame->contentsSize().height() <= webView->height())
        return firstPage();
    // The flow item under the probe: its identifier without the wrapper prefix, and whether it is
    // a paragraph.
    const QVariantList found = frame->evaluateJavaScript(QStringLiteral(
        "(function (id) { var root = document.getElementById(id), e = document.elementFromPoint(window.innerWidth / 2, 40);"
        " while (e && e.parentElement !== root) e = e.parentElement;"
        " return e ? [e.id, e.classList.contains(%2)] : []; })(%1)")
        .arg(VTLCSSQuotedString(webView->flowRootIdentifier()), VTLCSSQuotedString(kVTLFlowWebkitContentMainTextParagraphCSSClass))).toList();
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
            for (const auto& format : asset->textFormatList()->formatsAffectingRange(range))
                if (format->blockIdentifier() == identifier && qint64(format->startIdx()) >= range.location
                    && qint64(format->startIdx()) < range.location + range.length)
                    return std::dynamic_pointer_cast<VTLPage>(box->containerPage());
        }
        return nullptr;
    }
    std::shared_ptr<VTLPage> page;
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

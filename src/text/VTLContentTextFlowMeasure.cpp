#include "text/VTLContentTextFlowMeasure.h"

#include "text/VTLContentTextBox.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLHTMLEmitter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtMath>
#include <cmath>

namespace {

bool g_viewBusy = false;
QList<qint64> g_lastPouring;

// Editor target, text-flow configuration.
const QVariantMap& defaultFlowAttributes()
{
    static const QVariantMap attributes{{QStringLiteral("deploymentTarget"), 2}, {QStringLiteral("deploymentConfiguration"), 2}};
    return attributes;
}

const QVariantMap& noContentFlowAttributes()
{
    static const QVariantMap attributes = [] {
        QVariantMap a = defaultFlowAttributes();
        a.insert(kVTLContentTextBoxTextForceEmptyKey, true);
        return a;
    }();
    return attributes;
}

// Holds the view for one measurement.
class ViewHold
{
public:
    ViewHold() : m_taken(!g_viewBusy) { g_viewBusy = true; }
    ~ViewHold()
    {
        if (m_taken)
            g_viewBusy = false;
    }
    bool taken() const { return m_taken; }

private:
    bool m_taken;
};

// The largest view the flow uses: a box beyond it overflows rather than costing a page of that size.
constexpr int kMaximumViewExtent = 16384;

// Where the box's frame lies in the view: a box partly off the page's top or left edge is moved in
// by moving the page's root, since probes outside the view find nothing.
QPointF rootOffsetForBox(const QRectF& frame)
{
    const auto inward = [](double v) { return std::isfinite(v) && v < 0 ? std::min(-v, double(kMaximumViewExtent)) : 0.0; };
    return {inward(frame.x()), inward(frame.y())};
}

// The view holds the box's frame from the page origin; it is never made larger than that needs.
void sizeViewToHoldBox(VTLEditingWebView& view, const QRectF& frame)
{
    const QPointF offset = rootOffsetForBox(frame);
    const auto extent = [](double v) {
        return std::isfinite(v) ? std::min(qCeil(std::clamp(v, 0.0, double(kMaximumViewExtent))) + 1, kMaximumViewExtent)
                                : kMaximumViewExtent;
    };
    const QSize needed(extent(frame.right() + offset.x()), extent(frame.bottom() + offset.y()));
    if (view.width() < needed.width() || view.height() < needed.height())
        view.resize(std::max(view.width(), needed.width()), std::max(view.height(), needed.height()));
}

struct Prepared
{
    VTLDOMElement textElement;
    qint64 poured = 0;
};

const QString kFlowEditorSheetIdentifier = QStringLiteral("vantolo-flow-editor-sheet");

// The editor's own rules for text boxes, so that the lines measured are the lines the editor shows.
// Put in as a style element: a linked sheet would load after the first measurement.
void addEditorSheet(const VTLDOMDocument& document)
{
    if (!VTLDOMElementForIdentifier(document, kFlowEditorSheetIdentifier).isNull())
        return;
    static const QString css = [] {
        QFile file(VTLCSSURLForBundledCSS(QStringLiteral("vantolo-ipad.css")).toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    const VTLDOMElement head = document.head();
    const VTLDOMElement style = VTLDOMCreateElementInDocument(document, QStringLiteral("style"));
    if (head.isNull() || style.isNull())
        return;
    VTLDOMSetIdentifierForDomElement(style, kFlowEditorSheetIdentifier);
    style.setTextContent(css);
    head.appendChild(style);
}

// The document the sheet and the root size were last put into; a new document makes its handle null.
struct PreparedPage
{
    QPointer<VTLEditingWebView> view;
    VTLDOMDocument document;
    QSize rootSize;
    QPointF rootOffset;
};
// Never destroyed: page handles are not to be released after the application has gone.
PreparedPage& g_page = *new PreparedPage;

// The view loads its skeleton when it is made; a layout asked for before that has finished waits
// for it (once, bounded). The editor's sheet goes in once per document.
bool flowPageReady(VTLEditingWebView& view)
{
    if (g_page.view == &view && !g_page.document.isNull())
        return true;
    QElapsedTimer waited;
    waited.start();
    while (view.editingContentRootElement().isNull() && waited.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (view.editingContentRootElement().isNull())
        return false;
    addEditorSheet(view.domDocument());
    g_page = {&view, view.domDocument(), QSize(), QPointF()};
    return true;
}

// The editor's sheet makes the page clip its boxes: the root reaches every box and shows what
// lies outside it, or no probe hits the text there.
void placeRootForBox(VTLEditingWebView& view, const QRectF& frame)
{
    const QPointF offset = rootOffsetForBox(frame);
    if (g_page.rootSize == view.size() && g_page.rootOffset == offset)
        return;
    const VTLDOMElement root = view.editingContentRootElement();
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("width"), QStringLiteral("%1px").arg(view.width()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("height"), QStringLiteral("%1px").arg(view.height()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("left"), QStringLiteral("%1px").arg(offset.x()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("top"), QStringLiteral("%1px").arg(offset.y()));
    VTLCSSSetStylePropertyForElement(root, QStringLiteral("overflow"), QStringLiteral("visible"));
    g_page.rootSize = view.size();
    g_page.rootOffset = offset;
}

Prepared prepareBox(VTLEditingWebView& view, const VTLContentTextBox& constBox)
{
    // Emitting is not const in the box's interface; it changes nothing of the box.
    auto& box = const_cast<VTLContentTextBox&>(constBox);
    Prepared prepared;
    g_lastPouring.clear();
    if (!flowPageReady(view))
        return prepared;
    view.clearDOMAndCss();
    sizeViewToHoldBox(view, box.frame());
    placeRootForBox(view, box.frame());
    const VTLDOMDocument document = view.domDocument();
    if (document.isNull())
        return prepared;
    const VTLRange range = box.textRange();
    const qint64 length = range.location == VTLNotFound ? 0 : range.length;
    const bool whole = length <= kVTLContentTextFlowFirstChunk;
    view.addDomElementsAndStylesFromDictionary(
        box.vtlEmittedDomNodesAndStylesForDocument(document, whole ? defaultFlowAttributes() : noContentFlowAttributes()));
    prepared.textElement = VTLDOMElementForIdentifier(document, box.containerIdentifier());
    const VTLDOMElement boxElement = VTLDOMElementForIdentifier(document, box.identifier());
    if (prepared.textElement.isNull() || boxElement.isNull())
        return {};
    // Before anything is laid out, so that the last pouring's layout is the one measured. Neither
    // changes a height the pouring reads; the transform replaces any rotation, so the lines come
    // out in the text's own coordinates.
    VTLCSSAppendToStyleTextForElement(prepared.textElement, QStringLiteral("-webkit-box-pack:start;"));
    VTLCSSAppendToStyleTextForElement(boxElement, QStringLiteral("-webkit-transform: translate3d(0,0,0);"));
    if (whole) {
        prepared.poured = length;
        return prepared;
    }
    // Only the visible part is rendered: chunks double until the text overflows the box.
    const double limit = 1.2 * VTLDOMOffsetHeightForElement(boxElement);
    QVariantMap attributes = defaultFlowAttributes();
    for (qint64 n = kVTLContentTextFlowFirstChunk;; n = std::min(2 * n, length)) {
        attributes.insert(kVTLContentTextBoxTextForceRangeKey, QVariant::fromValue(VTLRange{range.location, n}));
        VTLDOMSetInnerHTML(prepared.textElement, box.currentHTMLContentWithAttributes(attributes));
        prepared.poured = n;
        g_lastPouring.append(n);
        if (n == length || VTLDOMScrollHeightForElement(prepared.textElement) > limit)
            break;
    }
    return prepared;
}

QVariantMap measureOptions(const QString& mode, const VTLContentTextBox& box, const QString& text, const Prepared& prepared)
{
    const qint64 location = box.textRange().location;
    QVariantMap options{{QStringLiteral("mode"), mode}, {QStringLiteral("tries"), kVTLContentTextFlowCaretProbeTries}};
    // The white-space rule looks one character past the break, which may lie past the poured text.
    if (location >= 0 && location < text.size())
        options.insert(QStringLiteral("text"), text.mid(location, prepared.poured + 2));
    return options;
}

qint64 positionOf(const QVariant& value)
{
    return value.isNull() || !value.isValid() ? VTLNotFound : qint64(value.toDouble());
}

} // namespace

bool VTLContentTextFlowViewIsBusy()
{
    return g_viewBusy;
}

QList<qint64> VTLContentTextFlowLastPouringSteps()
{
    return g_lastPouring;
}

VTLContentTextFlowFit VTLContentTextFlowMeasureBox(VTLEditingWebView& view, const VTLContentTextBox& box, const QString& text)
{
    VTLContentTextFlowFit fit;
    const ViewHold hold;
    if (!hold.taken())
        return fit;
    const Prepared prepared = prepareBox(view, box);
    fit.pouredLength = prepared.poured;
    if (prepared.textElement.isNull())
        return fit;
    const QVariantMap answer =
        VTLDOMRunOperation(prepared.textElement, "flowMeasure", {measureOptions(QStringLiteral("fit"), box, text, prepared)}).toMap();
    if (answer.isEmpty())
        return fit;
    fit.measured = true;
    fit.lineCount = answer.value(QStringLiteral("lines")).toLongLong();
    fit.lastFitting = answer.value(QStringLiteral("last")).toLongLong();
    fit.breakIndex = positionOf(answer.value(QStringLiteral("end")));
    return fit;
}

QList<qint64> VTLContentTextFlowLineEnds(VTLEditingWebView& view, const VTLContentTextBox& box, const QString& text)
{
    QList<qint64> ends;
    const ViewHold hold;
    if (!hold.taken())
        return ends;
    const Prepared prepared = prepareBox(view, box);
    if (prepared.textElement.isNull())
        return ends;
    QVariantMap options = measureOptions(QStringLiteral("breaks"), box, text, prepared);
    // The box's own frame bounds the probes, as the release output will have it.
    options.insert(QStringLiteral("fx"), box.frame().x() + rootOffsetForBox(box.frame()).x());
    options.insert(QStringLiteral("fw"), box.frame().width());
    const QVariantMap answer = VTLDOMRunOperation(prepared.textElement, "flowMeasure", {options}).toMap();
    for (const QVariant& end : answer.value(QStringLiteral("ends")).toList())
        ends.append(positionOf(end));
    return ends;
}

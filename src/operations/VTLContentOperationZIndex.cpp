/*
 * Turns a stacking command into new zIndex values in three stages. begin() collects the target
 * elements and notes their present layers, applyZIndexAction() reorders the identifiers of the
 * page's boxes and stores the index of each in m_elementLayers, and finish() writes that map to
 * the models. The map is the state the stages share, and begin() has to run first because the
 * action moves just the targets found there. A finish without success writes nothing from the map.
 */
#include "operations/VTLContentOperationZIndex.h"

#include "content/VTLContentBox.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectPath.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebView.h"

#include <cmath>

VTLContentOperationZIndex::VTLContentOperationZIndex(const QString& identifier, const QVariantMap& properties)
    : VTLContentOperation(identifier, properties)
{
}

QString VTLContentOperationZIndex::labelForAction(qint32 action)
{
    // Indexed by the action's value, so the order must follow the Action enum; the range check
    // below keeps the index inside the array.
    static const char* const labels[] = {"Bring to Front", "Send to Back", "Move Forward", "Send Backward"};
    if (action < BringToFront || action > SendBackward)
        return {};
    return localizedName(QLatin1String(labels[action]));
}

void VTLContentOperationZIndex::begin()
{
    VTLContentOperation::begin();
    m_targetElements = affectedDOMElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey)
                           .value_or(QHash<QString, VTLDOMElement>());
    m_elementLayers.clear();
    VTLWebView* view = webView();
    if (!view)
        return;
    const VTLDOMDocument document = view->domDocument();
    for (auto it = m_targetElements.cbegin(); it != m_targetElements.cend(); ++it)
    {
        // A z-index that is not finite counts as 0; others are rounded, so 2.6 becomes 3.
        const double z = VTLCSSZIndexForElement(document, it.value());
        m_elementLayers.insert(it.key(), std::isfinite(z) ? qint64(std::llround(z)) : 0);
    }
}

void VTLContentOperationZIndex::recordAction(qint32 action, const QStringList& zSortedIdentifiers)
{
    const QString label = labelForAction(action);
    if (!label.isEmpty())
        setOperationProperty(label, kVTLContentOperationNameKey);
    // Later calls overwrite earlier ones, so after several moves the map holds the positions of
    // the last order.
    for (int i = 0; i < zSortedIdentifiers.size(); ++i)
        m_elementLayers.insert(zSortedIdentifiers.at(i), i);
}

void VTLContentOperationZIndex::applyZIndexAction(qint32 action)
{
    VTLWebView* view = webView();
    if (!view || action < BringToFront || action > SendBackward)
        return;
    const VTLDOMDocument document = view->domDocument();
    QStringList sorted;
    // Boxes without an identifier still take up a position in the order, but they cannot become
    // targets below.
    for (const VTLDOMElement& element : VTLCSSBoxesSortedByZIndex(document, document.documentElement()))
        sorted << VTLDOMIdentifierForDomElement(element);
    // Filled from the sorted list, so the targets run from back to front whatever the order of
    // selection, with duplicates dropped. The loops below depend on that.
    QStringList targets;
    for (const QString& identifier : std::as_const(sorted))
        if (!identifier.isEmpty() && m_targetElements.contains(identifier) && !targets.contains(identifier))
            targets << identifier;

    auto isTarget = [&targets](const QString& identifier) { return targets.contains(identifier); };
    switch (action) {
    case BringToFront:
        // Back to front, so the frontmost target is appended last and the targets keep their
        // relative order: a, b, c, d with targets a and c becomes b, c, d, a and then b, d, a, c.
        for (const QString& target : std::as_const(targets)) {
            sorted.removeOne(target);
            sorted.append(target);
            recordAction(action, sorted);
        }
        break;
    case SendToBack:
        for (auto it = targets.crbegin(); it != targets.crend(); ++it) {
            sorted.removeOne(*it);
            sorted.prepend(*it);
            recordAction(action, sorted);
        }
        break;
    case MoveForward:
        // Front to back, so a target in front makes room for the one behind it: a, b, c with
        // targets a and b becomes a, c, b and then c, a, b. A target at the front, or directly
        // behind another target, stays; if none moves, nothing is recorded and the map keeps the
        // values from begin().
        for (auto it = targets.crbegin(); it != targets.crend(); ++it) {
            const int i = sorted.indexOf(*it);
            if (i < 0 || i == sorted.size() - 1 || isTarget(sorted.at(i + 1)))
                continue;
            sorted.move(i, i + 1);
            recordAction(action, sorted);
        }
        break;
    case SendBackward:
        // The mirror case, back to front: a, b, c with targets b and c becomes b, a, c and then b,
        // c, a.
        for (const QString& target : std::as_const(targets)) {
            const int i = sorted.indexOf(target);
            if (i <= 0 || isTarget(sorted.at(i - 1)))
                continue;
            sorted.move(i, i - 1);
            recordAction(action, sorted);
        }
        break;
    default:
        break;
    }
}

void VTLContentOperationZIndex::finish(bool success)
{
    VTLContentOperation::finish(success);
    if (!success)
        return;
    const std::shared_ptr<VTLChangeStream> stream = recordingChangeStream();
    // While the stream plays an action the models are still written, but no new undo step is
    // recorded.
    const bool records = stream && stream->shouldRegisterUndo() && !stream->isPlayingAnAction();
    if (records)
        stream->beginDefaultActionWithLabel(name());
    for (auto it = m_elementLayers.cbegin(); it != m_elementLayers.cend(); ++it) {
        const VTLModelObjectPtr model = sourceModelWithIdentifier(it.key());
        const auto box = std::dynamic_pointer_cast<VTLContentBox>(model);
        // A DOM box without a model of its own takes no part in the renumbering.
        if (!box || box->isPassiveBox())
            continue;
        const QVariant to = QVariant::fromValue(it.value());
        if (records) {
            // The operation reads the box's old value here, so it has to be built before the
            // update below replaces it. A box without a path is updated but not recorded.
            if (const VTLModelObjectPathPtr path = box->modelObjectPath()) {
                auto change = std::make_shared<VTLChangeActionChangeValueOperation>(
                    *path, document(), kVTLInspectorMetricsZIndexPropertyKey, box->value(kVTLInspectorMetricsZIndexPropertyKey), to);
                change->setTraits(kVTLContentOperationUndoTraits | (m_targetElements.contains(it.key()) ? 0 : 1));
                stream->appendOperationToDefaultAction(change);
            }
        }
        updateSourceModelWithIdentifier(it.key(), kVTLInspectorMetricsZIndexPropertyKey, to);
    }
}

bool VTLContentOperationZIndex::canSendElementForward(const VTLDOMElement& element, const VTLDOMDocument& document)
{
    const VTLCSSZIndexRange range = VTLCSSFindBoxZIndexRange(document, document.documentElement());
    return VTLCSSZIndexForElement(document, element) < double(range.location + range.length);
}

bool VTLContentOperationZIndex::canSendElementBackwards(const VTLDOMElement& element, const VTLDOMDocument& document)
{
    const VTLCSSZIndexRange range = VTLCSSFindBoxZIndexRange(document, document.documentElement());
    return VTLCSSZIndexForElement(document, element) > double(range.location);
}

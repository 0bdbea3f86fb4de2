/*
 * Wraps the configuration's silent operations in a comparison of snapshots. Each public function
 * names the dictionaries it may touch and passes a lambda that does the work;
 * recordDictionaryChange copies those dictionaries, runs the lambda and copies them again. The
 * difference decides both the returned bool and what goes to the document's change stream. A
 * dictionary that a lambda changes but its key list omits would go unrecorded, so the two must be
 * kept in step.
 */
#include "flow/VTLFlowLayoutEditing.h"

#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectPath.h"

namespace {

// Records the change of the dictionaries under `keys` that `change` makes as one step.
bool recordDictionaryChange(VTLFlowLayoutArticleConfiguration& configuration, const QStringList& keys, const QString& label,
                            const std::function<void()>& change)
{
    // A key that holds no observable dictionary reads as an empty map, so going from no dictionary
    // to an empty one does not count as a change.
    const auto dictionary = [&](const QString& key) {
        const auto held = VTLObjectFromVariant<VTLObservableDictionary>(configuration.value(key));
        return held ? held->dict() : QVariantMap();
    };
    QList<QVariantMap> before;
    for (const QString& key : keys)
        before << dictionary(key);
    change();
    QList<QVariantMap> after;
    for (const QString& key : keys)
        after << dictionary(key);
    // Contents are compared, so operations that cancel each other out within one change also
    // answer false.
    if (before == after)
        return false;
    const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(configuration.document());
    const VTLChangeStreamPtr stream = document ? document->changeStream() : nullptr;
    const VTLModelObjectPathPtr path = configuration.modelObjectPath();
    // The change is already made here, so the answer stays true even when it cannot be recorded.
    // Recording while the stream plays an action would add a second step for a change that belongs
    // to that action.
    if (!stream || !path || !stream->shouldRegisterUndo() || stream->isPlayingAnAction())
        return true;
    const QString identifier = VTLChangeStream::randomUndoIdentifier();
    stream->beginActionWithIdentifier(identifier, label);
    // Only the dictionaries that differ are appended: moving a box that was visible already
    // records its positions and no entry for the hidden boxes.
    for (int i = 0; i < keys.size(); ++i)
        if (before[i] != after[i])
            stream->appendValueChange(*path, document, keys[i], before[i], after[i], 0, identifier);
    stream->commitActionWithIdentifier(identifier);
    return true;
}

} // namespace

bool VTLFlowLayoutMoveBox(VTLFlowLayoutArticleConfiguration& configuration, const QString& identifier, quint64 position)
{
    return recordDictionaryChange(configuration, {kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey}, QStringLiteral("Move Box"),
                                  [&] { configuration.updateBoxPositionsByMovingIdentifier(identifier, position); });
}

bool VTLFlowLayoutSwapBoxes(VTLFlowLayoutArticleConfiguration& configuration, quint64 a, quint64 b)
{
    return recordDictionaryChange(configuration, {kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey}, QStringLiteral("Swap Boxes"),
                                  [&] { configuration.swapBoxesAtPositions(a, b); });
}

bool VTLFlowLayoutSetBoxHidden(VTLFlowLayoutArticleConfiguration& configuration, bool hidden, const QString& identifier)
{
    return VTLFlowLayoutSetBoxesHidden(configuration, hidden, {identifier});
}

bool VTLFlowLayoutSetBoxesHidden(VTLFlowLayoutArticleConfiguration& configuration, bool hidden, const QStringList& identifiers)
{
    return recordDictionaryChange(configuration, {kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey},
                                  hidden ? QStringLiteral("Hide Box") : QStringLiteral("Show Box"), [&] {
                                      // The whole loop runs between one pair of snapshots, so
                                      // three identifiers still give one recorded change, and an
                                      // empty list answers false.
                                      for (const QString& identifier : identifiers)
                                          configuration.setBoxIsHidden(hidden, identifier);
                                  });
}

bool VTLFlowLayoutMoveAndShowBox(VTLFlowLayoutArticleConfiguration& configuration, const QString& identifier, quint64 position)
{
    return recordDictionaryChange(configuration,
                                  {kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey},
                                  QStringLiteral("Move Box"), [&] {
                                      // Both operations share one lambda so that a single undo
                                      // takes back the place and the visibility together; two
                                      // separate calls would leave two steps.
                                      configuration.updateBoxPositionsByMovingIdentifier(identifier, position);
                                      if (configuration.boxIsHiddenForIdentifier(identifier))
                                          configuration.setBoxIsHidden(false, identifier);
                                  });
}

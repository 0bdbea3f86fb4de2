#include "flow/VTLFlowLayoutEditing.h"

#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectPath.h"

namespace {

bool recordDictionaryChange(VTLFlowLayoutArticleConfiguration& configuration, const QString& key, const QString& label,
                            const std::function<void()>& change)
{
    const auto dictionary = [&] { return VTLObjectFromVariant<VTLObservableDictionary>(configuration.value(key)); };
    const QVariantMap before = dictionary() ? dictionary()->dict() : QVariantMap();
    change();
    const QVariantMap after = dictionary() ? dictionary()->dict() : QVariantMap();
    if (before == after)
        return false;
    const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(configuration.document());
    const VTLChangeStreamPtr stream = document ? document->changeStream() : nullptr;
    const VTLModelObjectPathPtr path = configuration.modelObjectPath();
    if (!stream || !path || !stream->shouldRegisterUndo() || stream->isPlayingAnAction())
        return true;
    const QString identifier = VTLChangeStream::randomUndoIdentifier();
    stream->beginActionWithIdentifier(identifier, label);
    stream->appendValueChange(*path, document, key, before, after, 0, identifier);
    stream->commitActionWithIdentifier(identifier);
    return true;
}

} // namespace

bool VTLFlowLayoutMoveBox(VTLFlowLayoutArticleConfiguration& configuration, const QString& identifier, quint64 position)
{
    return recordDictionaryChange(configuration, kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, QStringLiteral("Move Box"),
                                  [&] { configuration.updateBoxPositionsByMovingIdentifier(identifier, position); });
}

bool VTLFlowLayoutSwapBoxes(VTLFlowLayoutArticleConfiguration& configuration, quint64 a, quint64 b)
{
    return recordDictionaryChange(configuration, kVTLFlowLayoutArticleConfigurationBoxesByPositionIndexKey, QStringLiteral("Swap Boxes"),
                                  [&] { configuration.swapBoxesAtPositions(a, b); });
}

bool VTLFlowLayoutSetBoxHidden(VTLFlowLayoutArticleConfiguration& configuration, bool hidden, const QString& identifier)
{
    return recordDictionaryChange(configuration, kVTLFlowLayoutArticleConfigurationHiddenBoxesIdentifiersKey,
                                  hidden ? QStringLiteral("Hide Box") : QStringLiteral("Show Box"),
                                  [&] { configuration.setBoxIsHidden(hidden, identifier); });
}

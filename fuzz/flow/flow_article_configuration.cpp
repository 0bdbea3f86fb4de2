// An article's data file with its flow configuration, as the article's data is read: whatever it
// holds, reading must end soon with every walk over the positions bounded by the entries, the
// operations must keep one place per box, and what is written must read back as the same form.
#include "content/VTLArticleData.h"
#include "content/VTLContentElement.h"
#include "flow/VTLFlowClasses.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        VTLModelRegisterBaseClasses();
        VTLContentRegisterClasses();
        VTLFlowRegisterClasses();
        return true;
    }();
    (void)registered;
    VTLStorageLoadingErrorScope scope;
    const auto articleData = std::dynamic_pointer_cast<VTLArticleData>(
        VTLStorageObjectFromData(QByteArray(reinterpret_cast<const char*>(data), int(size)), QStringLiteral("fuzz")));
    if (!articleData)
        return 0;
    const auto config = std::dynamic_pointer_cast<VTLFlowLayoutArticleConfiguration>(articleData->flowLayoutArticleConfiguration());
    const QJsonObject written = articleData->propertiesJSONDictionary();
    if (!config)
        return 0;
    // Places stay within reach of the entries and paragraphs that were read.
    const auto entries = config->sortedBoxPositions();
    const quint64 bound = 2 * (quint64(entries.size()) + config->totalParagraphCount()) + 1024 + entries.size();
    if (!entries.empty() && entries.back().first > bound)
        std::abort();
    (void)config->flowItems();
    (void)config->totalBoxPositionRange();
    for (const QString& asset : config->mainTextAssets())
        (void)config->boxPositionRangeForMainTextAssetIdentifier(asset);
    config->updateBoxPositionsByAddingIdentifier(QStringLiteral("fuzz-new"), std::numeric_limits<quint64>::max());
    if (!entries.empty()) {
        config->updateBoxPositionsByMovingIdentifier(entries.front().second, std::numeric_limits<quint64>::max());
        config->swapBoxesAtPositions(entries.front().first, entries.back().first);
        config->updateBoxPositionsByDeletingIdentifier(entries.back().second);
    }
    QSet<QString> seen;
    for (const auto& entry : config->sortedBoxPositions()) {
        if (seen.contains(entry.second))
            std::abort();  // one place per box
        seen.insert(entry.second);
    }
    // The changed configuration writes a form that reads back as itself.
    const QJsonObject changed = config->propertiesJSONDictionary();
    const auto reread = std::dynamic_pointer_cast<VTLFlowLayoutArticleConfiguration>(VTLStorageObjectFromDictionary(changed));
    if (!reread || reread->propertiesJSONDictionary() != changed)
        std::abort();
    (void)written;
    return 0;
}

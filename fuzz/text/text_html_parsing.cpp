// What the page answers for a text snapshot (untrusted: page scripts can shape it), as JSON: read
// back into a tree and parsed into runs, which must lie inside the container's text.
#include "text/VTLContentTextFormatListParsing.h"
#include "web/VTLDOMTextSnapshot.h"

#include <QJsonDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (!json.isArray())
        return 0;
    const VTLDOMTextSnapshot snapshot = VTLDOMTextSnapshotFromList(json.array().toVariantList(), 64);
    if (snapshot.isNull)
        return 0;
    const quint64 length = snapshot.root.enclosedTextLength();
    const auto list = VTLContentTextFormatListForContainerSnapshot(snapshot.root, {}, 7, {});
    for (const VTLContentTextFormatPtr& run : list->formats())
        if (run->startIdx() < 7 || run->startIdx() > run->endIdx() || run->endIdx() > 7 + length)
            std::abort();
    return 0;
}

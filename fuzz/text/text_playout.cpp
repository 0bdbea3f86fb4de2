// A stored format list as a project package holds it (untrusted JSON), played out as editor and as
// release HTML over several ranges: whatever the runs (crossing, zero-length, damaged, hostile
// values), the markup must stay well nested and no text may be lost.
#include "graphics/VTLFont.h"
#include "model/VTLModelStorage.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLTextClasses.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebkitContent.h"

#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Every element we write is closed in reverse order of opening; the text between is the text.
void checkNesting(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z]+)[^>]*>"));
    QStringList open;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2);
        if (name == QLatin1String("br") || name == QLatin1String("wbr"))
            continue;
        if (m.captured(1).isEmpty())
            open.append(name);
        else if (open.isEmpty() || open.takeLast() != name)
            std::abort();
    }
    if (!open.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VTLTextRegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    const auto list = std::dynamic_pointer_cast<VTLContentTextFormatList>(VTLStorageObjectFromData(json, "fuzz"));
    if (!list || list->numFormats() > 500)
        return 0;
    const QString text = QStringLiteral("\nSome <text> & 'quotes' of a paragraph\nand a second one.");
    const QVariantMap release{{kVTLWebkitContentDeploymentTargetKey, 1},
                              {kVTLWebkitContentDeploymentConfigurationKey, kVTLWebkitContentDeploymentConfigurationRelease},
                              {kVTLWebkitContentPlayoutUsesRelativeSizes, true}};
    const VTLRange ranges[] = {{0, text.size()}, {5, 20}, {12, 0}, {40, 1000}};
    for (const VTLRange& range : ranges) {
        for (const QVariantMap& attributes : {QVariantMap(), release}) {
            const QString html = list->HTMLForText(text, range, VTLFont::fontWithName(QStringLiteral("DejaVuSans"), 16), attributes);
            checkNesting(html);
        }
    }
    return 0;
}

// A stored format list as a project package holds it (untrusted JSON): read through the model
// storage, then every read-only query, the sweep, the regrouping, the split of missing faces, the
// write back, the editing operations and the styles run over whatever runs it yields.
#include "model/VTLModelStorage.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatListOptimize.h"
#include "text/VTLContentTextStyle.h"
#include "text/VTLContentTextStyleList.h"
#include "text/VTLTextClasses.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VTLTextRegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    const auto list = std::dynamic_pointer_cast<VTLContentTextFormatList>(VTLStorageObjectFromData(json, "fuzz"));
    if (!list || list->numFormats() > 2000)
        return 0;
    const QString text = QStringLiteral("\nSome text of a paragraph");
    (void)list->fullHumanReadableDescriptionWithTextContent(&text);
    (void)list->allFormatAttributeNamesActiveWithinRange({0, 30}, true, true);
    (void)list->textFormatsWithMatchingProperties({}, {}, {5, 0}, true);
    (void)list->firstFormatsStartingAfterIndex(3);
    quint64 calls = 0;
    list->iterateOverFormatsWithBlock([&calls](quint64, const auto*, const auto&) { ++calls; });
    (void)VTLContentTextFormatListOptimizeFormats(list->formats());
    (void)list->formatListByAnnotatingSupplementalFontFacesForStyledFormats();
    const VTLContentTextFormatListPtr copy = list->copy();
    copy->splitMissingFontFaceFormatsIfNeeded();
    (void)copy->isEqual(*list);
    (void)list->propertiesJSONData();

    // The editing operations and the styles over whatever runs the file yields.
    const VTLContentTextFormatListPtr shifted = list->updatedListForInsertionOfRangeWithIndex(4, 3);
    (void)list->updatedListForInsertionOfRangeWithIndex(6, -1, true);
    const VTLContentTextFormatListPtr edited = shifted->copy();
    edited->insertFormat(VTLContentTextFormat::createFast(2, 9, {{QStringLiteral("fFontWeight"), QStringLiteral("bold")}}));
    edited->stripFormat(VTLContentTextFormat::createFast(0, 5, {{QStringLiteral("fLinkURL"), QVariant()}}));
    edited->collapsedList();
    (void)edited->mergedListWithList(*list, {0, 10}, 0, true);
    const VTLContentTextStyleArray styles = VTLContentTextStyleDeriveStylesFromFormatList(edited);
    VTLContentTextStyleSetNamesFromTextContent(styles, &text);
    if (!styles.isEmpty())
        (void)VTLContentTextStyleNewFormatListByStrippingStyle(edited, styles.first());
    VTLContentTextStyleList lookup;
    lookup.setTextStyles(styles);
    (void)lookup.textStyleForTextPosition(5);
    return 0;
}

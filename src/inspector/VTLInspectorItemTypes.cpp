/*
 * Translates between numeric item types, item keys and display names through fixed tables, and
 * completes layout options. One ordered list serves both directions: a type is an index into it,
 * and the reverse lookup searches the same list. Fold names come from a separate hash, and tab
 * titles from the localized strings. Nothing here keeps state beyond these constant tables.
 */
#include "inspector/VTLInspectorItemTypes.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"

#include <QHash>

namespace {

// The position in the list is the item type, so inserting an entry shifts the types behind it. The
// returned reference points into the static list or at the unknown-key constant, not at a
// temporary.
const QString& itemTypesKeyAt(qint32 itemType)
{
    static const QList<QString> keys{
        kVTLInspectorViewControllerItemLayout,       kVTLInspectorViewControllerItemTextBox,
        kVTLInspectorViewControllerItemText,         kVTLInspectorViewControllerItemImageBox,
        kVTLInspectorViewControllerItemSlideshowBox, kVTLInspectorViewControllerItemLineBox,
        kVTLInspectorViewControllerItemShapeBox,     kVTLInspectorViewControllerItemWidgetBox,
        kVTLInspectorViewControllerItemSubarticleBox, kVTLInspectorViewControllerItemMultiple,
        kVTLInspectorViewControllerItemArrange,      kVTLInspectorViewControllerItemProject,
        kVTLInspectorViewControllerItemProject,      kVTLInspectorViewControllerItemProject,
        kVTLInspectorViewControllerItemProject,      kVTLInspectorViewControllerItemGrid,
        kVTLInspectorViewControllerItemFlowArticle,  kVTLInspectorViewControllerItemFlowBox,
        kVTLInspectorViewControllerItemFlowTextBox,  kVTLInspectorViewControllerItemFlowMainParagraphBox};
    // Both ends are checked because the type is signed: -1 and 20 give the unknown key instead of
    // indexing outside the list.
    if (itemType < 0 || itemType >= keys.size())
        return kVTLInspectorViewControllerItemUnknown;
    return keys.at(itemType);
}

} // namespace

const QString kVTLInspectorViewElementProjectSettings = QStringLiteral("viewElementProjectSettings");

QString VTLInspectorItemKeyForItemType(qint32 itemType)
{
    return itemTypesKeyAt(itemType);
}

qint32 VTLInspectorItemTypeForItemKey(const QString& itemKey)
{
    // The bound 19 is the last index of the list and must grow with it. Without the skip the
    // project key would resolve to its first position, 11; with it, type 12 gives the project key
    // and that key gives back 14.
    for (qint32 type = 0; type <= 19; ++type) {
        if (type >= 11 && type <= 13)
            continue;
        if (itemTypesKeyAt(type) == itemKey)
            return type;
    }
    return -1;
}

QVariantMap VTLInspectorViewElementDefaultOptions()
{
    return {{kVTLInspectorViewElementOptionHaveSeparatorBelow, true},
            {kVTLInspectorViewElementOptionFoldable, true},
            {kVTLInspectorViewElementOptionInitiallyExpanded, false},
            {kVTLInspectorViewElementOptionHaveSpaceAbove, true},
            {kVTLInspectorViewElementOptionJoinWithElementBelow, false}};
}

QVariantMap VTLInspectorViewElementOptionsWithDefaults(const QVariantMap& options)
{
    // Starts from the defaults and overwrites them, since insert replaces the value of an existing
    // key. Options holding only a false foldable entry come back with five entries, four of them
    // defaults; keys that have no default are carried over too.
    QVariantMap completed = VTLInspectorViewElementDefaultOptions();
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        completed.insert(it.key(), it.value());
    return completed;
}

QString VTLInspectorNameForViewElementIdentifier(const QString& identifier)
{
    // Built once, on the first call. An element missing here gets an empty fold name and a log
    // line.
    static const QHash<QString, QString> names{
        {kVTLInspectorViewElementImagePreview, QStringLiteral("Image Preview")},
        {kVTLInspectorViewElementTypography, QStringLiteral("Typography")},
        {kVTLInspectorViewElementParagraph, QStringLiteral("Paragraph Settings")},
        {kVTLInspectorViewElementLink, QStringLiteral("Link")},
        {kVTLInspectorViewElementMaskEdit, QStringLiteral("Mask Edit")},
        {kVTLInspectorViewElementSlideshowCollection, QStringLiteral("Slideshow Collection")},
        {kVTLInspectorViewElementAutoplay, QStringLiteral("Autoplay")},
        {kVTLInspectorViewElementBackgroundColor, QStringLiteral("Background Color")},
        {kVTLInspectorViewElementAnimation, QStringLiteral("Animation")},
        {kVTLInspectorViewElementArrange, QStringLiteral("Arrange")},
        {kVTLInspectorViewElementGrid, QStringLiteral("Grid")},
        {kVTLInspectorViewElementRessort, QStringLiteral("Ressort")},
        {kVTLInspectorViewElementProjectSettings, QStringLiteral("Project")},
        {kVTLInspectorViewElementArticle, QStringLiteral("Article")},
        {kVTLInspectorViewElementLinePreview, QStringLiteral("Line Preview")},
        {kVTLInspectorViewElementLine, QStringLiteral("Line")},
        {kVTLInspectorViewElementShape, QStringLiteral("Shape")}};
    const auto found = names.constFind(identifier);
    if (found != names.cend())
        return found.value();
    VTLLog(QStringLiteral("name for %@ not found"), identifier);
    return QString(QLatin1String(""));
}

QString VTLInspectorLocalizedTabTitle(const QString& itemKey)
{
    return VTLLocalizedString(itemKey, QStringLiteral("InspectorLocalizable"));
}

/*
 * Converts the numeric codes of page types, deployment targets and configurations, text alignments
 * and fill types to strings and back. Each kind has an array in which the position of a string is
 * its code, and two templates search these arrays in either direction with a fallback chosen by
 * the caller. Reordering an array therefore changes the conversion both ways. Page types also have
 * localised names, held in a separate list of pairs.
 */
#include "content/VTLContentConstants.h"

#include "foundation/VTLResources.h"

#include <QHash>
#include <array>
#include <utility>

const QString kVTLContentPageTypeNamesTable = QStringLiteral("TreeNavigatorLocalizable");
const QString kVTLWebkitContentFakeHyphenString = QStringLiteral("-");
// Declared by the content operations and by what text boxes need of text editing, both built on
// this library: defined once here so that a program may link both.
extern const QString kVTLContentOperationPropertiesWebViewKey;
// The extern declaration gives this constant external linkage. Without it, a const at namespace
// scope would be private to this source file and the libraries that declare it would not link.
const QString kVTLContentOperationPropertiesWebViewKey = QStringLiteral("webView");

namespace {

// One string per value, index = value; the string of a value outside the list is `unknown`.
template <size_t N>
QString stringForValue(const std::array<const char*, N>& strings, quint64 value, const char* unknown)
{
    // The range is tested before the array is read. An empty slot in the array counts as unknown,
    // just like a value past its end.
    return QString::fromLatin1(value < N && strings[value] ? strings[value] : unknown);
}

// Searches from the front for an exact, case-sensitive match. Empty slots are skipped, so no
// string can yield their value.
template <size_t N>
quint64 valueForString(const std::array<const char*, N>& strings, const QString& string, quint64 unknown)
{
    for (size_t value = 0; value < N; ++value) {
        if (strings[value] && string == QLatin1String(strings[value]))
            return value;
    }
    return unknown;
}

constexpr std::array<const char*, 4> kPageTypeStrings{
    "kVTLContentPageTypeUnknown", "kVTLContentPageTypeLandscapeIPad", "kVTLContentPageTypePortraitIPad",
    "kVTLContentPageTypePortraitAny"};
// Code 0 has no string of its own. It is written as the "Unknown" text, which is not in the array
// and so reads back as 0.
constexpr std::array<const char*, 3> kTargetStrings{
    nullptr, "kVTLWebkitContentDeploymentTargetIPad", "kVTLWebkitContentDeploymentTargetVantoloEditor"};
// Slot 0 is empty for the same reason as in the targets.
constexpr std::array<const char*, 5> kConfigurationStrings{
    nullptr, "kVTLWebkitContentDeploymentConfigurationEditor", "kVTLWebkitContentDeploymentConfigurationEditorTextFlow",
    "kVTLWebkitContentDeploymentConfigurationRelease", "kVTLWebkitContentDeploymentConfigurationFlowLayout"};
constexpr std::array<const char*, 4> kAlignmentStrings{
    "kVTLContentElementTextAlignmentLeft", "kVTLContentElementTextAlignmentCenter",
    "kVTLContentElementTextAlignmentRight", "kVTLContentElementTextAlignmentJustify"};
// Same order as kAlignmentStrings, since both are indexed by the same alignment code.
constexpr std::array<const char*, 4> kAlignmentCSSStrings{"left", "center", "right", "justify"};
// The first string has a different prefix from the other two. Strings are compared whole, so the
// spelling must stay as it is for existing text to be recognised.
constexpr std::array<const char*, 3> kFillTypeStrings{
    "kVTLContentElementBackgroundTypeNone", "kVTLContentElementFillTypeColor", "kVTLContentElementFillTypeGradient"};

// Page type -> localised name, for the types that have one; built once.
const QList<std::pair<VTLContentPageType, QString>>& pageTypeNames()
{
    // The names are looked up at the first call and kept while the program runs, so a later change
    // of language does not reach them.
    static const QList<std::pair<VTLContentPageType, QString>> names{
        {kVTLContentPageTypeUnknown, VTLLocalizedString(QStringLiteral("UnknownPageType"), kVTLContentPageTypeNamesTable)},
        {kVTLContentPageTypeLandscapeIPad,
         VTLLocalizedString(QStringLiteral("iPadLandscapeType"), kVTLContentPageTypeNamesTable)},
        {kVTLContentPageTypePortraitIPad, VTLLocalizedString(QStringLiteral("iPadPortraitType"), kVTLContentPageTypeNamesTable)},
    };
    return names;
}

} // namespace

QString VTLContentPageTypeToString(VTLContentPageType type)
{
    // A type past the end of the array, such as 7, gets the string of the unknown type.
    return stringForValue(kPageTypeStrings, type, kPageTypeStrings[0]);
}

VTLContentPageType VTLContentPageTypeFromString(const QString& string)
{
    return valueForString(kPageTypeStrings, string, kVTLContentPageTypeUnknown);
}

const QList<VTLContentPageType>& VTLContentAllPageTypes()
{
    // Lists the two concrete iPad types; the unknown type and "PortraitAny" are left out. The list
    // is static, so the returned reference stays valid.
    static const QList<VTLContentPageType> types{kVTLContentPageTypeLandscapeIPad, kVTLContentPageTypePortraitIPad};
    return types;
}

QString VTLContentHumanReadableNameForPageType(VTLContentPageType type)
{
    for (const auto& [named, name] : pageTypeNames()) {
        if (named == type)
            return name;
    }
    // Reached for a type without a pair, such as "PortraitAny"; the result is then a null string.
    return QString();
}

VTLContentPageType VTLContentPageTypeFromHumanReadableName(const QString& name)
{
    // An empty name is refused up front, so it cannot match a type whose localised name is empty.
    // The comparison below depends on the current translation, which makes the name unfit as a
    // lasting key.
    if (name.isEmpty())
        return kVTLContentPageTypeUnknown;
    for (const auto& [type, typeName] : pageTypeNames()) {
        if (typeName == name)
            return type;
    }
    return kVTLContentPageTypeUnknown;
}

bool VTLContentPageTypeIsPortrait(VTLContentPageType type)
{
    return type == kVTLContentPageTypePortraitIPad;
}

QString VTLWebkitContentDeploymentTargetToString(int target)
{
    // The sign is tested before the cast, because a negative number would turn into a huge
    // unsigned one.
    return target < 0 ? QStringLiteral("VTLWebkitContentDeploymentTargetUnknown")
                      : stringForValue(kTargetStrings, quint64(target), "VTLWebkitContentDeploymentTargetUnknown");
}

int VTLWebkitContentDeploymentTargetFromString(const QString& string)
{
    return int(valueForString(kTargetStrings, string, 0));
}

QString VTLWebkitContentDeploymentConfigurationToString(int configuration)
{
    return configuration < 0 ? QStringLiteral("VTLWebkitContentDeploymentConfigurationUnknown")
                             : stringForValue(kConfigurationStrings, quint64(configuration),
                                              "VTLWebkitContentDeploymentConfigurationUnknown");
}

int VTLWebkitContentDeploymentConfigurationFromString(const QString& string)
{
    // Gives 0 for a string that is not in the array, including the "Unknown" text written for 0.
    return int(valueForString(kConfigurationStrings, string, 0));
}

QString VTLContentElementTextAlignmentToString(VTLContentElementTextAlignment alignment)
{
    // The two directions fall back differently: a code outside the array is written as left, while
    // an unrecognised string is read as no alignment.
    return stringForValue(kAlignmentStrings, alignment, kAlignmentStrings[0]);
}

VTLContentElementTextAlignment VTLContentElementTextAlignmentFromString(const QString& string)
{
    return valueForString(kAlignmentStrings, string, kVTLContentElementTextAlignmentNone);
}

QString VTLContentElementTextAlignmentToCSSString(VTLContentElementTextAlignment alignment)
{
    // A code without a CSS keyword becomes "inherit", which leaves the alignment to the parent
    // element. Read back, "inherit" is not in the array and gives no alignment.
    return stringForValue(kAlignmentCSSStrings, alignment, "inherit");
}

VTLContentElementTextAlignment VTLContentElementTextAlignmentFromCSSString(const QString& string)
{
    return valueForString(kAlignmentCSSStrings, string, kVTLContentElementTextAlignmentNone);
}

QString VTLContentElementFillTypeToString(VTLContentElementFillType type)
{
    // An unknown fill type is written as the string for none, and an unknown string is read as
    // none, so both directions end in no fill.
    return stringForValue(kFillTypeStrings, type, kFillTypeStrings[0]);
}

VTLContentElementFillType VTLContentElementFillTypeFromString(const QString& string)
{
    return valueForString(kFillTypeStrings, string, kVTLContentElementFillTypeNone);
}

int VTLWebkitContentCurrentRecipe(const QVariantMap& context)
{
    // A missing key gives an invalid variant, which converts to 0, so a result of 0 can also mean
    // that the context has no entry.
    return context.value(QLatin1String(kVTLWebkitContentCurrentRecipeKey)).toInt();
}

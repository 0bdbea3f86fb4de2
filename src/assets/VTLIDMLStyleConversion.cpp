/*
 * Turns IDML styles into format attribute maps and lays them over a story's text as runs. A style
 * comes in with its own indexes through VTLIDMLAddStyle, or shared between runs through
 * VTLIDMLAddStyleRun, which takes its attributes from the context's cache. Both end in
 * idmlAddStyle, which appends the main run, then scans the text for nested-style delimiters and
 * appends a run and a line break for what it finds. The text is only read here, so it must be in
 * the state before any style is added. Threads share the context: its lock covers only the cache
 * accesses, never a conversion or a font search.
 */
#include "assets/VTLIDMLStoryText.h"

#include "graphics/VTLFont.h"
#include "graphics/VTLFontManager.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QColor>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <optional>

const QString kVTLIDMLCapitalizationKey = QStringLiteral("__IDMLCapitalization");

namespace {

constexpr double kIDMLPointsToPixels = 1.3333333333333333;

// An unset number is told by exact comparison with the reader's sentinel, so test with these
// before doing arithmetic on a style's value.
bool idmlIsSet(double value) { return value != kVTLcidml_DoubleNone; }
bool idmlIsSet(int value) { return value != kVTLcidml_IntNone; }

// Whole pixels at 4/3 pixel per point: 12 pt gives 16, and 10 pt gives 13.33, so 13.
double idmlPixels(double points) { return std::round(points * kIDMLPointsToPixels); }

// Leading space is kept. Font names pass through here so that a trailing blank does not make a
// different name for the look-up and its cache.
QString idmlTrimmedTrailing(const QString& s)
{
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

bool idmlIsNewline(QChar c)
{
    const ushort u = c.unicode();
    // LF, VT, FF and CR, then NEL and the Unicode line and paragraph separators. The test sees one
    // character at a time, so a CR LF pair counts as two delimiters.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A custom delimiter is searched through for each character scanned, so its length multiplies the
// cost of a scan.
constexpr int kVTLIDMLMaxDelimiterLength = 64;

// Whether a character ends a nested style with this delimiter name.
std::function<bool(QChar)> idmlDelimiterTest(const QString& name)
{
    // Named delimiters and real custom ones are a few characters; a longer name is none.
    if (name.size() > kVTLIDMLMaxDelimiterLength)
        return {};
    // Names match exactly, case included. Each one stands for a single character: "Sentence" ends
    // at a full stop and not at a question mark, "AnyWord" at a plain space and not at a tab.
    static const QHash<QString, ushort> single{
        {QStringLiteral("Tabs"), 0x09},         {QStringLiteral("AnyWord"), 0x20},          {QStringLiteral("Sentence"), 0x2E},
        {QStringLiteral("EnSpace"), 0x2002},    {QStringLiteral("EmSpace"), 0x2003},        {QStringLiteral("NonbreakingSpace"), 0xA0},
        {QStringLiteral("IndentHereTab"), 0x07}, {QStringLiteral("EndNestedStyle"), 0x03}, {QStringLiteral("AutoPageNumber"), 0x18},
        {QStringLiteral("SectionMarker"), 0x19}};
    if (const auto found = single.constFind(name); found != single.constEnd()) {
        const ushort u = found.value();
        return [u](QChar c) { return c.unicode() == u; };
    }
    if (name == QLatin1String("Digits"))
        return [](QChar c) { return c.isDigit(); };
    if (name == QLatin1String("Letters"))
        return [](QChar c) { return c.isLetter(); };
    if (name == QLatin1String("Dropcap"))
        return [](QChar c) { return c.isUpper(); };
    if (name == QLatin1String("ForcedLineBreak"))
        return [](QChar c) { return idmlIsNewline(c); };
    // An empty function tells idmlAddStyle to skip the nested style. These names must be caught
    // before the last return, which would otherwise take their letters as delimiters.
    if (name == QLatin1String("InlineGraphic") || name == QLatin1String("Repeat") || name == QLatin1String("AnyCharacter")
        || name.isEmpty())
        return {};
    // Whatever is left is a set of characters, any one of which ends the style: ",;" stops at a
    // comma or at a semicolon.
    return [name](QChar c) { return name.contains(c); };
}

QColor idmlColor(const VTLcidml_Color& color)
{
    // Tint becomes opacity: 50 gives 0.5. The value -1 counts as unset and must be tested before
    // the clamp, which would turn it into 0 and make the colour invisible.
    const double alpha = idmlIsSet(color.tint) && color.tint != -1 ? qBound(0.0, color.tint * 0.01, 1.0) : 1.0;
    double r = 0, g = 0, b = 0;
    if (color.model == kVTLcidml_ColorModelLAB) {
        int rgb[3];
        VTLIDMLConvertLABToRGB(color.components, rgb);
        r = rgb[0] / 255.0;
        g = rgb[1] / 255.0;
        b = rgb[2] / 255.0;
    } else if (color.model == kVTLcidml_ColorModelCMYK) {
        // Without a press profile: the device conversion of the four inks.
        const double c = qBound(0.0, color.components[0] / 100.0, 1.0), m = qBound(0.0, color.components[1] / 100.0, 1.0),
                     y = qBound(0.0, color.components[2] / 100.0, 1.0), k = qBound(0.0, color.components[3] / 100.0, 1.0);
        // Black scales what each ink leaves: cyan 100 with black 50 gives red 0, green 0.5 and
        // blue 0.5.
        r = (1 - c) * (1 - k);
        g = (1 - m) * (1 - k);
        b = (1 - y) * (1 - k);
    } else {
        r = qBound(0.0, color.components[0] / 255.0, 1.0);
        g = qBound(0.0, color.components[1] / 255.0, 1.0);
        b = qBound(0.0, color.components[2] / 255.0, 1.0);
    }
    return QColor::fromRgbF(r, g, b, alpha);
}

} // namespace

void VTLIDMLConvertLABToRGB(const int lab[3], int rgb[3])
{
    const double L = lab[0], a = lab[1], bb = lab[2];
    // This is (L + 16) / 116; the next two lines add a / 500 and subtract b / 200.
    const double fy = L * 0.008620689655172414 + 0.13793103448275862;
    const double fx = fy + a * 0.002;
    const double fz = fy - bb * 0.005;
    // Inverse of the CIE curve: a cube above 6/29 and a straight line below it, the two meeting at
    // that point.
    auto f = [](double t) { return t > 0.20689655172413793 ? t * t * t : t * 0.12841854934601665 - 0.017712903358071262; };
    const double x = f(fx), z = f(fz);
    // L is a whole number, so testing for 9 or more is the same as testing for more than 8, where
    // both formulas give about 0.008856.
    const double y = L >= 9 ? fy * fy * fy : L * 0.0011070564598794539;
    // The white point is already folded into the matrix. Each row sums to about 1, so a neutral
    // colour (a and b both 0) comes out with three nearly equal channels.
    const double linear[3] = {3.080341988280461 * x - 1.5373989694887855 * y - 0.5429430187916751 * z,
                              -0.9211783961651236 * x + 1.875929983695176 * y + 0.04524841246994758 * z,
                              0.05288129287554325 * x - 0.20401120612390997 * y + 1.1511299132483668 * z};
    for (int i = 0; i < 3; ++i) {
        const double c = linear[i];
        const double encoded = c > 0.0031308 ? 1.055 * std::pow(c, 0.4166666666666667) - 0.055 : 12.92 * c;
        // Saturated colours leave the sRGB gamut: kept within the channel's range.
        const double value = encoded * 255.0;
        // The value is cut, not rounded: L 50 with a and b 0 encodes to about 118.9 and gives 118.
        // Clamping comes before the cast because converting an out-of-range double to int is
        // undefined.
        rgb[i] = std::isfinite(value) ? int(qBound(0.0, std::trunc(value), 255.0)) : 0;
    }
}

QString VTLIDMLPostScriptNameForIDMLName(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (const VTLFont font = VTLFont::fontWithName(name, 12))
        return font.fontName();
    const QString lower = name.toLower();
    QString other;
    // The ending is matched in any case, while the rest of the name keeps its own: "Some Book" is
    // tried again as "Some Regular".
    if (lower.endsWith(QLatin1String("regular")))
        other = name.left(name.size() - 7) + QStringLiteral("Book");
    else if (lower.endsWith(QLatin1String("book")))
        other = name.left(name.size() - 4) + QStringLiteral("Regular");
    if (!other.isEmpty())
        if (const VTLFont font = VTLFont::fontWithName(other, 12))
            return font.fontName();
    return {};
}

QString VTLIDMLStyleContext::postScriptNameForFont(const QString& family, const QString& face)
{
    const QString full = face.isEmpty() ? family : family + QLatin1Char(' ') + face;
    {
        // The lock is released before the font search, so a slow search does not hold up other
        // stories. Two threads may search for the same name at once, and each then stores its
        // result.
        std::lock_guard<std::mutex> lock(m_lock);
        if (const auto found = m_fonts.constFind(full); found != m_fonts.constEnd())
            return found.value();
    }
    QString name = VTLIDMLPostScriptNameForIDMLName(full);
    if (name.isEmpty()) {
        VTLFontManager& manager = VTLFontManager::sharedFontManager();
        // The full name was not found as it stands, so the family's members are compared one by
        // one, by face name or by display name. The first match wins.
        if (manager.fontWithFamily(family, 0, 5, 12))
            for (const VTLFontFamilyMember& member : manager.availableMembersOfFontFamily(family)) {
                const VTLFont font = VTLFont::fontWithName(member.fontName, 12);
                if (member.faceName == face || (font && font.displayName() == full)) {
                    name = font ? font.fontName() : member.fontName;
                    break;
                }
            }
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Misses are stored as well as hits, so later calls for a font that is not installed do not
    // repeat the search.
    m_fonts.insert(full, name.isNull() ? QString(QLatin1String("")) : name);
    return name;
}

// A property the style leaves unset gets no key, so an empty map means there is nothing to apply,
// and idmlAddStyle then adds no run.
QVariantMap VTLIDMLFormatAttributesFromStyle(const VTLcidml_Style& style, VTLIDMLStyleContext& context)
{
    QVariantMap d;
    if (!style.fontFamily.isNull()) {
        const QString family = idmlTrimmedTrailing(style.fontFamily);
        const QString face = idmlTrimmedTrailing(style.fontStyleName);
        const QString full = face.isEmpty() ? family : family + QLatin1Char(' ') + face;
        const QString found = context.postScriptNameForFont(family, face);
        if (!found.isEmpty()) {
            d.insert(kVTLContentTextFormatFontFace, found);
            d.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
        } else {
            // Reported on each conversion that misses the font, so styles sharing a missing font
            // each report it. The wanted name is kept beside the substitute face.
            if (context.reportError)
                context.reportError(VTLError::assetImportingFontNotFoundErrorForFontName(full));
            d.insert(kVTLContentTextFormatFontFace, QStringLiteral("Helvetica-Light"));
            d.insert(kVTLContentTextFormatTempMissingFontFace, full);
        }
    }
    if (idmlIsSet(style.pointSize))
        d.insert(kVTLContentTextFormatFontSize, idmlPixels(style.pointSize));
    // For bold, italic and underline, -1 means unset, 0 is an explicit "off" that is still
    // written, and any other value is "on".
    if (style.bold != -1)
        d.insert(kVTLContentTextFormatFontWeight, style.bold == 0 ? kVTLContentTextFormatFontWeightNormal : kVTLContentTextFormatFontWeightBold);
    if (style.italic != -1)
        d.insert(kVTLContentTextFormatFontStyle, style.italic == 0 ? kVTLContentTextFormatFontStyleNormal : kVTLContentTextFormatFontStyleItalic);
    if (style.underline != -1)
        d.insert(kVTLContentTextFormatDecoration,
                 style.underline == 0 ? kVTLContentTextFormatDecorationNone : kVTLContentTextFormatDecorationUnderline);
    switch (style.capitalization) {
    case 1:
        d.insert(kVTLContentTextFormatFontVariant, kVTLContentTextFormatFontVariantNormal);
        break;
    case 2:
        d.insert(kVTLContentTextFormatFontVariant, kVTLContentTextFormatFontVariantSmallCaps);
        break;
    // These two modes get no font variant; their number travels in the run under the working key.
    case 3:
    case 4:
        d.insert(kVTLIDMLCapitalizationKey, style.capitalization);
        break;
    default:
        break;
    }
    switch (style.justification) {
    case 1:
        d.insert(kVTLContentTextFormatAlignment, kVTLContentTextFormatAlignmentLeft);
        break;
    case 2:
        d.insert(kVTLContentTextFormatAlignment, kVTLContentTextFormatAlignmentCenter);
        break;
    case 3:
        d.insert(kVTLContentTextFormatAlignment, kVTLContentTextFormatAlignmentRight);
        break;
    // The four justified modes all become plain justify.
    case 4:
    case 5:
    case 6:
    case 7:
        d.insert(kVTLContentTextFormatAlignment, kVTLContentTextFormatAlignmentJustify);
        break;
    default:
        break;
    }
    if (style.color) {
        const QColor color = idmlColor(*style.color);
        if (color.isValid())
            d.insert(kVTLContentTextFormatColor, color);
    }
    if (idmlIsSet(style.horizontalScale))
        d.insert(kVTLContentTextFormatFontStretch, style.horizontalScale * 0.01);
    // With a baseline grid set, grid leading overrides the style's own leading; without one, the
    // style's own leading is used.
    if (style.leadingMode == 2 && idmlIsSet(context.baselineGridSpacing)) {
        d.insert(kVTLContentTextFormatLineHeight, idmlPixels(context.baselineGridSpacing));
    } else if (style.leading) {
        const VTLcidml_Leading& leading = *style.leading;
        if (leading.kind == 2 && idmlIsSet(leading.points))
            d.insert(kVTLContentTextFormatLineHeight, idmlPixels(leading.points));
        else if (leading.kind == 1 && idmlIsSet(leading.percent) && idmlIsSet(style.pointSize))
            d.insert(kVTLContentTextFormatLineHeight, std::round(leading.percent * 0.01 * idmlPixels(style.pointSize)));
    }
    if (idmlIsSet(style.spaceBefore))
        d.insert(kVTLContentTextFormatMarginTop, idmlPixels(style.spaceBefore));
    if (idmlIsSet(style.spaceAfter))
        d.insert(kVTLContentTextFormatMarginBottom, idmlPixels(style.spaceAfter));
    return d;
}

QVariantMap VTLIDMLStyleContext::attributesForStyle(const std::shared_ptr<const VTLcidml_Style>& style)
{
    if (!style)
        return {};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The key is the style's address, not its content: equal styles in separate objects are
        // converted separately.
        if (const auto found = m_attributes.constFind(style.get()); found != m_attributes.constEnd())
            return found.value();
    }
    // Converted outside the lock (the font look-up takes it); two stories converting the same style
    // at once keep the first one's map.
    const QVariantMap attributes = VTLIDMLFormatAttributesFromStyle(*style, *this);
    std::lock_guard<std::mutex> lock(m_lock);
    if (const auto found = m_attributes.constFind(style.get()); found != m_attributes.constEnd())
        return found.value();
    // Holding the style keeps its address from being reused by another style, which would then be
    // given these attributes.
    m_kept.push_back(style);
    m_attributes.insert(style.get(), attributes);
    return attributes;
}

namespace {

// Real documents' styles have a handful of nested styles, and their delimiters are found or
// missed within a few passes over a range: a longer list, or the nested styles after the scans
// have read kVTLIDMLNestedScanPasses times the range, are ignored.
constexpr qint64 kVTLIDMLNestedScanPasses = 8;

// The range comes from the parameters and not from the style, since runs at different places may
// share one style. The converted map may be null, and the style is then converted here.
void idmlAddStyle(const VTLcidml_Style& run, int startIndex, int endIndex, const QVariantMap* converted, VTLIDMLStoryState& state,
                  VTLIDMLStyleContext& context)
{
    std::unique_ptr<VTLcidml_Style> flat;
    const VTLcidml_Style* style = &run;
    if (run.basedOn) {
        flat.reset(VTLcidml_Style_CopyByFlatteningStyle(&run));
        style = flat.get();
        // The map was made from the style before flattening, so it no longer fits the copy, which
        // is converted afresh below.
        converted = nullptr;
    }
    const qint64 length = state.text.size();
    // Indexes outside the text, or running backwards, are kept within it.
    const qint64 start = idmlIsSet(startIndex) ? qBound<qint64>(0, startIndex, length) : 0;
    // Bounded from start, so the length is never negative: in a text of 100, indexes 40 and 20
    // both become 40. That run is empty and no nested style is looked for.
    const qint64 end = idmlIsSet(endIndex) ? qBound<qint64>(start, endIndex, length) : length;
    QVariantMap attributes = converted ? *converted : VTLIDMLFormatAttributesFromStyle(*style, context);
    if (!attributes.isEmpty())
        state.runs.push_back({start, end, std::move(attributes)});

    // A delimiter not found from a position is not sought again from there on (nested styles only
    // move forward).
    QHash<QString, qint64> notFoundFrom;
    // A range of 1000 characters allows 8000 steps over all its nested styles together.
    qint64 budget = kVTLIDMLNestedScanPasses * (end - start);
    qint64 current = start;
    const size_t taken = std::min(style->nestedStyles.size(), size_t(kVTLIDMLMaxNestedStyles));
    for (size_t n = 0; n < taken && current < end && budget > 0; ++n) {
        const VTLcidml_NestedStyle& nested = style->nestedStyles[n];
        if (!idmlIsSet(nested.repetition) || nested.repetition <= 0)
            continue;
        const auto failed = notFoundFrom.constFind(nested.delimiter);
        // After an exclusive end, current still stands on the delimiter, before the failed
        // position, so the same delimiter can be found there again.
        if (failed != notFoundFrom.constEnd() && current >= failed.value())
            continue;
        const auto ends = idmlDelimiterTest(nested.delimiter);
        if (!ends)
            continue;
        std::optional<QVariantMap> nestedAttributes;
        qint64 from = current;
        for (int r = 0; r < nested.repetition; ++r) {
            // The scan stops at the range's end or where the budget runs out, whichever comes
            // first.
            const qint64 stop = std::min(end, from + budget);
            qint64 p = from;
            while (p < stop && !ends(state.text.at(int(p))))
                ++p;
            budget -= p - from;
            if (p >= stop) {
                // Only a scan that reached the range's end proves the delimiter absent; one cut
                // short by the budget records nothing. Occurrences already found keep their runs.
                if (stop == end)
                    notFoundFrom.insert(nested.delimiter, from);
                break;
            }
            // In "one two" with "AnyWord", the space is at 3: an inclusive run ends at 4 and holds
            // the space, an exclusive one ends at 3.
            const qint64 runEnd = nested.inclusive == 1 ? p + 1 : p;
            state.lineBreaks.push_back(runEnd);
            // Fetched at the first occurrence and reused for the rest. A nested style without a
            // style object gives an empty map: its line breaks stay, but it adds no run.
            if (!nestedAttributes)
                nestedAttributes = context.attributesForStyle(nested.style);
            if (!nestedAttributes->isEmpty() && runEnd > current)
                state.runs.push_back({current, runEnd, *nestedAttributes});
            current = runEnd;
            // The search moves past the delimiter even when the run excludes it; otherwise the
            // next repetition would stop at the same character.
            from = p + 1;
        }
    }
}

} // namespace

void VTLIDMLAddStyle(const VTLcidml_Style& style, VTLIDMLStoryState& state, VTLIDMLStyleContext& context)
{
    // Converted on every call, without the context's style cache.
    idmlAddStyle(style, style.startIndex, style.endIndex, nullptr, state, context);
}

void VTLIDMLAddStyleRun(const VTLcidml_StyleRun& run, VTLIDMLStoryState& state, VTLIDMLStyleContext& context)
{
    if (!run.style)
        return;
    const QVariantMap converted = context.attributesForStyle(run.style);
    // The run's indexes are used, not those stored in the style.
    idmlAddStyle(*run.style, run.startIndex, run.endIndex, &converted, state, context);
}

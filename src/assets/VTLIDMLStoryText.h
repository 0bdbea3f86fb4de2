// The text of one IDML story on its way to a text asset, as plain values (any thread): its style
// runs become format attributes (VTLIDMLStyleConversion.cpp) and its text is cut into the text
// model's paragraphs and cleaned (VTLIDMLStoryText.cpp). Every step that edits the text keeps the
// runs and line breaks in step in one pass over the text and the runs.
#pragma once

#include "assets/VTLIDMLReader.h"
#include "foundation/VTLError.h"

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

struct VTLIDMLTextRun
{
    qint64 start = 0;
    qint64 end = 0;  // exclusive
    QVariantMap attributes;
};

struct VTLIDMLStoryState
{
    QString text;
    std::vector<VTLIDMLTextRun> runs;
    std::vector<qint64> lineBreaks{0};
};

// The working key the style conversion leaves for the capitalisation step.
extern const QString kVTLIDMLCapitalizationKey;  // "__IDMLCapitalization"

// What the style conversion needs of its import: the document's baseline grid, the font look-up
// (cached per name for the import) and where missing fonts are reported. The threads converting
// one import's stories share it: its caches are locked, and reportError is called from any of them.
class VTLIDMLStyleContext
{
public:
    double baselineGridSpacing = kVTLcidml_DoubleNone;
    std::function<void(const VTLError&)> reportError;

    // The PostScript name of the installed face for an IDML family and face; null when none.
    QString postScriptNameForFont(const QString& family, const QString& face);
    // The format attributes of a shared style, converted once (the style is kept while cached).
    QVariantMap attributesForStyle(const std::shared_ptr<const VTLcidml_Style>& style);

private:
    std::mutex m_lock;
    QHash<QString, QString> m_fonts;
    QHash<const VTLcidml_Style*, QVariantMap> m_attributes;
    std::vector<std::shared_ptr<const VTLcidml_Style>> m_kept;
};

// The installed face of an IDML font name; a name ending in "Regular" or "Book" also tries the
// other ending. Null when there is none.
QString VTLIDMLPostScriptNameForIDMLName(const QString& name);

// The format attributes of one style (font, size, traits, capitalisation, alignment, colour,
// stretch, line height, margins).
QVariantMap VTLIDMLFormatAttributesFromStyle(const VTLcidml_Style& style, VTLIDMLStyleContext& context);
// One style run: its main run and one run per nested-style delimiter occurrence (whose ends
// become line breaks).
void VTLIDMLAddStyle(const VTLcidml_Style& style, VTLIDMLStoryState& state, VTLIDMLStyleContext& context);
// The same for a story's run, its style's attributes converted once per import.
void VTLIDMLAddStyleRun(const VTLcidml_StyleRun& run, VTLIDMLStoryState& state, VTLIDMLStyleContext& context);
// CIE L*a*b* to 8-bit sRGB, each channel rounded down and kept within 0...255.
void VTLIDMLConvertLABToRGB(const int lab[3], int rgb[3]);

// The rest of the story's processing, after its style runs: paragraph positions, line
// separators, paragraphs, capitalisation, invisible characters, trimming, white space, empty
// paragraphs, symbol fonts; then the runs sorted, empty ones dropped.
void VTLIDMLProcessStoryText(VTLIDMLStoryState& state, const std::vector<int>& paragraphPositions, bool softLineBreaks);

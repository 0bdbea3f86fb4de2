// Our reader of IDML documents (a ZIP of XML files: designmap.xml, Resources, Stories, Spreads and
// the XML structure). It reads the entries by name, in memory, with libzip and libxml2's streaming
// reader, and hands out plain records: the fonts the document uses, the images it links, one text
// record per story (its text in UTF-16 units, the paragraph positions, the style runs with their
// styles resolved) and the document's baseline grid.
//
// Everything in an IDML file is outside input, so the reader is bounded: the entry count, each
// entry's inflated size and ratio, entry names (no parent steps, nothing absolute), XML without
// document type declarations or external loading and with a bounded depth, stories with bounded
// length and runs. A refusal leaves no file handle and gives the reason (VTLcidml_OpenIDML).
//
// Records are plain values (no model objects): any thread may read them. One file handle is used
// by one thread at a time; several files may be open at once. The spreads and stories of one
// document are read on up to four threads, each with its own handle on the archive, and taken in
// the document's order: the records and the first refusal are those of reading them one by one.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// Markers of unset integers and reals.
constexpr int kVTLcidml_IntNone = std::numeric_limits<int>::min();
constexpr double kVTLcidml_DoubleNone = std::numeric_limits<double>::lowest();

// Colour models of VTLcidml_Color.
constexpr int kVTLcidml_ColorModelRGB = 1;
constexpr int kVTLcidml_ColorModelCMYK = 2;
constexpr int kVTLcidml_ColorModelLAB = 3;

// The nested styles a paragraph style keeps: the first ones of its list (real documents hold a handful).
constexpr int kVTLIDMLMaxNestedStyles = 32;

struct VTLcidml_Color
{
    int components[4] = {0, 0, 0, 0};  // RGB 0-255, CMYK 0-100, L*a*b*
    double tint = kVTLcidml_DoubleNone;  // percent
    int model = kVTLcidml_ColorModelRGB;
};

struct VTLcidml_Leading
{
    int kind = 0;  // 1 percent of the size, 2 absolute
    double percent = kVTLcidml_DoubleNone;
    double points = kVTLcidml_DoubleNone;
};

struct VTLcidml_Style;

struct VTLcidml_NestedStyle
{
    std::shared_ptr<const VTLcidml_Style> style;
    QString delimiter;
    int repetition = kVTLcidml_IntNone;
    int inclusive = 0;
};

struct VTLcidml_Style
{
    QString name;
    QString fontFamily;     // unset: null
    QString fontStyleName;  // face within the family
    int startIndex = kVTLcidml_IntNone;
    int endIndex = kVTLcidml_IntNone;  // exclusive
    int bold = -1;
    int italic = -1;
    int underline = -1;
    double pointSize = kVTLcidml_DoubleNone;
    double horizontalScale = kVTLcidml_DoubleNone;
    double spaceBefore = kVTLcidml_DoubleNone;
    double spaceAfter = kVTLcidml_DoubleNone;
    int justification = kVTLcidml_IntNone;   // 1-7
    int capitalization = kVTLcidml_IntNone;  // 1-4
    int leadingMode = kVTLcidml_IntNone;     // 2: the document's baseline grid
    std::optional<VTLcidml_Color> color;
    std::optional<VTLcidml_Leading> leading;
    std::shared_ptr<const VTLcidml_Style> basedOn;
    std::vector<VTLcidml_NestedStyle> nestedStyles;
};

struct VTLcidml_Tag
{
    QString name;
    int colorKind = 0;  // 1 a named interface colour, 2 three components
    QString colorName;
    double components[3] = {kVTLcidml_DoubleNone, kVTLcidml_DoubleNone, kVTLcidml_DoubleNone};
};

struct VTLcidml_Font
{
    QString name;
};

struct VTLcidml_Image
{
    QString link;  // the URL as written
    std::optional<VTLcidml_Tag> tag;
};

// A run of a story: its span and its style (resolved, shared by the runs that have the same).
struct VTLcidml_StyleRun
{
    int startIndex = 0;
    int endIndex = 0;
    std::shared_ptr<const VTLcidml_Style> style;
};

struct VTLcidml_TextAsset
{
    QString identifier;  // the story's "Self"
    QString text;
    std::vector<VTLcidml_StyleRun> styles;  // in text order
    std::optional<VTLcidml_Tag> tag;
    std::vector<int> newLines;  // where paragraphs after the first begin
    int count = 0;              // text frames showing the story
};

struct VTLcidml_Preferences
{
    double baselineGridSpacing = kVTLcidml_DoubleNone;
};

struct VTLcidml_File;

// Limits of one document.
struct VTLcidml_Limits
{
    qint64 maxFileBytes = 1024LL * 1024 * 1024;
    int maxEntries = 20000;
    qint64 maxEntryBytes = 48LL * 1024 * 1024;
    qint64 maxTotalBytes = 512LL * 1024 * 1024;
    int maxRatio = 1000;  // inflated / compressed, for entries above 1 MB
    int maxDepth = 200;
    int maxStories = 20000;
    int maxStoryLength = 8 * 1024 * 1024;  // UTF-16 units
    qint64 maxTotalTextLength = 64LL * 1024 * 1024;
    int maxStoryRuns = 200000;
    qint64 maxTotalRuns = 600000;
    int maxLinks = 100000;
};

// Called on the reading thread with each story as soon as it is read (its place in the list of
// text assets, the story, which stays in place and unchanged until the file is freed, and the
// document's preferences, read by then). Its frame count and tag are final only when the document
// has been read; the other members may be read on any thread meanwhile.
using VTLcidml_StoryReadHandler =
    std::function<void(size_t index, const VTLcidml_TextAsset& story, const VTLcidml_Preferences& preferences)>;

// Opens and reads the whole document; nullptr with the reason (a sentence) when it is refused or
// damaged. The path's UTF-8 bytes are used as they are.
VTLcidml_File* VTLcidml_OpenIDML(const char* path, QString* reason = nullptr, const VTLcidml_Limits& limits = {},
                                 const VTLcidml_StoryReadHandler& storyRead = {});
// The same from bytes in memory.
VTLcidml_File* VTLcidml_OpenIDMLData(const QByteArray& bytes, QString* reason = nullptr, const VTLcidml_Limits& limits = {});
void VTLcidml_FreeIDML(VTLcidml_File* file);

// The lists belong to the file and live until it is freed.
const std::vector<VTLcidml_Font>& VTLcidml_GetUsedFonts(const VTLcidml_File* file);
const std::vector<VTLcidml_Image>& VTLcidml_GetUsedImages(const VTLcidml_File* file);
const std::vector<VTLcidml_TextAsset>& VTLcidml_GetUsedTextAssets(const VTLcidml_File* file);
const VTLcidml_Preferences* VTLcidml_GetPreferences(const VTLcidml_File* file);

// The story's style runs, each resolved through its based-on styles; owned by the caller.
std::vector<VTLcidml_Style>* VTLcidml_TextAsset_FlattenedStyleListForTextAsset(const VTLcidml_TextAsset* asset);
void VTLcidml_Style_FreeAll(std::vector<VTLcidml_Style>* list);
// A copy whose unset values come from its based-on styles (nearest first); owned by the caller.
VTLcidml_Style* VTLcidml_Style_CopyByFlatteningStyle(const VTLcidml_Style* style);
void VTLcidml_Style_Free(VTLcidml_Style* style);

// VTLFont: one face of an installed or registered font at a point size, found through fontconfig.
// A face is named by its PostScript name (`fontName`), as the rest of the system names fonts; it
// knows its family, display (full) name, file and face index, and fontconfig's weight, slant,
// width and spacing, from which the trait masks of the font managers are derived.
//
// The faces come from a process-wide snapshot of fontconfig's current configuration (system fonts
// and the application fonts registered with it); the snapshot is rebuilt after the registered set
// changes (VTLFontInvalidateFaceDatabase). Values are cheap to copy and safe on any thread.
#pragma once

#include <QFont>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// Trait masks as the font managers answer them.
constexpr uint32_t kVTLItalicFontMask = 0x00000001;
constexpr uint32_t kVTLBoldFontMask = 0x00000002;
constexpr uint32_t kVTLUnboldFontMask = 0x00000004;
constexpr uint32_t kVTLNarrowFontMask = 0x00000010;
constexpr uint32_t kVTLExpandedFontMask = 0x00000020;
constexpr uint32_t kVTLCondensedFontMask = 0x00000040;
constexpr uint32_t kVTLFixedPitchFontMask = 0x00000400;
constexpr uint32_t kVTLUnitalicFontMask = 0x01000000;

// Keys of the stored form of a font (a font dictionary).
extern const QString kVTLFontAdditionsFontNameKey;  // "font-name"
extern const QString kVTLFontAdditionsFontSizeKey;  // "font-size"

struct VTLFontFace
{
    QString postScriptName;
    QStringList families;  // first = the family name
    QString fullName;
    QString styleName;
    QString file;
    int index = 0;
    int weight = 80;  // fontconfig weight
    int slant = 0;    // fontconfig slant (0 roman)
    int width = 100;  // fontconfig width (100 normal)
    int spacing = 0;  // fontconfig spacing (100 mono)

    QString family() const { return families.value(0); }
};

class VTLFont
{
public:
    VTLFont() = default;
    VTLFont(const VTLFontFace& face, double pointSize);

    // The face whose PostScript name, else whose full name, is `name`; null when none.
    static VTLFont fontWithName(const QString& name, double pointSize);
    // The face of that name, else the face fontconfig prefers for it (its family: `family`, or
    // the name up to its first '-'; its style: the rest) among those the web engine draws
    // (VTLFontEngineDrawsFace), so that text whose face this system lacks still draws, and draws
    // alike in the editor, the flow measurement and the export. Null when there is none.
    static VTLFont fontWithNameOrSubstitute(const QString& name, double pointSize, const QString& family = QString());
    // A font dictionary {"font-name", "font-size"}; null when a key is missing or no such font.
    static VTLFont fontWithDictionaryRepresentation(const QVariantMap& dictionary);

    bool isNull() const { return !m_face; }
    explicit operator bool() const { return !isNull(); }
    bool operator==(const VTLFont& other) const;
    bool operator!=(const VTLFont& other) const { return !(*this == other); }

    QString fontName() const;     // PostScript name
    QString familyName() const;
    QString displayName() const;  // full name
    QString styleName() const;
    double pointSize() const { return m_size; }
    double fontSize() const { return m_size; }
    QUrl fileURL() const;
    int faceIndex() const;
    const VTLFontFace* face() const { return m_face.data(); }

    VTLFont withSize(double pointSize) const;

    // {"font-name": name, "font-size": size}.
    QVariantMap dictionaryRepresentation() const;
    // The CSS declarations of the font (see VTLFontCSSStyleStringForFont and friends).
    QString cssStyleString() const;
    QString cssStyleStringWithPostscriptName() const;
    QString cssStyleStringWithRelativeSizeBasedOnSize(double baseSize) const;
    QString cssStyleStringWithPostscriptNameWithRelativeSizeBasedOnSize(double baseSize) const;
    // Asked of the plain shared font manager.
    bool isBold() const;
    bool isItalic() const;

    // A QFont that draws this face (the family and style Qt knows it by).
    QFont qFont() const;

private:
    QSharedPointer<const VTLFontFace> m_face;
    double m_size = 0;
};

// The stored font name of a font dictionary.
QString VTLFontDictionaryRepresentationName(const QVariantMap& dictionary);

// Every face fontconfig knows now (system and registered application fonts), one per file and
// index, in a stable order.
QList<QSharedPointer<const VTLFontFace>> VTLFontAllFaces();
// Makes the next query rebuild the face snapshot (after fonts were registered).
void VTLFontInvalidateFaceDatabase();
// Whether the web engine draws the face as CSS names it, and the export can package it: an sfnt
// face whose family Qt's font database finds, as the engine asks it, or one the engine draws from
// its file (VTLFontEngineFaces.h). Without a GUI application every sfnt face counts.
bool VTLFontEngineDrawsFace(const VTLFontFace& face);

// The faces of one file (all faces of a collection), read with fontconfig; empty for no font.
QList<VTLFontFace> VTLFontFacesOfFile(const QString& path);

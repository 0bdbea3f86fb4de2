// VTLTrackedFont: one font that the text of a project's text boxes uses (a face, weight and style
// as the text formats ask for it) with the boxes using it. Identified by "fmtMd5Hash", the content
// hash of the format values "fFontFace", "fFontStyle" and "fFontWeight".
//
// Stored as a model object dictionary: "___objc_cls_name" "VTLTrackedFont", "identifier",
// "modelVersion", "fontName", "postscriptName", "bold", "italic", "fmtMd5Hash",
// "affectedBoxIdentifiers" (array). Hashes are kept at the precision a JSON number holds exactly
// (53 significant bits), so a hash read back from "fonts.json" equals the one computed again.
#pragma once

#include "graphics/VTLFont.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>

class VTLTrackedFont;
using VTLTrackedFontPtr = std::shared_ptr<VTLTrackedFont>;

class VTLTrackedFont
{
public:
    VTLTrackedFont();  // a new identifier, no font, no boxes
    // Null for a dictionary of another class.
    static VTLTrackedFontPtr fromStorageDictionary(const QJsonObject& dictionary);
    QJsonObject propertiesJSONDictionary() const;
    VTLTrackedFontPtr copy() const;

    // Fills the font from format attributes: hash, name, bold/italic and the PostScript name of
    // the face the attributes resolve to at 12 pt (left empty when none).
    void configureForContentTextAttributes(const QVariantMap& attributes);
    static VTLTrackedFontPtr trackedFontForContentTextAttributes(const QVariantMap& attributes, const QString& boxIdentifier);

    void addAffectedBoxIdentifier(const QString& identifier);
    void removeAffectedBoxIdentifier(const QString& identifier);
    void addAffectedBoxIdentifiersFromTrackedFont(const VTLTrackedFont& other);
    const QSet<QString>& affectedBoxIdentifiers() const { return m_boxes; }
    bool isUnreferenced() const { return m_boxes.isEmpty(); }

    // 1 when italic, plus 2 when bold.
    uint32_t fontTraits() const;
    // The font the name and traits resolve to at 12 pt; null without a name.
    VTLFont font() const;
    bool isAvailableThroughFontManager() const;
    // The PostScript name, else the font name, with white space and path separators replaced by
    // "_": the export names the font's file after it.
    QString fileSystemSafeFontName() const;
    QString description() const;

    const QString& identifier() const { return m_identifier; }
    QString modelVersion() const { return QStringLiteral("1.0"); }
    const QString& fontName() const { return m_fontName; }
    void setFontName(const QString& name) { m_fontName = name; }
    const QString& postscriptName() const { return m_postscriptName; }
    void setPostscriptName(const QString& name) { m_postscriptName = name; }
    bool isBold() const { return m_bold; }
    void setBold(bool bold) { m_bold = bold; }
    bool isItalic() const { return m_italic; }
    void setItalic(bool italic) { m_italic = italic; }
    quint64 fmtMd5Hash() const { return m_hash; }
    void setFmtMd5Hash(quint64 hash);

    // The content hash of a dictionary of string values: keys sorted, "key:value:" each, MD5, the
    // four little-endian words summed as signed numbers.
    static quint64 md5BasedHash(const QVariantMap& dictionary);
    // The hash as a JSON number holds it exactly.
    static quint64 storableHash(quint64 hash);

private:
    QString m_identifier;
    QString m_fontName;
    QString m_postscriptName;
    bool m_bold = false;
    bool m_italic = false;
    quint64 m_hash = 0;
    QSet<QString> m_boxes;
};

// VTLFontExporter: the fonts a project's text boxes use (its font tracker) as WOFF web fonts in
// one folder of an export, with one CSS @font-face rule per font written; the font recipe joins the
// rules with line feeds into the custom fonts style sheet ("custom-fonts.css" by default).
//
// Font names are outside input (a project's "fonts.json" carries them): a file name keeps only
// letters, digits, "-", "_" and "." (every other character, white space included, becomes "_"; no
// leading dot), and names that collide within one export get "-2", "-3"... in tracker order, so
// every file lands in the folder under a name of its own. The family goes into the sheet as an
// escaped CSS string. Ordinary names (Helvetica-Bold) come out unchanged.
//
// Files are encoded aside and renamed into the folder: a link standing at a target is replaced,
// never written through, and a failed font leaves no partial file. A font that cannot be found or
// converted gives one error naming it and no rule; the other fonts are still written.
// Runs wholly on the calling thread; no shared state: several exporters may run at once.
#pragma once

#include "graphics/VTLFontTracker.h"
#include "graphics/VTLFontWoffer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class VTLError;

extern const QString kVTLFontExporterDefaultStyleSheetName;  // "custom-fonts.css"

class VTLFontExporter
{
public:
    VTLFontExporter(VTLFontTrackerPtr fontTracker, VTLFontWoffer fontWoffer = {});

    // The font's file name on its own: its file-system-safe name made of safe characters, with the
    // extension "woff". Within one export, `exportedFontNames` holds the names actually used.
    static QString exportedFontNameForTrackedFont(const VTLTrackedFont& font);
    // Tracked font identifier -> the file name this export gives it (unique, case-insensitively,
    // per distinct font name; fonts of one name share one file).
    QHash<QString, QString> exportedFontNames() const;

    // Writes one WOFF file per tracked font into `baseFolder` (which must exist) and returns the
    // @font-face rules of the fonts written, in tracker order. A font whose platform font's name is
    // in `skippedFontNames` is left out. `errors`, when given, receives the errors (empty: none).
    QStringList exportFontsWithBaseURL(const QUrl& baseFolder, const QStringList& skippedFontNames = {},
                                       QList<VTLError>* errors = nullptr) const;

    // The font recipe's work: makes `folder` when missing, writes the fonts and, when
    // `writeStyleSheet`, the rules as the style sheet `styleSheetName` (one plain file name) in that
    // folder, atomically. Every failure is an error in `errors` naming the font, folder or file;
    // true only when there was none.
    bool writeFontsAndStyleSheet(const QUrl& folder, const QString& styleSheetName, bool writeStyleSheet,
                                 QList<VTLError>* errors) const;

    // One rule on one line: family as a single-quoted CSS string, the file relative to the sheet.
    static QString fontFaceRule(const QString& family, const QString& fileName, bool bold, bool italic);
    // The text between the quotes of a single-quoted CSS string holding `text`.
    static QString escapedCSSStringContent(const QString& text);

private:
    static QHash<QString, QString> exportedFontNamesForFonts(const QList<VTLTrackedFontPtr>& fonts);

    VTLFontTrackerPtr m_fontTracker;
    VTLFontWoffer m_fontWoffer;
};

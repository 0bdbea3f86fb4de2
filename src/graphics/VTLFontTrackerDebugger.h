// A developer's window listing the tracked fonts of the frontmost project: one row per PostScript
// name, expandable to the first tracked font of that name with its display name, bold and italic
// flags, hash and number of boxes. Rows cannot be selected or edited. The application shell hands
// it the frontmost document's tracker (setFontTracker) whenever that document changes.
#pragma once

#include "graphics/VTLFontTracker.h"

#include <QLabel>
#include <QWidget>

class QLabel;
class QTreeWidget;

// The cell of a font row.
class VTLFontTrackerDebuggerFontInfoView : public QWidget
{
public:
    explicit VTLFontTrackerDebuggerFontInfoView(QWidget* parent = nullptr);
    QLabel* fontDisplayNameField = nullptr;
    QLabel* fontIsBoldField = nullptr;
    QLabel* fontIsItalicField = nullptr;
    QLabel* fontMD5HashField = nullptr;
    QLabel* fontNumOccurrencesField = nullptr;
};

class VTLFontTrackerDebugger : public QWidget
{
public:
    static VTLFontTrackerDebugger& sharedDebugger();

    // Reloads, then shows the window (floating above the others).
    void showWindow();
    // Keeps the tracker when it differs from the one shown, and reloads when the window is visible.
    void setFontTracker(const VTLFontTrackerPtr& tracker);
    VTLFontTrackerPtr fontTracker() const { return m_tracker; }
    // Copies the tracker's fonts and rebuilds the rows.
    void reloadFontTracker();

    QTreeWidget* outlineView() const { return m_outline; }
    QLabel* headerLabel() const { return m_header; }
    QStringList postscriptNames() const { return m_names; }

private:
    VTLFontTrackerDebugger();
    VTLFontTrackerPtr m_tracker;
    QList<VTLTrackedFontPtr> m_fonts;
    QStringList m_names;
    QTreeWidget* m_outline = nullptr;
    QLabel* m_header = nullptr;
};

// The debug menu's action.
void VTLAppDelegateShowFontTrackerDebuggerWindow();

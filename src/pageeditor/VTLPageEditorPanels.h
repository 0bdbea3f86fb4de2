// The panels that follow the page editor's selection: the font panel (with its explicit
// "multiple fonts" state), the colour panel and the text styles panel. The panels themselves are
// built by the inspector's side (subsystem of text styles); until one registers here nothing shows.
//
// The shared font and colour panels are non-modal dialogs (VTLPageEditorSharedPanels): they show
// what the selection uses without sending anything back, and a user's change in them is sent as
// "changeFont:" or "changeColor:" through the command router to the window they act on (the last
// active window that is no panel), where the page editor controller turns it into inspector writes.
//
// The styles of the selected text are derived on the global serial queue from snapshots taken on
// the main thread (the asset's text and a copy of its format list, the box's base attributes) and
// handed to the styles panel on the main thread, unless a newer request superseded them.
#pragma once

#include "graphics/VTLFont.h"
#include "text/VTLContentTextStyle.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

class QColorDialog;
class QFontDialog;
class QLabel;
class QThread;
class QWidget;
class VTLContentTextBox;

// What the font panel shows for the selection: the font of the last selected text box (null when
// none), whether the selected text boxes use different fonts, and that box's font attributes.
struct VTLPageEditorFontPanelState
{
    VTLFont font;
    bool multiple = false;
    QVariantMap attributes;
};
using VTLPageEditorFontPanelHandler = std::function<void(const VTLPageEditorFontPanelState& state)>;
void VTLPageEditorSetFontPanelHandler(VTLPageEditorFontPanelHandler handler);

// The styles panel: told on the main thread.
class VTLPageEditorStylesPanel
{
public:
    virtual ~VTLPageEditorStylesPanel() = default;
    virtual void setParsedCharacterStyles(const VTLContentTextStyleArray& styles,
                                          const std::shared_ptr<VTLContentTextBox>& targetTextBox) = 0;
    virtual void clearStyles() = 0;
};
void VTLPageEditorSetStylesPanel(VTLPageEditorStylesPanel* panel);

// Makes the shared colour panel the one the toolkit's colour controls reach (ui/VTLColorPanelAdditions.h).
// While one of them holds it (an active colour well), the panel's colour is that control's, not
// the selection's.
void VTLPageEditorInstallSharedColorPanel();

// The thread the last derivation ran on (diagnostics).
QThread* VTLPageEditorLastStylesDerivationThread();

// The application's one font panel and one colour panel, made on first use. Main thread only.
class VTLPageEditorSharedPanels : public QObject
{
public:
    static VTLPageEditorSharedPanels* shared();

    // The font panel's window: the font dialog under a line that tells a mixed selection.
    QWidget* fontPanel();
    QFontDialog* fontDialog();
    QColorDialog* colorPanel();
    QColorDialog* existingColorPanel() const;  // null until made
    void orderFrontFontPanel();
    void orderFrontColorPanel();
    bool isPanelWindow(const QWidget* window) const;

    // What the selection uses; shown without sending an action.
    void setSelectedFont(const VTLFont& font, bool multiple);
    bool isMultiple() const { return m_multiple; }
    void showColor(const QColor& color);

    // The user's last change in the font panel applied to a font dictionary ({"font-name",
    // "font-size"}): a new size keeps the face, a new face keeps the size. Anything that is no font
    // gives the panel's whole font; invalid while the panel has no font.
    QVariant convertFont(const QVariant& current) const;
    // Whether the user's last change was the size alone (the face stayed).
    bool isSizeOnlyChange() const { return m_sizeOnlyChange; }
    // The face the user last chose at the chosen size; null when no face of ours matches it. The
    // shared font manager's selected font is set to it before the panel's action goes out (text
    // being edited takes the face or the size from there).
    VTLFont chosenFont() const;
    // The window the panels act on: the last active window that is no panel.
    QWidget* targetWindow() const { return m_targetWindow.data(); }
    // Whether the panels' actions count as coming from the key window `window`: it is active, or a
    // panel is active and acts on it.
    bool actsOnKeyWindow(const QWidget* window) const;

private:
    VTLPageEditorSharedPanels();
    void fontDialogChanged(const QFont& font);
    void keepWeightAndSlantForNewFamily();
    void colorDialogChanged(const QColor& color);
    void sendPanelAction(const QString& action);

    QPointer<QWidget> m_fontPanel;
    QPointer<QFontDialog> m_fontDialog;
    QPointer<QLabel> m_multipleLabel;
    QPointer<QColorDialog> m_colorPanel;
    QPointer<QWidget> m_targetWindow;
    QFont m_shownFont;
    QFont m_chosenFont;
    bool m_sizeOnlyChange = false;
    bool m_multiple = false;
    bool m_updating = false;
};

// The panels that follow the page editor's selection: the font panel (with its explicit
// "multiple fonts" state), the colour panel and the text styles panel. The panels themselves are
// built by the inspector's side (subsystem of text styles); until one registers here nothing shows.
//
// The styles of the selected text are derived on the global serial queue from snapshots taken on
// the main thread (the asset's text and a copy of its format list, the box's base attributes) and
// handed to the styles panel on the main thread, unless a newer request superseded them.
#pragma once

#include "graphics/VTLFont.h"
#include "text/VTLContentTextStyle.h"

#include <QVariantMap>
#include <functional>
#include <memory>

class QThread;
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

// How many colour wells of the application are active: while one is, the colour panel's colour
// belongs to it, not to the selection. None until the inspector registers its count.
void VTLPageEditorSetActiveColorWellsCount(std::function<int()> count);

// The thread the last derivation ran on (diagnostics).
QThread* VTLPageEditorLastStylesDerivationThread();

// What text boxes need of the inspector and the text styles panel (subsystem 12, built later) and
// of the shared colour panel: small hooks that those subsystems register at start-up. Until they
// do, nothing is the styles panel, the colour panel shows nothing and no drag comes from a styles
// list. Main thread only.
#pragma once

#include <QColor>
#include <QVariantMap>

#include <functional>
#include <memory>

class VTLContentTextBox;
class VTLContentTextStyle;
struct VTLContentElementDraggingInfo;

// The associated-object key whose value YES marks a window as the styles panel.
extern const QString kVTLStylesPanelWindowPanelIsStylesPanelAssocObjKey;  // "__isStylesPanel"

// YES while the key window is the styles panel (its "__isStylesPanel" is YES).
bool VTLTextIsStylesPanelKeyWindow();
void VTLTextSetStylesPanelKeyWindowCheck(std::function<bool()> check);

// Shows the colour in the shared colour panel without sending the panel's action (so the
// selection is not recoloured by showing its own colour).
void VTLTextShowColorInColorPanel(const QColor& color);
void VTLTextSetColorPanelHandler(std::function<void(const QColor&)> handler);

// The styles list a drag started in (the styles panel's list of named styles).
class VTLTextStylesListDragSource
{
public:
    virtual ~VTLTextStylesListDragSource() = default;
    virtual QList<std::shared_ptr<VTLContentTextStyle>> draggedStyles() const = 0;
    virtual QVariantMap baseFormatAttributes() const = 0;
    // The text box the styles panel works on, or nullptr.
    virtual std::shared_ptr<VTLContentTextBox> stylesPanelTargetTextBox() const = 0;
};

// The styles list the drag came from, or nullptr for any other drag.
VTLTextStylesListDragSource* VTLTextStylesListDragSourceForDraggingInfo(const VTLContentElementDraggingInfo& info);
void VTLTextSetStylesListDragSourceResolver(std::function<VTLTextStylesListDragSource*(const VTLContentElementDraggingInfo&)> resolver);

// The shared styles manager: applies a style to a text box (to its selection while it is edited)
// as one undoable change.
class VTLTextStylesManager
{
public:
    virtual ~VTLTextStylesManager() = default;
    virtual void applyTextStyle(const std::shared_ptr<VTLContentTextStyle>& style, VTLContentTextBox& box) = 0;
};
VTLTextStylesManager* VTLTextSharedStylesManager();
void VTLTextSetSharedStylesManager(VTLTextStylesManager* manager);

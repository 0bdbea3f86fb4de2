// The option icons over a slideshow box under the mouse ("right" shows the next image, "left" the
// previous one). The page editor controller owns one icons layer and moves it from box to box; the
// box option icons layer of the editing layers registers its maker here and draws the icons by
// name. Until it does, this plain layer stands in: it keeps the names and shows nothing.
// Main thread only.
#pragma once

#include "platform/VTLLayer.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

class VTLPageEditorController;

class VTLPageEditorOptionIconsLayer : public VTLLayer
{
public:
    // Alignment 1: the option icons (button index = position in the list); 2: interaction indicators.
    virtual void setIconNames(const QStringList& names, int alignment) { m_iconNames.insert(alignment, names); }
    virtual void removeAllIcons() { m_iconNames.clear(); }
    QStringList iconNames(int alignment) const { return m_iconNames.value(alignment); }

    QString representedIdentifier() const { return m_representedIdentifier; }
    void setRepresentedIdentifier(const QString& identifier) { m_representedIdentifier = identifier; }
    // The controller that hears the clicks (the layer's delegate).
    VTLPageEditorController* optionIconsDelegate() const { return m_delegate; }
    void setOptionIconsDelegate(VTLPageEditorController* delegate) { m_delegate = delegate; }

private:
    QMap<int, QStringList> m_iconNames;
    QString m_representedIdentifier;
    VTLPageEditorController* m_delegate = nullptr;
};

using VTLPageEditorOptionIconsLayerMaker = std::function<std::shared_ptr<VTLPageEditorOptionIconsLayer>()>;
// An empty maker brings the stand-in back.
void VTLPageEditorRegisterOptionIconsLayerMaker(VTLPageEditorOptionIconsLayerMaker maker);
std::shared_ptr<VTLPageEditorOptionIconsLayer> VTLPageEditorMakeOptionIconsLayer();

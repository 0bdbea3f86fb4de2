// The option icons over a slideshow box under the mouse ("right" shows the next image, "left" the
// previous one). The page editor controller owns one icons layer and moves it from box to box:
// the box option icons layer of the editing layers (src/editor), given its icons by name (the
// application's images "<name>.svg") and relaying its clicks to the controller. Main thread only.
#pragma once

#include "editor/VTLEditingBoxOptionIcons.h"

#include <QMap>
#include <QStringList>
#include <memory>

class VTLPageEditorController;

class VTLPageEditorOptionIconsLayer : public VTLEditingBoxOptionIconsLayer
{
public:
    VTLPageEditorOptionIconsLayer();
    QString className() const override { return QStringLiteral("VTLPageEditorOptionIconsLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLPageEditorOptionIconsLayer>(); }

    // Alignment 1: the option icons (button index = position in the list); 2: interaction
    // indicators (named only: the editing layer draws no second row).
    void setIconNames(const QStringList& names, int alignment);
    void removeAllIconNames();
    QStringList iconNames(int alignment) const { return m_iconNames.value(alignment); }
    // The application's image of that name; null when there is none.
    static QImage iconImageNamed(const QString& name);

    // The controller that hears the clicks.
    VTLPageEditorController* optionIconsDelegate() const { return m_relay.controller; }
    void setOptionIconsDelegate(VTLPageEditorController* delegate);

private:
    // The editing layer's delegate, passing a click on to the controller with this layer.
    struct ClickRelay : VTLEditingBoxOptionIconsLayerDelegate
    {
        VTLPageEditorOptionIconsLayer* layer = nullptr;
        VTLPageEditorController* controller = nullptr;
        void optionIconsLayerDidRegisterClickOnIconLayer(VTLEditingBoxOptionIconsLayer*, VTLEditingIconButtonLayer*,
                                                         unsigned buttonIndex) override;
    };

    QMap<int, QStringList> m_iconNames;
    ClickRelay m_relay;
};

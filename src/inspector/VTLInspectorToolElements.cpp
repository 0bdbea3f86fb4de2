// The elements of the line and shape tabs: the previews and the style or type popups hand their
// views to the pane's line and shape tool controllers; the settings (line width, spacing, segment
// size; polygon, star and heart parameters) are plain bound number fields. Also the image
// preview at the top of the image, slideshow, subarticle and Layout tabs.
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLImagePreviewView.h"
#include "inspector/VTLInspectorElementBuilders.h"
#include "inspector/VTLInspectorLineToolViewElementController.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorShapeToolViewElementController.h"
#include "inspector/VTLInspectorSlideshowCollectionViewController.h"
#include "inspector/VTLInspectorViewController.h"
#include "content/VTLContentShapeBox.h"
#include "model/VTLInspectorKeys.h"
#include "ui/VTLLayerImageView.h"

#include <QGridLayout>
#include <QLabel>

namespace {

// The suffix is left empty for counts and ratios; lengths pass their unit.
QVariantMap toolNumberFormat(double minimum, double maximum, int digits, const QString& suffix = {})
{
    return VTLInspectorFormatOptions(minimum, maximum, digits, suffix);
}

using ToolGrid = VTLInspectorElementGrid;

// Null when there is no manager or its pane controller is of another class; the makers below then
// still return a view, but attach it to no controller.
std::shared_ptr<VTLInspectorViewController> paneOf(const std::shared_ptr<VTLInspectorManager>& manager)
{
    return manager ? std::dynamic_pointer_cast<VTLInspectorViewController>(manager->paneController()) : nullptr;
}

QWidget* makeLinePreviewElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    auto* preview = new QLabel;
    preview->setObjectName(QStringLiteral("linePreviewImage"));
    preview->setFixedHeight(44);
    // The wrapper goes to the caller, while the controller gets the label itself.
    QWidget* view = VTLInspectorSingleControlElement(preview, 6);
    if (const auto pane = paneOf(manager))
        pane->lineToolViewController()->setLinePreviewView(preview);
    return view;
}

// Builds the whole grid first and hands it over last, so the line controller receives a view that
// already holds the style popup, the colour field and the width field.
QWidget* makeLineElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    ToolGrid element;
    element.add(new VTLInspectorPopUpButton(element.view()), QStringLiteral("linesPopupButton"), kVTLInspectorLineStyleKey);
    auto* color = new VTLInspectorColorTextField(element.view());
    element.add(color, QStringLiteral("lineColorField"), kVTLInspectorLineColorKey, QStringLiteral("Color"));
    element.number(QStringLiteral("lineWidthField"), kVTLInspectorLineWidthKey, QStringLiteral("Width"),
                   toolNumberFormat(0, 1000, 0, QStringLiteral(" px")));
    // Requested by the two elements that have a tool controller, line and shape; the settings
    // elements below do without it.
    element.subElementHost();
    QWidget* view = element.finish();
    if (const auto pane = paneOf(manager)) {
        VTLInspectorLineToolViewElementController* controller = pane->lineToolViewController();
        // The view is set before setup, so setup runs with it in place.
        controller->setView(view);
        controller->setup();
    }
    return view;
}

QWidget* makeShapePreviewElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    auto* preview = new VTLSimpleCAImageView;
    preview->setObjectName(QStringLiteral("shapePreviewImage"));
    preview->setFixedHeight(120);
    // As with the line preview, the controller gets the image view and the caller its wrapper.
    QWidget* view = VTLInspectorSingleControlElement(preview, 6);
    if (const auto pane = paneOf(manager))
        pane->shapeToolViewController()->setShapePreviewView(preview);
    return view;
}

// Follows the same order as makeLineElement: fill the grid, finish it, set the view, then set up
// the controller. The parameters of a polygon, star or heart are elements of their own with their
// own factories.
QWidget* makeShapeElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    ToolGrid element;
    element.add(new VTLInspectorPopUpButton(element.view()), QStringLiteral("shapesPopupButton"), kVTLInspectorShapeTypeKey);
    element.subElementHost();
    QWidget* view = element.finish();
    if (const auto pane = paneOf(manager)) {
        VTLInspectorShapeToolViewElementController* controller = pane->shapeToolViewController();
        controller->setView(view);
        controller->setup();
    }
    return view;
}

// Shared by polygon sides and star peaks, so both fields have the same limits; these come from the
// content's shape constants and follow them when they change.
QVariantMap shapeCountFormat()
{
    return toolNumberFormat(double(kVTLContentShapeMinimumCount), double(kVTLContentShapeMaximumCount), 0);
}

// Needs no manager: the field is described by its key, label and format alone.
QWidget* makeLineSpacingElement()
{
    ToolGrid element;
    element.number(QStringLiteral("lineSpacingField"), kVTLInspectorLineSegmentSpacingKey, QStringLiteral("Spacing"),
                   toolNumberFormat(0, 1000, 0, QStringLiteral(" px")));
    return element.finish();
}

// A dash is at least 1 px long, whereas the spacing above may go down to 0.
QWidget* makeLineSizeElement()
{
    ToolGrid element;
    element.number(QStringLiteral("lineSizeField"), kVTLInspectorLineSegmentSizeKey, QStringLiteral("Dash"),
                   toolNumberFormat(1, 1000, 0, QStringLiteral(" px")));
    return element.finish();
}

QWidget* makePolygonSettingsElement()
{
    ToolGrid element;
    element.number(QStringLiteral("polygonSides"), kVTLInspectorShapePolygonNumSidesKey, QStringLiteral("Sides"), shapeCountFormat());
    return element.finish();
}

QWidget* makeStarSettingsElement()
{
    ToolGrid element;
    element.number(QStringLiteral("starPeaks"), kVTLInspectorShapeStarNumPeaksKey, QStringLiteral("Peaks"), shapeCountFormat());
    // A ratio from 0 to 1, unlike the peak count, so it has a format of its own.
    element.number(QStringLiteral("starDepth"), kVTLInspectorShapeStarPeakDepthRatioKey, QStringLiteral("Depth"),
                   toolNumberFormat(0, 1, 2));
    return element.finish();
}

// Both heart values are ratios from 0 to 1, not lengths.
QWidget* makeHeartSettingsElement()
{
    ToolGrid element;
    element.number(QStringLiteral("heartFatness"), kVTLInspectorShapeHeartFatnessKey, QStringLiteral("Fatness"),
                   toolNumberFormat(0, 1, 2));
    element.number(QStringLiteral("heartDent"), kVTLInspectorShapeHeartDentDepthKey, QStringLiteral("Dent"), toolNumberFormat(0, 1, 2));
    return element.finish();
}

// This view takes the manager itself, so no pane lookup is needed, and it is returned without a
// wrapper.
QWidget* makeImagePreviewElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    auto* preview = new VTLImagePreviewView(manager);
    preview->setFixedHeight(170);
    return preview;
}

QWidget* makeSlideshowCollectionElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    auto* list = new VTLCollectionViewInspectorSlideshowView;
    list->setObjectName(QStringLiteral("slideshowCollectionView"));
    // Room for four rows. The row height is cut to a whole number before it is multiplied: a
    // height of 40.5 would give 160, not 162.
    list->setMinimumHeight(4 * int(VTLCollectionViewInspectorSlideshowView::kRowHeight));
    QWidget* view = VTLInspectorSingleControlElement(list, 4);
    if (const auto pane = paneOf(manager))
        pane->slideshowViewController()->setView(list);
    return view;
}

} // namespace

// Adds this group's entries to the caller's table; an entry already there under the same key is
// replaced. No widget is made here: a maker runs when its factory is called.
void VTLInspectorAddToolElementFactories(QHash<QString, VTLInspectorElementFactory>& factories)
{
    // Adapts a maker without parameters to the factory signature and drops both arguments. The
    // returned lambda holds a copy of the function pointer, so it stays valid after this function
    // returns.
    const auto plain = [](QWidget* (*make)()) -> VTLInspectorElementFactory {
        return [make](const QVariantMap&, const std::shared_ptr<VTLInspectorManager>&) { return make(); };
    };
    // Passes the manager on and drops the options map. A maker given to the wrong adapter does not
    // compile, as the parameter types differ.
    const auto withManager = [](QWidget* (*make)(const std::shared_ptr<VTLInspectorManager>&)) -> VTLInspectorElementFactory {
        return [make](const QVariantMap&, const std::shared_ptr<VTLInspectorManager>& manager) { return make(manager); };
    };
    factories.insert(kVTLInspectorViewElementImagePreview, withManager(makeImagePreviewElement));
    factories.insert(kVTLInspectorViewElementSlideshowCollection, withManager(makeSlideshowCollectionElement));
    factories.insert(kVTLInspectorViewElementLinePreview, withManager(makeLinePreviewElement));
    factories.insert(kVTLInspectorViewElementLine, withManager(makeLineElement));
    factories.insert(kVTLInspectorViewElementLineSpacing, plain(makeLineSpacingElement));
    factories.insert(kVTLInspectorViewElementLineSize, plain(makeLineSizeElement));
    factories.insert(kVTLInspectorViewElementShapePreview, withManager(makeShapePreviewElement));
    factories.insert(kVTLInspectorViewElementShape, withManager(makeShapeElement));
    factories.insert(kVTLInspectorViewElementShapePolygonSettings, plain(makePolygonSettingsElement));
    factories.insert(kVTLInspectorViewElementShapeStarSettings, plain(makeStarSettingsElement));
    factories.insert(kVTLInspectorViewElementShapeHeartSettings, plain(makeHeartSettingsElement));
}

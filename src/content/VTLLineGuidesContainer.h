// The manual guide lines of a page: line dictionaries ("identifier", "position" in page points,
// "orientation" 0 horizontal / 1 vertical, "color") and the interface of the objects that hold
// them (the page, which stores the list under "guideLines").
#pragma once

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

extern const QString kVTLGuideLinesContainerGuideLinesKey;               // "guideLines"
extern const QString kVTLGuideLinesContainerLineDictIdentifierKey;       // "identifier"
extern const QString kVTLGuideLinesContainerLineDictPositionKey;         // "position"
extern const QString kVTLGuideLinesContainerLineDictOrientationKey;      // "orientation"
extern const QString kVTLGuideLinesContainerLineDictColorKey;            // "color"

enum VTLGuideLineOrientation : quint64 { kVTLGuideLineHorizontal = 0, kVTLGuideLineVertical = 1 };

class VTLLineGuidesContainer
{
public:
    virtual ~VTLLineGuidesContainer() = default;
    virtual QVariantList guideLines() const = 0;
    virtual void setGuideLines(const QVariantList& lines) = 0;
};

// A new line dictionary with exactly the four keys (position a double, orientation an unsigned number).
QVariantMap VTLGuideLinesContainerMakeLineDictionary(const QString& identifier, quint64 orientation, const QColor& color,
                                                     double position);

/*
 * Declares the indicator to the key-value system and works out its place under the main box. The
 * main box has to be set before refreshFrame can do anything, and the frame then follows from that
 * box's frame and its number of assigned images.
 */
#include "content/VTLContentIndicatorBox.h"

#include <algorithm>

const QString kVTLContentIndicatorBoxIdentifierSuffix = QStringLiteral("-indicator");

namespace {

constexpr double kDotSize = 5;
constexpr double kDotGap = 2;
constexpr double kDistanceBelow = 4;
constexpr double kHeight = 11;

} // namespace

const VTLKeyValueClass& VTLContentIndicatorBox::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLContentIndicatorBox"),
        &VTLContentBox::staticClass(),
        [] { return std::make_shared<VTLContentIndicatorBox>(); },
        // The box's defaults already are no fill and not hidden.
        {},
        {},
    });
    return cls;
}

VTLContentIndicatorBox::VTLContentIndicatorBox(const VTLKeyValueClass& cls) : VTLContentBox(cls) {}

VTLContentIndicatorBox::~VTLContentIndicatorBox() = default;

void VTLContentIndicatorBox::setVisible(bool visible)
{
    setValue(kVTLInspectorMetricsHiddenKey, !visible);
}

QRectF VTLContentIndicatorBox::relativePositionForPassiveBoxFromMainBoxRect(const QRectF& m) const
{
    const auto main = m_mainBox.lock();
    // The slideshow keeps at least one real image while it has an indicator; never fewer than one dot.
    const double n = std::max<qsizetype>(main ? main->assignedAssetIdentifiers().size() : 0, 1);
    // Three images give 5 * 3 + 2 * 2 = 19 points; under a main box at x 100 that is 219 wide, the
    // strip starts at 100 + (219 - 19) / 2 = 200.
    const double width = kDotSize * n + kDotGap * (n - 1);
    return QRectF(m.x() + (m.width() - width) * 0.5, m.y() + m.height() + kDistanceBelow, width, kHeight);
}

void VTLContentIndicatorBox::refreshFrame()
{
    // Once the slideshow is gone the indicator keeps its last frame.
    if (const auto main = m_mainBox.lock())
        setFrame(relativePositionForPassiveBoxFromMainBoxRect(main->frame()));
}

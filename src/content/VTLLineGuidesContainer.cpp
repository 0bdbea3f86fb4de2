/*
 * Defines the keys of guide-line dictionaries and builds such a dictionary from its four values.
 */
#include "content/VTLLineGuidesContainer.h"

const QString kVTLGuideLinesContainerGuideLinesKey = QStringLiteral("guideLines");
const QString kVTLGuideLinesContainerLineDictIdentifierKey = QStringLiteral("identifier");
const QString kVTLGuideLinesContainerLineDictPositionKey = QStringLiteral("position");
const QString kVTLGuideLinesContainerLineDictOrientationKey = QStringLiteral("orientation");
const QString kVTLGuideLinesContainerLineDictColorKey = QStringLiteral("color");

QVariantMap VTLGuideLinesContainerMakeLineDictionary(const QString& identifier, quint64 orientation, const QColor& color,
                                                     double position)
{
    // Nothing is checked here: an orientation other than 0 or 1, or an identifier already in use,
    // goes in as given. The explicit quint64 fixes the number type the variant holds.
    return {{kVTLGuideLinesContainerLineDictIdentifierKey, identifier},
            {kVTLGuideLinesContainerLineDictOrientationKey, QVariant::fromValue<quint64>(orientation)},
            {kVTLGuideLinesContainerLineDictColorKey, color},
            {kVTLGuideLinesContainerLineDictPositionKey, position}};
}

// The value transformers the inspector's element views bind through, and the angle formatter of
// angle fields. Stateless; VTLInspectorRegisterValueTransformers() registers them once at
// start-up: the six classes under their class names and the four named transformers under their
// names. Every transformer makes numbers.
#pragma once

#include "foundation/VTLValueTransformer.h"

#include <QString>
#include <QVariant>

// The number 1 for stroke type 0 ("none"), else 0. Forward only.
class VTLShapeStrokeIsNoneTransformer : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    QVariant transformedValue(const QVariant& value) const override;
};

// YES unless the background type is 2 (the two-colour gradient). Forward only.
class VTLBackgroundTypeIsNotGradient : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    QVariant transformedValue(const QVariant& value) const override;
};

// The number 1 unless the shape's fill type is 1 (the plain colour), else 0. Forward only.
class VTLShapeFillIsNotColorTransformer : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    QVariant transformedValue(const QVariant& value) const override;
};

// YES unless the background type is 1 (the plain colour). Forward only.
class VTLBackgroundTypeIsNotColor : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    QVariant transformedValue(const QVariant& value) const override;
};

// floor() of a number as a double; the integer 0 for anything else. Both ways.
class VTLNumberFloorTransformer : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override { return transformedValue(value); }
};

// Forward: the value unchanged. Reverse: nil for nil, else the value's number (a string's leading
// number) normalised to degrees in [0, 360); a value that is not a finite number gives 0.
class VTLAngleValueTransformer : public VTLValueTransformer
{
public:
    QString transformedValueClass() const override { return QStringLiteral("NSNumber"); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override { return value; }
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

extern const QString kVTLLineStyleHidesLineSpacingTransformerName;  // "VTLLineStyleHidesLineSpacingTransformerName"
extern const QString kVTLLineStyleHidesLineSizingTransformerName;   // "VTLLineStyleHidesLineSizingTransformerName"
extern const QString kVTLSingleValueMarkerTransformerName;          // "VTLSingleValueMarkerTransformer"
extern const QString kVTLAngleDisplayValueTransformerName;          // "VTLAngleDisplayValueTransformer"

void VTLInspectorRegisterValueTransformers();

// The formatter of angle fields: format "#º", padding "*"; parsing always succeeds with the
// reverse value of VTLAngleValueTransformer; formatting writes the whole number of degrees,
// locale-independent, followed by "º".
class VTLAngleNumberFormatter
{
public:
    QString format() const { return QStringLiteral("#\u00BA"); }
    QString paddingCharacter() const { return QStringLiteral("*"); }
    bool getObjectValue(QVariant* value, const QString& string, QString* error) const;
    QString stringForObjectValue(const QVariant& value) const;
};

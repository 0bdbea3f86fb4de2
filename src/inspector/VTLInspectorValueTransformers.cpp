/*
 * Turns the numbers and typed text that pass through inspector bindings into flags, floored
 * numbers and normalised degrees. The type tests read their input with transformerUnsigned(), so
 * an unreadable type counts as type 0. The angle code takes the leading number first and
 * normalises it second, so text of any form ends as a finite angle. The formatter parses through
 * VTLAngleValueTransformer, which keeps typed angles and bound angles under one rule. The
 * registration function has to run before a binding looks up one of the names.
 */
#include "inspector/VTLInspectorValueTransformers.h"

#include "foundation/VTLGeometry.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "platform/VTLKeyValue.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <optional>

const QString kVTLLineStyleHidesLineSpacingTransformerName = QStringLiteral("VTLLineStyleHidesLineSpacingTransformerName");
const QString kVTLLineStyleHidesLineSizingTransformerName = QStringLiteral("VTLLineStyleHidesLineSizingTransformerName");
const QString kVTLSingleValueMarkerTransformerName = QStringLiteral("VTLSingleValueMarkerTransformer");
const QString kVTLAngleDisplayValueTransformerName = QStringLiteral("VTLAngleDisplayValueTransformer");

namespace {

// The input read as an unsigned integer; a missing input (or one that is no number) reads as 0.
quint64 transformerUnsigned(const QVariant& value)
{
    // Conversion fails for an invalid variant or for text such as "abc"; the callers then take the
    // same branch as for a real 0.
    bool ok = false;
    const quint64 n = value.toULongLong(&ok);
    return ok ? n : 0;
}

// The leading number of a value: a number as it is, a string's leading number; nullopt for none.
std::optional<double> transformerLeadingNumber(const QVariant& value)
{
    // Bool is tested beside the number check, so true reads as 1 and false as 0 instead of
    // counting as no number.
    if (VTLKeyValueIsNumber(value) || value.userType() == QMetaType::Bool)
        return value.toDouble();
    if (value.userType() != QMetaType::QString)
        return std::nullopt;
    // Leading blanks, a sign, a bare fraction such as ".5" and an exponent are accepted, and
    // whatever follows is ignored: "45º" gives 45 and "12,5" gives 12. An exponent needs digits,
    // so "3e" gives 3. Compiled once, as the pattern never changes.
    static const QRegularExpression leading(QStringLiteral("^\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)"));
    const QRegularExpressionMatch match = leading.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern knows only "." as decimal point, so the C locale must read the capture; the
    // user's locale could take "12.5" differently.
    const double d = QLocale::c().toDouble(match.captured(1), &ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// Degrees in [0, 360); a value that is not finite (an overflowing "1e999") gives 0 rather than
// a nan that would reach the model.
double transformerNormalizedDegrees(double degrees)
{
    // The finite test comes before the normalising: 450 becomes 90 and -90 becomes 270, while
    // infinity never reaches the range arithmetic.
    return std::isfinite(degrees) ? VTLGeometryDegreesNormalize(degrees) : 0.0;
}

} // namespace

QVariant VTLShapeStrokeIsNoneTransformer::transformedValue(const QVariant& value) const
{
    // A missing stroke type reads as 0 and therefore gives 1, the same as an explicit "none".
    return qint64(transformerUnsigned(value) == 0 ? 1 : 0);
}

QVariant VTLBackgroundTypeIsNotGradient::transformedValue(const QVariant& value) const
{
    // A missing type reads as 0, which is not 2, so the answer is true.
    return transformerUnsigned(value) != 2;
}

QVariant VTLShapeFillIsNotColorTransformer::transformedValue(const QVariant& value) const
{
    return qint64(transformerUnsigned(value) != 1 ? 1 : 0);
}

QVariant VTLBackgroundTypeIsNotColor::transformedValue(const QVariant& value) const
{
    return transformerUnsigned(value) != 1;
}

QVariant VTLNumberFloorTransformer::transformedValue(const QVariant& value) const
{
    if (!VTLKeyValueIsNumber(value))
        return qint64(0);
    // Rounds towards minus infinity, not towards zero: 2.7 gives 2 and -1.5 gives -2.
    return std::floor(value.toDouble());
}

QVariant VTLAngleValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    // Nil has to be caught before the fallback below, which would turn "no value" into an angle of
    // 0.
    if (!value.isValid() || value.isNull())
        return {};
    // Text without a leading number takes the 0.0 fallback; "-90" goes through both helpers and
    // comes out as 270.
    return transformerNormalizedDegrees(transformerLeadingNumber(value).value_or(0.0));
}

void VTLInspectorRegisterValueTransformers()
{
    // The initialiser of a function-local static runs once, so later calls register nothing again.
    static const bool registered = [] {
        VTLValueTransformer::setValueTransformer(std::make_shared<VTLShapeStrokeIsNoneTransformer>(),
                                                 QStringLiteral("VTLShapeStrokeIsNoneTransformer"));
        VTLValueTransformer::setValueTransformer(std::make_shared<VTLBackgroundTypeIsNotGradient>(),
                                                 QStringLiteral("VTLBackgroundTypeIsNotGradient"));
        VTLValueTransformer::setValueTransformer(std::make_shared<VTLShapeFillIsNotColorTransformer>(),
                                                 QStringLiteral("VTLShapeFillIsNotColorTransformer"));
        VTLValueTransformer::setValueTransformer(std::make_shared<VTLBackgroundTypeIsNotColor>(),
                                                 QStringLiteral("VTLBackgroundTypeIsNotColor"));
        VTLValueTransformer::setValueTransformer(std::make_shared<VTLNumberFloorTransformer>(),
                                                 QStringLiteral("VTLNumberFloorTransformer"));
        VTLValueTransformer::setValueTransformer(std::make_shared<VTLAngleValueTransformer>(),
                                                 QStringLiteral("VTLAngleValueTransformer"));
        const QString number = QStringLiteral("NSNumber");
        VTLValueTransformer::registerValueTransformerWithName(kVTLLineStyleHidesLineSpacingTransformerName, number,
                                                              [](const QVariant& v) -> QVariant {
                                                                  // The answer is true for 0 and for 4 upwards, and
                                                                  // false for 1, 2 and 3. Missing input reads as 0 and
                                                                  // so hides the line spacing.
                                                                  const quint64 n = transformerUnsigned(v);
                                                                  return n == 0 || n > 3;
                                                              });
        VTLValueTransformer::registerValueTransformerWithName(kVTLLineStyleHidesLineSizingTransformerName, number,
                                                              [](const QVariant& v) -> QVariant {
                                                                  // Only 3 gives false. With the transformer above, 1
                                                                  // and 2 show the spacing alone, 3 shows spacing and
                                                                  // sizing, and 0 shows neither.
                                                                  return transformerUnsigned(v) != 3;
                                                              });
        VTLValueTransformer::registerValueTransformerWithName(kVTLSingleValueMarkerTransformerName, number,
                                                              [](const QVariant& v) -> QVariant {
                                                                  // True needs a present value that is not the
                                                                  // multiple-values marker, so nil and a mixed
                                                                  // selection both give false.
                                                                  return v.isValid() && !v.isNull() &&
                                                                         !VTLIsMultipleValuesMarker(v);
                                                              });
        // Works like VTLAngleValueTransformer except for nil: the reverse has no nil test, so nil
        // becomes 0 here instead of staying nil.
        VTLValueTransformer::registerValueTransformerWithName(
            kVTLAngleDisplayValueTransformerName, number, [](const QVariant& v) { return v; },
            [](const QVariant& v) -> QVariant {
                return transformerNormalizedDegrees(transformerLeadingNumber(v).value_or(0.0));
            });
        return true;
    }();
    (void)registered;
}

bool VTLAngleNumberFormatter::getObjectValue(QVariant* value, const QString& string, QString* error) const
{
    (void)error;
    // Parsing has no failing case: "abc" is stored as 0, and "370º" as 10 because the sign after
    // the digits is ignored.
    const QVariant parsed = VTLAngleValueTransformer().reverseTransformedValue(string);
    if (value)
        *value = parsed;
    return true;
}

QString VTLAngleNumberFormatter::stringForObjectValue(const QVariant& value) const
{
    // The finite test must precede llround(), whose result is unspecified for nan or infinity.
    if (!VTLKeyValueIsNumber(value) || !std::isfinite(value.toDouble()))
        return QString();
    // Halves round away from zero, so 12.5 is shown as "13º". The text parses back, since the
    // reader stops at the sign.
    return QLocale::c().toString(qint64(std::llround(value.toDouble()))) + QStringLiteral("\u00BA");
}

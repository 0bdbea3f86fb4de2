// Functions over format attribute dictionaries (key -> value): value equality and hashing as the
// runs compare them, combining and reducing dictionaries, trait masks and the readable text form.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <initializer_list>
#include <memory>

class VTLContentTextFormat;
using VTLContentTextFormatPtr = std::shared_ptr<VTLContentTextFormat>;

// Values are equal as the stored objects would be: strings by text, numbers (and booleans) by
// numeric value, colours by their 8-bit RGBA components (as stored), other values by QVariant equality. A string
// never equals a number ("1" is not 1). The hash agrees with this equality.
bool VTLContentTextFormatValuesEqual(const QVariant& a, const QVariant& b);
size_t VTLContentTextFormatValueHash(const QVariant& value);
// Hash of one attribute (key and value), alike for equal values as above.
size_t VTLContentTextFormatAttributeHash(const QString& key, const QVariant& value);
// Same keys, and equal values under VTLContentTextFormatValuesEqual.
bool VTLContentTextFormatAttributesEqual(const QVariantMap& a, const QVariantMap& b);
// A boolean number (or "yes") that is true.
bool VTLContentTextFormatValueIsTrue(const QVariant& value);

// The attributes of the runs in order, later runs winning; for an empty array an empty dictionary
// with `ok` false (there is nothing to apply).
QVariantMap VTLContentTextFormatAttributesByApplyingFormats(const QList<VTLContentTextFormatPtr>& formats, bool* ok = nullptr);
// The entries of the dictionaries in order, later ones winning; empty when the first is missing
// (the list ends at the first null entry, as the argument list of the original form did).
QVariantMap VTLContentTextFormatAttributesByApplyingFormatAttributeDicts(std::initializer_list<const QVariantMap*> dicts);
// `attributes` without the keys of `base`: all of them with `removeAll`, else only those whose
// base value is a string equal to the value in `attributes`.
QVariantMap VTLContentTextFormatAttributesReduceWithBaseAttributes(const QVariantMap& attributes, const QVariantMap& base,
                                                                   bool removeAll);

// Bold (2) for "bold"/"bolder", italic (1) for "italic"/"oblique".
uint32_t VTLContentTextFormatFontTraitsForAttributes(const QVariantMap& attributes);
// Which traits are given at all: italic (1) when "fFontStyle" is present, bold (2) for "fFontWeight".
uint32_t VTLContentTextFormatFontTraitMaskForAttributes(const QVariantMap& attributes);

// "%s{\n", one "%s\t%@ : %@,\n" line per key (colours as CSS), the last comma removed, "%s}";
// the indentation is `level` tabs.
QString VTLContentTextFormatStringForFormatAttributes(const QVariantMap& attributes, int level);

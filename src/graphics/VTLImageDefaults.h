// The user defaults the image pipeline reads: a small in-process store until the application's
// defaults exist. Values are read on every call, so a change takes effect at the next image.
#pragma once

#include <QString>
#include <QVariant>

// "imageProcessingMethod": 1 = Core Image back end, 0 = IPP with vImage fallback, other = none.
extern const QString kVTLImageProcessingMethodKey;
// "imageMaximumPixelCount": the most pixels a decoded image may have (default 250 megapixels).
extern const QString kVTLImageMaximumPixelCountKey;

// The default of `key` as a double; 0 for an empty key or a missing value.
double VTLImageDefaultsNumberForKey(const QString& key);
// Sets the default of `key`; an invalid value removes it (the registered value shows again).
void VTLImageDefaultsSetValueForKey(const QString& key, const QVariant& value);
// Registers values shown while a key has no value of its own.
void VTLImageDefaultsRegisterDefaults(const QVariantMap& defaults);

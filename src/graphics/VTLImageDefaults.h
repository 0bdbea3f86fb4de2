// The user defaults the image pipeline reads. A value set here (tests, tools) comes first, then the
// user's settings through the source the application installs, then the values registered here.
// Values are read on every call, so a change takes effect at the next image.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>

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
// The user's settings (any thread; an invalid answer: no value). An empty function removes it.
void VTLImageDefaultsSetUserValueSource(std::function<QVariant(const QString& key)> source);

// Conversions of decoded pixels to sRGB through an embedded ICC profile with LittleCMS, for the
// profiles Qt's colour spaces cannot describe (CMYK, grey, Lab-based and table-based RGB ones).
// Every decoder that finds such a profile calls these, so all formats treat profiles alike.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

// Whether Qt's colour spaces describe the profile faithfully, so that it may stay the image's
// colour space: RGB profiles with an XYZ connection space that Qt reads. Grey, CMYK and Lab-based
// profiles are converted with LittleCMS instead.
bool VTLImageICCProfileIsDescribedByQt(const QByteArray& profile);
// Rows of native ARGB32 words converted in place from an RGB or grey `profile` to sRGB with the
// image rendering intent (0-4); alpha is kept. False, leaving the pixels alone, for other or
// unreadable profiles.
bool VTLImageConvertARGBRowsToSRGB(uint8_t* pixels, int width, int height, int stride, const QByteArray& profile,
                                   int intent);
// Rows of CMYK ink amounts (0 = no ink) converted in place to opaque native ARGB32 words in sRGB:
// through `profile` when it is a usable CMYK profile, else by the plain ink formula.
void VTLImageConvertCMYKRowsToSRGB(uint8_t* pixels, int width, int height, int stride, const QByteArray& profile,
                                   int intent);
// The decoded image with its embedded profile applied: tagged with the profile's colour space and
// rendering intent when Qt describes it; else converted to sRGB with LittleCMS. Unchanged without a
// usable profile.
QImage VTLImageApplyEmbeddedProfile(const QImage& image, const QByteArray& profile);

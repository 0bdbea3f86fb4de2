// Embedded ICC profiles: finding the profile in an image file, joining a JPEG's APP2 pieces and
// mapping a profile header's rendering intent to the image rendering intents. LittleCMS reads the
// profile headers. Every malformed structure gives an empty result; nothing is reported.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The profile embedded in the file, or empty. JPEG files (recognised by their content) are read
// through their APP2 segments, PNG files through their compressed "iCCP" chunk; other files are
// scanned for the profile signature in their first 64 KB. `intent` (may be null) receives the mapped rendering intent.
QByteArray VTLImageICCProfileDataFromImageURL(const QUrl& url, int* intent = nullptr);

// The mapped rendering intent of the profile's header; 0 for empty or unreadable data.
int VTLImageICCRenderingIntentFromICCProfileData(const QByteArray& data);

// ICC header intent -> image rendering intent: 0 -> 3, 1 -> 2, 2 -> 4, 3 -> 1, other -> 0.
int VTLImageICCMapRenderingIntent(uint32_t iccIntent);

// Joins the payloads of APP2 segments (each the segment's data after its length bytes) that carry
// "ICC_PROFILE" pieces, in the order of their sequence numbers. Empty when a piece is missing,
// repeated or numbered inconsistently, or when nothing remains.
QByteArray VTLImageICCProfileFromAPP2Segments(const QList<QByteArray>& segments);

// The profile's description (the "ProfileName" property); empty when it has none.
QString VTLImageICCProfileDescription(const QByteArray& profile);
// Whether the profile describes CMYK colour.
bool VTLImageICCProfileIsCMYK(const QByteArray& profile);

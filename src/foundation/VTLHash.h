// Digests: MD5 and SHA-1 as lower-case hexadecimal text, MD5 of files and folders, the text a
// value contributes to content hashes, and the ROT13 letter rotation.
#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

// The text of a value in content hashes: a colour's CSS representation, any other value's
// description (VTLDescriptionOfValue).
QString VTLHashHashableStringForObject(const QVariant& value);
// The colour subsystem registers the CSS representation in the program's colour space at
// start-up; until then colours are written from their sRGB components.
void VTLHashSetColorCSSRepresentationProvider(std::function<QString(const QColor&)> provider);

// MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits; 32 zeros for an empty string.
QString VTLHashForString(const QString& string);
// Writes the 16-byte digest; nothing when an argument is missing or the length is 0.
void VTLHashMD5ForBytes(unsigned char* digest, const void* bytes, size_t length);
// The file read in chunks of 1,000,000 bytes; "ERROR GETTING FILE MD5" when it cannot be opened.
QString VTLHashMD5ForFileAtPath(const QString& path);
// Every file below the folder (recursively, symbolic links resolved, folders left out): its
// path relative to the folder -> its MD5.
QMap<QString, QString> VTLHashMD5ForDirectoryAtURL(const QUrl& folder);

// SHA-1 of the UTF-8 bytes as 40 lower-case hexadecimal digits; null for a null string.
QString VTLCryptoSHA1OfString(const QString& string);
// Rotates the ASCII letters of a NUL-terminated byte string by 13 in place.
void VTLCryptoStringROT13(char* bytes);

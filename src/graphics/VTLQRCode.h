// QR codes with libqrencode (error-correction level Q, 8-bit mode): the preview address is shown
// as one.
#pragma once

#include <QImage>
#include <QString>

// A QR code of the string's UTF-8 bytes with its white quiet zone of four modules on each side, in
// an S x S opaque RGB image, S = max(size, modules + 8): each module is S / (modules + 8) pixels
// square, the leftover pixels split with the smaller half on the left and top. Null when the
// string cannot be encoded.
QImage VTLQRCodeCreateImage(const QString& string, int size);
// The number of modules per side of the string's code; 0 when it cannot be encoded.
int VTLQRCodeModuleCount(const QString& string);

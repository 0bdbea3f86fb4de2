// Pictures made many at a time and kept (thumbnails decoded from a cache or received from a render
// helper): their pixels are mapped and populated in one call. Fresh memory taken a page fault at a
// time costs more than decoding a thumbnail, on a virtual machine above all.
#pragma once

#include <QImage>

// A picture of `width` x `height` pixels in `format` (32 bits a pixel or fewer), rows packed, its
// memory returned to the system when the last copy goes; null for an empty or too large size or
// when the memory cannot be had. Its pixels are zero.
QImage VTLImageWithPopulatedPixels(int width, int height, QImage::Format format);

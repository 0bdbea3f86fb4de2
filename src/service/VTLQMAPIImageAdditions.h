// How the service's images are shown: a user's avatar as a round picture with a white ring, a
// publisher's logo as a centred square. Both follow their source (drawing-handler images).
#pragma once

#include "graphics/VTLImageDrawable.h"

#include <QSizeF>

// The centred square of the shorter side, clipped to the circle inset by 2 points and ringed by a
// white line 2 points wide on the circle inset by 1 point.
VTLDrawableImage VTLQMAPIUserAvatarStyledAtSize(const VTLDrawableImage& image, const QSizeF& size);
// The centred square of the shorter side at `size`.
VTLDrawableImage VTLQMAPIPublisherLogoStyledImageAtSize(const VTLDrawableImage& image, const QSizeF& size);

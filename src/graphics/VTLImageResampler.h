// The pipeline's own resampler: separable Lanczos-3 over four-channel premultiplied pixels, the
// kernel widened by the reduction factor when shrinking (so shrinking averages, never skips).
// Samples outside the source repeat its edge pixels. Large jobs are split over threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Resamples `src` (sw x sh pixels of 4 channels, rows `srcStride` elements apart) into `dst`
// (dw x dh pixels, rows `dstStride` elements apart). Destination pixel (i, j) has its centre at
// source position (x0 + (i + 0.5) / scaleX, y0 + (j + 0.5) / scaleY); rows run in memory order.
// `alphaIndex` names the alpha channel; colour channels are kept at or below it (premultiplied).
// uint8_t and float pixels are supported.
template <typename T>
void VTLImageResampleLanczos(const T* src, int sw, int sh, size_t srcStride, double x0, double y0, double scaleX,
                             double scaleY, T* dst, int dw, int dh, size_t dstStride, int alphaIndex);

// Runs body(begin, end) over [0, count) split into pieces on several threads when `work` (a rough
// count of operations) makes that worth it; on the calling thread otherwise.
void VTLImageParallelFor(int count, double work, const std::function<void(int begin, int end)>& body);

/*
 * Resamples four-channel pixels with a separable Lanczos filter and holds the thread splitter the
 * resampler runs on. VTLImageResampleLanczos first builds one table of source indices and weights
 * per axis. It then filters the needed source rows horizontally into a float buffer and combines
 * those rows vertically into the destination. Both passes go through VTLImageParallelFor, which
 * returns after its threads have joined, so the vertical pass reads finished rows. The threads
 * share the tables and the float buffer without locks because a piece writes to its own rows
 * alone.
 */
#include "graphics/VTLImageResampler.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Half-width of the kernel in filter units; lanczos() is zero from this distance on, and makeAxis
// sizes its taps by it.
constexpr double kLobes = 3.0;

// sinc(x) * sinc(x / 3), written as one fraction: 1 at the centre, 0 at the other whole numbers,
// negative between 1 and 2.
double lanczos(double x)
{
    x = std::fabs(x);
    // The fraction below would be 0 / 0 at the centre; its limit there is 1.
    if (x < 1e-9)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = M_PI * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// Taps of one axis: for each destination index, the first source index into `indices` and the
// normalised weights.
struct Axis
{
    int taps = 0;
    std::vector<int> indices;   // count x taps, clamped to the source
    std::vector<float> weights;  // count x taps
};

// Shrinking widens the kernel by 1 / scale, enlarging leaves it at three source pixels a side. At
// scale 0.5 filterScale is 2, support 6 and taps 13; at scale 2 they are 1, 3 and 7.
Axis makeAxis(int count, int sourceLength, double origin, double scale)
{
    Axis axis;
    const double filterScale = std::max(1.0, 1.0 / scale);
    const double support = kLobes * filterScale;
    axis.taps = int(std::ceil(support * 2)) + 1;
    axis.indices.resize(size_t(count) * size_t(axis.taps));
    axis.weights.resize(size_t(count) * size_t(axis.taps));
    for (int i = 0; i < count; ++i) {
        const double centre = origin + (i + 0.5) / scale;
        // The first source pixel whose centre (j + 0.5) lies inside the support. With centre 10
        // and support 3 this is floor(6.5) + 1 = 7, whose centre 7.5 is 2.5 away.
        const int first = int(std::floor(centre - support - 0.5)) + 1;
        double sum = 0;
        for (int t = 0; t < axis.taps; ++t) {
            const int j = first + t;
            const double w = lanczos((j + 0.5 - centre) / filterScale);
            // The index is clamped but the weight comes from the unclamped j, which is what makes
            // edge pixels repeat outside the source.
            axis.indices[size_t(i) * size_t(axis.taps) + size_t(t)] = std::clamp(j, 0, sourceLength - 1);
            axis.weights[size_t(i) * size_t(axis.taps) + size_t(t)] = float(w);
            sum += w;
        }
        // Sampled weights do not add up to exactly 1; dividing by their sum keeps a flat area at
        // its own value.
        if (sum != 0)
            for (int t = 0; t < axis.taps; ++t)
                axis.weights[size_t(i) * size_t(axis.taps) + size_t(t)] /= float(sum);
    }
    return axis;
}

template <typename T>
T store(float v, float limit);

// Adding 0.5 after the clamp rounds to nearest and cannot pass 255, since 255.5 truncates to 255.
template <>
uint8_t store<uint8_t>(float v, float limit)
{
    return uint8_t(std::clamp(v, 0.0f, limit) + 0.5f);
}

template <>
float store<float>(float v, float limit)
{
    return std::clamp(v, 0.0f, limit);
}

// Full scale of a channel: bytes run to 255, float pixels to 1.
template <typename T>
constexpr float maximumValue()
{
    return std::is_same_v<T, uint8_t> ? 255.0f : 1.0f;
}

} // namespace

// The pieces may run at the same time, so body must not write anything two ranges share. With
// count 10 and 4 threads the chunk is 3 and the ranges are 0-3, 3-6, 6-9 and 9-10.
void VTLImageParallelFor(int count, double work, const std::function<void(int, int)>& body)
{
    if (count <= 0)
        return;
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = work < 2e6 ? 1 : std::min({hardware, count, 16});
    if (threads <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> pool;
    const int chunk = (count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int begin = t * chunk, end = std::min(count, begin + chunk);
        // Rounding the chunk up can leave late pieces empty: count 5 on 4 threads gives chunk 2,
        // and the fourth would begin at 6.
        if (begin < end)
            pool.emplace_back(body, begin, end);
    }
    // The calling thread takes the first piece itself, then waits for the others, so references
    // captured by body stay valid.
    body(0, std::min(count, chunk));
    for (std::thread& th : pool)
        th.join();
}

template <typename T>
void VTLImageResampleLanczos(const T* src, int sw, int sh, size_t srcStride, double x0, double y0, double scaleX,
                             double scaleY, T* dst, int dw, int dh, size_t dstStride, int alphaIndex)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || scaleX <= 0 || scaleY <= 0)
        return;
    const Axis ax = makeAxis(dw, sw, x0, scaleX);
    const Axis ay = makeAxis(dh, sh, y0, scaleY);
    // Only the source rows some destination row reads are filtered horizontally.
    const auto [lo, hi] = std::minmax_element(ay.indices.begin(), ay.indices.end());
    // The row buffer starts at rowFirst, hence the subtraction of rowFirst when the vertical pass
    // looks a row up.
    const int rowFirst = *lo, rowCount = *hi - *lo + 1;
    std::vector<float> rows(size_t(rowCount) * size_t(dw) * 4);

    VTLImageParallelFor(rowCount, double(rowCount) * dw * ax.taps, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const T* line = src + size_t(rowFirst + r) * srcStride;
            float* out = rows.data() + size_t(r) * size_t(dw) * 4;
            for (int i = 0; i < dw; ++i) {
                const int* idx = ax.indices.data() + size_t(i) * size_t(ax.taps);
                const float* w = ax.weights.data() + size_t(i) * size_t(ax.taps);
                float acc[4] = {0, 0, 0, 0};
                for (int t = 0; t < ax.taps; ++t) {
                    const T* p = line + size_t(idx[t]) * 4;
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w[t] * float(p[c]);
                }
                for (int c = 0; c < 4; ++c)
                    out[size_t(i) * 4 + size_t(c)] = acc[c];
            }
        }
    });

    const float maxValue = maximumValue<T>();
    VTLImageParallelFor(dh, double(dh) * dw * ay.taps, [&](int begin, int end) {
        // The accumulator is local to the piece, so threads do not share it.
        std::vector<float> acc(size_t(dw) * 4);
        for (int j = begin; j < end; ++j) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const int* idx = ay.indices.data() + size_t(j) * size_t(ay.taps);
            const float* w = ay.weights.data() + size_t(j) * size_t(ay.taps);
            for (int t = 0; t < ay.taps; ++t) {
                const float* row = rows.data() + size_t(idx[t] - rowFirst) * size_t(dw) * 4;
                const float wt = w[t];
                for (size_t k = 0; k < acc.size(); ++k)
                    acc[k] += wt * row[k];
            }
            T* out = dst + size_t(j) * dstStride;
            for (int i = 0; i < dw; ++i) {
                const float* a = acc.data() + size_t(i) * 4;
                // The kernel's negative parts can push values past the range or a colour above its
                // alpha. Alpha is limited first and then caps the colours: with alpha 128.4 a
                // colour of 130 is stored as 128.
                const float alpha = std::clamp(a[alphaIndex], 0.0f, maxValue);
                for (int c = 0; c < 4; ++c)
                    out[size_t(i) * 4 + size_t(c)] = store<T>(a[c], c == alphaIndex ? maxValue : alpha);
            }
        }
    });
}

// The template body is in this source file, so the pixel types other files can link against are
// the ones instantiated here.
template void VTLImageResampleLanczos<uint8_t>(const uint8_t*, int, int, size_t, double, double, double, double,
                                               uint8_t*, int, int, size_t, int);
template void VTLImageResampleLanczos<float>(const float*, int, int, size_t, double, double, double, double, float*,
                                             int, int, size_t, int);

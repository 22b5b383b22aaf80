#include "tent_scaler.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ostrels::ddshow {
namespace {

constexpr int kRowOne = 65536, kColumnOne = 16384;
// The column kernels take windows of 4 samples, or of 8 and its multiples.
int ColumnTapCount(int used) { return used <= 4 ? 4 : (used + 7) / 8 * 8; }
int RowTapCount(int used) { return used; }
// A shrink of over 32 times in height goes to libswscale's own scaler.
constexpr int kMostRowTaps = 64;

// Output sample i sits at source position (i + 0.5) * scale - 0.5; the tent
// reaches `radius` source samples either side of it (one when enlarging).
// Samples past an edge count as the edge's, and every window lies inside the
// source.
template <typename T>
TentTaps MakeTaps(int sourceSize, int outputSize, int one, int (*tapCount)(int used))
{
    TentTaps t;
    const double scale = double(sourceSize) / outputSize, radius = std::max(1.0, scale);
    auto lowest = [&](double centre) { return int(std::floor(centre - radius)) + 1; };
    int widest = 1;
    for (int i = 0; i < outputSize; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int j = lowest(centre);
        while (j < centre + radius) ++j;
        widest = std::max(widest, j - lowest(centre));
    }
    const int used = std::min(widest, sourceSize);
    t.taps = tapCount(used);
    t.first.resize(size_t(outputSize));
    t.weights.assign(size_t(outputSize) * t.taps, 0);
    std::vector<double> w(static_cast<size_t>(used));
    for (int i = 0; i < outputSize; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int low = lowest(centre), first = std::clamp(low, 0, sourceSize - used);
        std::fill(w.begin(), w.end(), 0.0);
        double total = 0;
        for (int j = low; j < centre + radius; ++j) {
            const double weight = std::max(0.0, 1.0 - std::fabs(j - centre) / radius);
            w[size_t(std::clamp(j, 0, sourceSize - 1) - first)] += weight;
            total += weight;
        }
        T* const q = reinterpret_cast<T*>(&t.weights[size_t(i) * t.taps]);
        int sum = 0, largest = 0;
        for (int k = 0; k < used; ++k) {
            q[k] = T(std::min(long(one - 1), std::lround(w[size_t(k)] / total * one)));
            sum += q[k];
            if (q[k] > q[largest]) largest = k;
        }
        // The rounding's remainder to the largest tap, so that a flat picture stays flat.
        q[largest] = T(std::min(one - 1, q[largest] + one - sum));
        t.first[size_t(i)] = first;
    }
    return t;
}

} // namespace

TentTaps RowTaps(int sourceSize, int outputSize)
{
    return MakeTaps<uint16_t>(sourceSize, outputSize, kRowOne, RowTapCount);
}
TentTaps ColumnTaps(int sourceSize, int outputSize)
{
    return MakeTaps<int16_t>(sourceSize, outputSize, kColumnOne, ColumnTapCount);
}

void tent_rows_c(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int /*ahead*/, int width,
                 int16_t* out)
{
    for (int x = 0; x < width; ++x) {
        uint32_t sum = 0;
        for (int k = 0; k < taps; ++k) sum += (uint32_t(top[k * stride + x]) * 256 * weights[k]) >> 16;
        out[x] = int16_t(sum >> 1);
    }
}

void tent_columns_c(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count, uint8_t* out)
{
    for (int i = 0; i < count; ++i, weights += taps) {
        int32_t sum = 1 << 20;
        for (int k = 0; k < taps; ++k) sum += int32_t(row[first[i] + k]) * weights[k];
        out[i] = uint8_t(std::clamp(sum >> 21, 0, 255));
    }
}

std::vector<TentKernels> AvailableTentKernels()
{
    std::vector<TentKernels> list{{"c", tent_rows_c, tent_columns_c}};
#ifdef OSTRELS_DDSHOW_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) list.push_back({"avx2", tent_rows_avx2, tent_columns_avx2});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        list.push_back({"avx512", tent_rows_avx512, tent_columns_avx512});
#endif
    return list;
}

bool TentScaler::prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    const int size[4] = {srcWidth, srcHeight, dstWidth, dstHeight};
    if (std::equal(size, size + 4, size_)) return true;
    std::fill(size_, size_ + 4, 0);
    // libswscale's packed output takes a chroma sample for two pixels, or for
    // one in a window of an odd width.
    const int chromaWidth = (srcWidth + 1) / 2, chromaHeight = (srcHeight + 1) / 2,
              outChroma = dstWidth % 2 ? dstWidth : dstWidth / 2;
    try {
        luma_ = {RowTaps(srcHeight, dstHeight), ColumnTaps(srcWidth, dstWidth)};
        chroma_ = {RowTaps(chromaHeight, dstHeight), ColumnTaps(chromaWidth, outChroma)};
        if (luma_.rows.taps > kMostRowTaps || chroma_.rows.taps > kMostRowTaps) return false;
        // The columns' last windows read up to a window's width past the
        // row; what they read there is weighed by nothing.
        rowSums_.assign(size_t(srcWidth) + luma_.columns.taps + chroma_.columns.taps, 0);
        out_.resize(size_t(dstWidth) * dstHeight + size_t(outChroma) * dstHeight * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pointers_[0] = out_.data();
    pointers_[1] = pointers_[0] + size_t(dstWidth) * dstHeight;
    pointers_[2] = pointers_[1] + size_t(outChroma) * dstHeight;
    strides_[0] = dstWidth;
    strides_[1] = strides_[2] = outChroma;
    std::copy(size, size + 4, size_);
    return true;
}

void TentScaler::scalePlane(const uint8_t* source, int sourceStride, const PlaneFilter& filter, int sourceWidth,
                            int outputWidth, int outputHeight, uint8_t* out, int outStride)
{
    const TentTaps& rows = filter.rows;
    for (int y = 0; y < outputHeight; ++y) {
        const int first = rows.first[size_t(y)];
        // Rows past the window that the next output row takes (none past the last).
        const int ahead = y + 1 < outputHeight ? rows.first[size_t(y) + 1] - first : 0;
        kernels_.rows(source + ptrdiff_t(first) * sourceStride, sourceStride,
                      reinterpret_cast<const uint16_t*>(&rows.weights[size_t(y) * rows.taps]), rows.taps, ahead,
                      sourceWidth, rowSums_.data());
        kernels_.columns(rowSums_.data(), filter.columns.first.data(), filter.columns.weights.data(),
                         filter.columns.taps, outputWidth, out + ptrdiff_t(y) * outStride);
    }
}

bool TentScaler::scale(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight, int dstWidth,
                       int dstHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
    if (!prepare(srcWidth, srcHeight, dstWidth, dstHeight)) return false;
    scalePlane(planes[0], strides[0], luma_, srcWidth, dstWidth, dstHeight, pointers_[0], strides_[0]);
    for (int p = 1; p < 3; ++p)
        scalePlane(planes[p], strides[p], chroma_, (srcWidth + 1) / 2, strides_[p], dstHeight, pointers_[p],
                   strides_[p]);
    return true;
}

} // namespace ostrels::ddshow

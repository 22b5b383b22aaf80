// The scaling half of the display's scaled conversion: a planar 4:2:0
// picture brought to the window's size as 4:2:2 planes (luma at the window's
// size, each chroma plane half as wide and as tall), or 4:4:4 ones for a
// window of an odd width: the chroma sampling that libswscale's scaled
// packed output uses, for its unscaled converter to finish.
//
// The filter is libswscale's bilinear one: a tent as wide as the shrink
// (two taps when enlarging), so that a picture shrunk several times keeps
// its averaging and shows no aliasing. It runs rows first (every source
// column, the taps of one output row) and then columns, in 16-bit lanes;
// libswscale's own general scaler runs columns first in wider sums and,
// with its conversion, costs about twice as much for a 2048 x 2048 camera
// in the default video area.
#ifndef OSTRELS_DDSHOW_TENT_SCALER_H
#define OSTRELS_DDSHOW_TENT_SCALER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrels::ddshow {

// One direction of the filter: for each output sample the first of `taps`
// consecutive source samples, always inside the source and never before the
// previous output's (the AVX-512 column pass takes a group's reach from its
// ends), and their weights.
struct TentTaps {
    int taps = 0;                 // weights per output sample (columns: 4, or a multiple of 8)
    std::vector<int32_t> first;   // per output sample
    std::vector<int16_t> weights; // rows': uint16_t in the same bits
};

// Rows' weights sum to 65536 (each at most 65535), columns' to 16384.
TentTaps RowTaps(int sourceSize, int outputSize);
TentTaps ColumnTaps(int sourceSize, int outputSize);

// The two passes, in the same integer arithmetic in every variant:
// rows: out[x] = (sum over k of (top[k * stride + x] * 256 * weights[k]) >> 16) >> 1,
//       for x < width (one output row, in 1/128ths);
// columns: out[i] = (sum over k of row[first[i] + k] * weights[i * taps + k] + (1 << 20)) >> 21,
//       clamped to 0..255, for i < count; row holds `taps` readable samples past the last first.
using TentRowPass = void (*)(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int ahead,
                             int width, int16_t* out);
using TentColumnPass = void (*)(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count,
                                uint8_t* out);

struct TentKernels {
    const char* name;
    TentRowPass rows;
    TentColumnPass columns;
};

// The plain C pair first, then each this processor runs.
std::vector<TentKernels> AvailableTentKernels();

class TentScaler {
public:
    // Scales the three planes of a srcWidth x srcHeight 4:2:0 picture;
    // false on sizes below 1, a shrink of over 32 times in height, or
    // memory that cannot be had.
    bool scale(const uint8_t* const planes[3], const int strides[3], int srcWidth, int srcHeight, int dstWidth,
               int dstHeight);
    const uint8_t* const* planes() const { return pointers_; }
    bool fullChroma() const { return size_[2] % 2 == 1; } // 4:4:4 rather than 4:2:2
    const int* strides() const { return strides_; }

    // Another kernel pair than the fastest (for tests).
    void useKernels(const TentKernels& kernels) { kernels_ = kernels; }

private:
    struct PlaneFilter {
        TentTaps rows, columns;
    };
    bool prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    void scalePlane(const uint8_t* source, int sourceStride, const PlaneFilter& filter, int sourceWidth,
                    int outputWidth, int outputHeight, uint8_t* out, int outStride);

    TentKernels kernels_ = AvailableTentKernels().back();
    int size_[4] = {};
    PlaneFilter luma_, chroma_;
    std::vector<int16_t> rowSums_;
    std::vector<uint8_t> out_;
    uint8_t* pointers_[3] = {}; // into out_
    int strides_[3] = {};
};

// The variants, each in its own file built with its own instruction set.
void tent_rows_c(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int ahead, int width,
                 int16_t* out);
void tent_columns_c(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count,
                    uint8_t* out);
#ifdef OSTRELS_DDSHOW_X86_KERNELS
void tent_rows_avx2(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int ahead, int width,
                    int16_t* out);
void tent_columns_avx2(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count,
                       uint8_t* out);
void tent_rows_avx512(const uint8_t* top, ptrdiff_t stride, const uint16_t* weights, int taps, int ahead, int width,
                      int16_t* out);
void tent_columns_avx512(const int16_t* row, const int32_t* first, const int16_t* weights, int taps, int count,
                         uint8_t* out);
#endif

} // namespace ostrels::ddshow

#endif

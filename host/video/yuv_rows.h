#pragma once
// The arithmetic of ffmpeg's scaler (libswscale 6, of ffmpeg 5.1, as Debian 12 has it; the
// tests hold it to the scaler installed) converting BGRA to YUV 4:2:0 at the same size with
// its bicubic filter, as it runs on x86-64, written out so that a frame can be converted in
// one pass, vectorised, with the very same bytes:
//
// - Y: each pixel's (RY R + GY G + BY B + 0x84100) >> 15, BT.601 limited range, the scaler's
//   rounded coefficients (its luma passes are exact integer steps that fold into this one).
// - chroma, across: each pair of pixels' sums s, u = (RU sR + GU sG + BU sB + 2^23 + 2^9) >> 10
//   (and v alike); u is 14 bits, the scaler keeps it doubled.
// - chroma, down: a bicubic filter of `taps` rows from each output row's `first`, its integer
//   coefficients as the scaler normalises them (sum 4096). Every row but the last goes through
//   the scaler's MMX-style filter: a start of (64 + 8 (taps - 1)) >> 4, then each tap's high
//   half of coefficient x 2u added in 16 bits, >> 3, saturated to a byte. The last row goes
//   through its plain C filter: (2^18 + sum of coefficient x 2u) >> 19, clamped. With one tap
//   (a frame two rows high), the single row is (2u + 64) >> 7.
//
// The doubling of u is carried by the coefficients instead (c x 2u = 2c x u exactly), so that
// the rows hold u itself.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spring::host::yuv {

/// The downward chroma filter of a frame `height` rows high (even): for chroma row r, rows
/// first[r] to first[r] + taps - 1 of the across-chroma with coefficients[r * taps + j].
struct ChromaFilter {
    int taps = 0;
    std::vector<int> first;
    std::vector<std::int16_t> coefficients;
};
ChromaFilter chromaFilter(int height);

/// The scaler's BT.601 coefficients for BGRA input (15 bits).
struct Coefficients {
    int ry, gy, by, ru, gu, bu, rv, gv, bv;
};
Coefficients coefficients();

/// The AVX2 layout: a block of 32 pixels gives 32 bytes of Y and 16 u and 16 v, kept in the
/// chroma rows as 32 16-bit values in the order the vertical pass undoes on its way out.
constexpr int blockPixels = 32;
constexpr int blockChroma = 32;  ///< 16-bit values a block in a chroma row

/// Whether this processor runs the AVX2 path.
bool haveAvx2();

/// One row's Y (`width` bytes) and its block-laid chroma (`blocks` x blockChroma values),
/// width a multiple of blockPixels.
void rowAvx2(const std::uint8_t* bgra, int blocks, std::uint8_t* y, std::int16_t* chroma);
/// One chroma row (`blocks` of 16 u and 16 v bytes) through the MMX-style filter from the
/// block-laid rows `rows[0 .. taps - 1]` with doubled coefficients `twice`.
void chromaRowAvx2(const std::int16_t* const* rows, const std::int16_t* twice, int taps, int blocks, std::uint8_t* u,
                   std::uint8_t* v);

/// Where chroma value k (0 to 15) of a block's u lies among its blockChroma values; v's is
/// two further on.
constexpr int blockIndexOfU(int k) {
    const int half = k / 8, s = k % 8;
    return half * 16 + ((s / 2) % 2) * 8 + (s / 4) * 4 + s % 2;
}

}  // namespace spring::host::yuv

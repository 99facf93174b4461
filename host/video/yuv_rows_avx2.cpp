// The AVX2 rows of yuv_rows.h. Only plain functions live here, nothing inline from a header
// that a baseline file could share: all of it is built for AVX2, and runs only where
// haveAvx2() says so.
#include "host/video/yuv_rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace spring::host::yuv {

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

/// Each pixel's Y of 8 pixels (one register of BGRA), as 32-bit values in pixel order.
__attribute__((always_inline)) inline __m256i luma8(__m256i bgra, __m256i blueRed, __m256i green, __m256i round) {
    // B and R of each pixel as 16-bit pairs, G and A likewise: one multiply-add each.
    const __m256i br = _mm256_and_si256(bgra, _mm256_set1_epi16(0x00ff));
    const __m256i ga = _mm256_srli_epi16(bgra, 8);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, blueRed), _mm256_madd_epi16(ga, green));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, round), 15);
}

/// u and v of the 4 pixel pairs of 8 pixels: per 128-bit half, u of its two pairs, then v.
__attribute__((always_inline)) inline __m256i chroma8(__m256i bgra, __m256i pairs, __m256i cu, __m256i cv,
                                                      __m256i round) {
    // Each pair's channel sums as 16 bits (B, G, R, A), then their dot products.
    const __m256i sums = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bgra, pairs), _mm256_set1_epi8(1));
    const __m256i uv = _mm256_hadd_epi32(_mm256_madd_epi16(sums, cu), _mm256_madd_epi16(sums, cv));
    return _mm256_srai_epi32(_mm256_add_epi32(uv, round), 10);
}

}  // namespace

void rowAvx2(const std::uint8_t* bgra, int blocks, std::uint8_t* y, std::int16_t* chroma) {
    const Coefficients k = coefficients();
    const __m256i blueRed = _mm256_set1_epi32((k.ry << 16) | (k.by & 0xffff));
    const __m256i green = _mm256_set1_epi32(k.gy);
    const __m256i lumaRound = _mm256_set1_epi32(0x84100);
    const __m256i cu = _mm256_setr_epi16(static_cast<short>(k.bu), static_cast<short>(k.gu), static_cast<short>(k.ru), 0,
                                         static_cast<short>(k.bu), static_cast<short>(k.gu), static_cast<short>(k.ru), 0,
                                         static_cast<short>(k.bu), static_cast<short>(k.gu), static_cast<short>(k.ru), 0,
                                         static_cast<short>(k.bu), static_cast<short>(k.gu), static_cast<short>(k.ru), 0);
    const __m256i cv = _mm256_setr_epi16(static_cast<short>(k.bv), static_cast<short>(k.gv), static_cast<short>(k.rv), 0,
                                         static_cast<short>(k.bv), static_cast<short>(k.gv), static_cast<short>(k.rv), 0,
                                         static_cast<short>(k.bv), static_cast<short>(k.gv), static_cast<short>(k.rv), 0,
                                         static_cast<short>(k.bv), static_cast<short>(k.gv), static_cast<short>(k.rv), 0);
    const __m256i chromaRound = _mm256_set1_epi32((1 << 23) + (1 << 9));
    // Within each 128-bit half: B0 B1 G0 G1 R0 R1 A0 A1 of the first pair, then of the second.
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int n = 0; n < blocks; ++n, bgra += 4 * blockPixels, y += blockPixels, chroma += blockChroma) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 96));
        // Packing interleaves the halves; the last step puts the 4-pixel groups back in order.
        const __m256i yab = _mm256_packs_epi32(luma8(a, blueRed, green, lumaRound), luma8(b, blueRed, green, lumaRound));
        const __m256i ycd = _mm256_packs_epi32(luma8(c, blueRed, green, lumaRound), luma8(d, blueRed, green, lumaRound));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(yab, ycd), inOrder));
        // Left in the order packing gives: chromaRowAvx2 sorts them out once per output row.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma),
                            _mm256_packs_epi32(chroma8(a, pairs, cu, cv, chromaRound), chroma8(b, pairs, cu, cv, chromaRound)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma + 16),
                            _mm256_packs_epi32(chroma8(c, pairs, cu, cv, chromaRound), chroma8(d, pairs, cu, cv, chromaRound)));
    }
}

void chromaRowAvx2(const std::int16_t* const* rows, const std::int16_t* twice, int taps, int blocks, std::uint8_t* u,
                   std::uint8_t* v) {
    const __m256i start = _mm256_set1_epi16(static_cast<short>((64 + 8 * (taps - 1)) >> 4));
    // Per 128-bit half, u's bytes then v's (each pair of values stays together).
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    for (int n = 0; n < blocks; ++n, u += 16, v += 16) {
        __m256i low = start, high = start;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(n) * blockChroma;
        for (int j = 0; j < taps; ++j) {
            const __m256i c = _mm256_set1_epi16(twice[j]);
            low = _mm256_add_epi16(low, _mm256_mulhi_epi16(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + at))));
            high = _mm256_add_epi16(high,
                                    _mm256_mulhi_epi16(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + at + 16))));
        }
        const __m256i bytes = _mm256_shuffle_epi8(
            _mm256_packus_epi16(_mm256_srai_epi16(low, 3), _mm256_srai_epi16(high, 3)), split);
        // The halves hold u's pairs 0, 2, 4, 6 and 1, 3, 5, 7: interleaving them puts them in order.
        const __m128i first = _mm256_castsi256_si128(bytes), second = _mm256_extracti128_si256(bytes, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpacklo_epi16(first, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi16(first, second));
    }
}

#pragma GCC pop_options

}  // namespace spring::host::yuv

#endif

#include "model/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace spring {

namespace {

std::uint32_t tables(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

#if defined(__x86_64__)

// The folding of "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ" (Gopal et
// al., Intel, 2009) for the bit-reflected polynomial 0x04C11DB7: four 128-bit lanes folded
// 64 bytes at a time, then into one, then 16 bytes at a time, then down to 64 and 32 bits
// (Barrett). Its constants are x^k mod P, bit-reflected, for each folding distance.
#define SPRING_CARRYLESS __attribute__((target("pclmul,sse4.1")))

SPRING_CARRYLESS inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

/// Lane x moved on by the distance whose constants k holds, then xor'd with the next lane.
SPRING_CARRYLESS inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

SPRING_CARRYLESS std::uint32_t folded(std::uint32_t crc, const unsigned char* data, std::size_t blocks16) {
    const __m128i by64 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i by16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16), x3 = load(data + 32), x4 = load(data + 48);
    data += 64;
    blocks16 -= 4;
    for (; blocks16 >= 4; blocks16 -= 4, data += 64) {
        x1 = fold(x1, by64, load(data));
        x2 = fold(x2, by64, load(data + 16));
        x3 = fold(x3, by64, load(data + 32));
        x4 = fold(x4, by64, load(data + 48));
    }
    x1 = fold(fold(fold(x1, by16, x2), by16, x3), by16, x4);
    for (; blocks16 > 0; --blocks16, data += 16) x1 = fold(x1, by16, load(data));

    // 128 bits to 64, to 32, then the remainder by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by16, 0x10));
    const __m128i by64to32 = _mm_set_epi64x(0, 0x0163cd6124);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64to32, 0x00), _mm_srli_si128(x1, 4));
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // mu, then P
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool haveCarrylessMultiply() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"); }

#endif

}  // namespace

std::uint32_t crc32Of(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = tables(0, nullptr, 0);
#if defined(__x86_64__)
    static const bool folding = haveCarrylessMultiply();
    if (folding && size >= 64) {
        const std::size_t whole = size & ~std::size_t{15};
        // The folding works on the register's complement, as the tables do inside.
        crc = ~folded(~crc, data, whole / 16);
        data += whole;
        size -= whole;
    }
#endif
    return size == 0 ? crc : tables(crc, data, size);
}

}  // namespace spring

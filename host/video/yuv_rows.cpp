#include "host/video/yuv_rows.h"

#include <algorithm>
#include <cstdlib>

namespace spring::host::yuv {

namespace {

int log2Floor(std::int64_t v) {
    int n = 0;
    while (v > 1) v >>= 1, ++n;
    return n;
}

std::int64_t roundedDivision(std::int64_t a, std::int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

/// A filter as the scaler builds it before normalising: `size` taps a row in 2^53 fixed point
/// (`one`), and each output row's first source row.
struct Kernel {
    int size;
    std::int64_t one;
    std::vector<std::int64_t> taps;
    std::vector<int> first;
};

/// The scaler's bicubic kernel (B 0, C 0.6) from `srcH` rows onto `dstH`, chroma sited between
/// each pair of rows.
Kernel bicubic(std::int64_t srcH, std::int64_t dstH) {
    const std::int64_t inc = ((srcH << 16) + (dstH >> 1)) / dstH;
    const std::int64_t srcPos = 128, dstPos = 128;  // chroma sites, in 1/256 of a row from the top edge
    Kernel k;
    k.one = std::int64_t{1} << (54 - std::min(log2Floor(srcH / dstH), 8));
    k.size = inc <= (1 << 16) ? 5 : static_cast<int>(1 + (4 * srcH + dstH - 1) / dstH);
    k.size = std::max(std::min<int>(k.size, static_cast<int>(srcH) - 2), 1);
    k.taps.resize(static_cast<std::size_t>(dstH * k.size));
    k.first.resize(static_cast<std::size_t>(dstH));
    std::int64_t centre = ((dstPos * inc) >> 7) - ((srcPos * 0x10000) >> 7);
    const std::int64_t b = 0, c = static_cast<std::int64_t>(0.6 * (1 << 24));
    for (std::int64_t i = 0; i < dstH; ++i) {
        std::int64_t row = (centre - (k.size - 2) * (std::int64_t{1} << 16)) / (1 << 17);
        k.first[static_cast<std::size_t>(i)] = static_cast<int>(row);
        for (int j = 0; j < k.size; ++j, ++row) {
            std::int64_t d = std::llabs(row * (1 << 17) - centre) << 13;
            if (inc > 1 << 16) d = d * dstH / srcH;
            std::int64_t coeff = 0;
            if (d < std::int64_t{1} << 31) {
                const std::int64_t dd = (d * d) >> 30, ddd = (dd * d) >> 30;
                if (d < std::int64_t{1} << 30)
                    coeff = (12 * (1 << 24) - 9 * b - 6 * c) * ddd + (-18 * (1 << 24) + 12 * b + 6 * c) * dd +
                            (6 * (1 << 24) - 2 * b) * (1 << 30);
                else
                    coeff = (-b - 6 * c) * ddd + (6 * b + 30 * c) * dd + (-12 * b - 48 * c) * d + (8 * b + 24 * c) * (1 << 30);
            }
            k.taps[static_cast<std::size_t>(i * k.size + j)] = coeff / ((std::int64_t{1} << 54) / k.one);
        }
        centre += 2 * inc;
    }
    return k;
}

/// Leading taps that add up to next to nothing go (keeping the first rows in order); returns
/// the longest run of the rest, which decides the filter's size.
int trim(Kernel& k) {
    const double cutOff = 0.002 * static_cast<double>(k.one);
    const int rows = static_cast<int>(k.first.size());
    int kept = 0;
    for (int i = rows - 1; i >= 0; --i) {
        std::int64_t* f = &k.taps[static_cast<std::size_t>(i) * static_cast<std::size_t>(k.size)];
        int& start = k.first[static_cast<std::size_t>(i)];
        std::int64_t sum = 0;
        for (int j = 0; j < k.size; ++j) {
            sum += std::llabs(f[0]);
            if (static_cast<double>(sum) > cutOff) break;
            if (i < rows - 1 && start >= k.first[static_cast<std::size_t>(i + 1)]) break;
            std::copy(f + 1, f + k.size, f);
            f[k.size - 1] = 0;
            ++start;
        }
        int length = k.size;
        sum = 0;
        for (int j = k.size - 1; j > 0; --j) {
            sum += std::llabs(f[j]);
            if (static_cast<double>(sum) > cutOff) break;
            --length;
        }
        kept = std::max(kept, length);
    }
    return kept;
}

/// Taps before the first row or past the last folded onto the edge row, for a filter of
/// `taps` a row over `srcH` rows.
void foldBorders(std::vector<std::int64_t>& filter, std::vector<int>& first, int taps, std::int64_t srcH) {
    for (std::size_t i = 0; i < first.size(); ++i) {
        std::int64_t* f = &filter[i * static_cast<std::size_t>(taps)];
        int& start = first[i];
        if (start < 0) {
            for (int j = 1; j < taps; ++j) {
                const int left = std::max(j + start, 0);
                f[left] += f[j];
                f[j] = 0;
            }
            start = 0;
        }
        if (start + taps > srcH) {
            const int shift = start + std::min<int>(taps - static_cast<int>(srcH), 0);
            std::int64_t acc = 0;
            for (int j = taps - 1; j >= 0; --j)
                if (start + j >= srcH) acc += f[j], f[j] = 0;
            for (int j = taps - 1; j >= 0; --j) f[j] = j < shift ? 0 : f[j - shift];
            start -= shift;
            f[srcH - 1 - start] += acc;
        }
    }
}

}  // namespace

// The scaler's filter for `height` source rows onto (height + 1) / 2, built as its
// initialisation builds it on x86 (taps padded to an even number, except a single one), then
// normalised to 4096 with the rounding error carried from tap to tap.
ChromaFilter chromaFilter(int height) {
    const std::int64_t srcH = height, dstH = (height + 1) / 2;
    Kernel k = bicubic(srcH, dstH);
    const int kept = trim(k);
    const int taps = kept == 1 ? 1 : (kept + 1) & ~1;
    std::vector<std::int64_t> filter(static_cast<std::size_t>(dstH * taps), 0);
    for (std::int64_t i = 0; i < dstH; ++i)
        for (int j = 0; j < std::min(taps, k.size); ++j)
            filter[static_cast<std::size_t>(i * taps + j)] = k.taps[static_cast<std::size_t>(i * k.size + j)];
    foldBorders(filter, k.first, taps, srcH);

    ChromaFilter out;
    out.taps = taps;
    out.first = k.first;
    out.coefficients.resize(filter.size());
    for (std::int64_t i = 0; i < dstH; ++i) {
        const std::int64_t* f = &filter[static_cast<std::size_t>(i * taps)];
        std::int64_t sum = 0;
        for (int j = 0; j < taps; ++j) sum += f[j];
        sum = (sum + 2048) / 4096;
        if (sum == 0) sum = 1;
        std::int64_t error = 0;
        for (int j = 0; j < taps; ++j) {
            const std::int64_t v = f[j] + error;
            const std::int64_t rounded = roundedDivision(v, sum);
            out.coefficients[static_cast<std::size_t>(i * taps + j)] = static_cast<std::int16_t>(rounded);
            error = v - rounded * sum;
        }
    }
    return out;
}

Coefficients coefficients() {
    // BT.601 at limited range, rounded as the scaler rounds its default table.
    const auto scaled = [](double share, double range) { return static_cast<int>(share * range / 255 * (1 << 15) + 0.5); };
    return {scaled(0.299, 219), scaled(0.587, 219), scaled(0.114, 219),  -scaled(0.169, 224), -scaled(0.331, 224),
            scaled(0.500, 224), scaled(0.500, 224), -scaled(0.419, 224), -scaled(0.081, 224)};
}

bool haveAvx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace spring::host::yuv

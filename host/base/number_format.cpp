/*
 * Converts doubles to and from text and words byte counts. appendShortest first disposes of the
 * sign, nan, inf and zero, then takes digits and a power of ten from Dragonbox. It works out the
 * length of both notations before writing either, and the chosen branch places the digits through
 * writeDigits, which hands pieces of at most eight digits to writeShort.
 */
#include "host/base/number_format.h"


#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>


namespace spring::host {

namespace {

/// "00" to "99".
constexpr char pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Entry k is 10^k; 10^19 is the largest power that fits in 64 bits.
constexpr std::uint64_t powersOfTen[20] = {1ull,
                                           10ull,
                                           100ull,
                                           1000ull,
                                           10000ull,
                                           100000ull,
                                           1000000ull,
                                           10000000ull,
                                           100000000ull,
                                           1000000000ull,
                                           10000000000ull,
                                           100000000000ull,
                                           1000000000000ull,
                                           10000000000000ull,
                                           100000000000000ull,
                                           1000000000000000ull,
                                           10000000000000000ull,
                                           100000000000000000ull,
                                           1000000000000000000ull,
                                           10000000000000000000ull};

/// Decimal digits of v (not zero): its bit length times log10(2) is the count or one short.
int digitCount(std::uint64_t v) {
    // 1233 / 4096 approximates log10(2). Both 999 and 1000 have 10 bits and a guess of 3;
    // comparing with 10^3 leaves 999 at 3 digits and makes 1000 4. Even 64 bits guess 19, the
    // table's last index.
    const int guess = ((64 - __builtin_clzll(v)) * 1233) >> 12;
    return guess + (v >= powersOfTen[guess]);
}

/// The digits of v, below 10^8, as `n` characters ending at `end`, two at a time.
void writeShort(char* end, std::uint32_t v, int n) {
    // Fills exactly n places from the right, with leading zeros when v is shorter: 5 in eight
    // places is 00000005. writeDigits needs this for its lower pieces.
    char* const start = end - n;
    while (end - start >= 2) {
        end -= 2;
        std::memcpy(end, pairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (end > start) *--end = static_cast<char>('0' + v);
}

/// The n decimal digits of v at out: in halves of eight digits, so that their divisions do
/// not wait on each other.
void writeDigits(char* out, std::uint64_t v, int n) {
    if (n <= 8) {
        writeShort(out + n, static_cast<std::uint32_t>(v), n);
        return;
    }
    // For 1234567890123 with n = 13, low is 67890123 and fills the last eight places, and high is
    // 12345 and fills the first five.
    const std::uint64_t high = v / 100000000;
    const auto low = static_cast<std::uint32_t>(v - high * 100000000);
    writeShort(out + n, low, 8);
    if (n <= 16) {
        writeShort(out + n - 8, static_cast<std::uint32_t>(high), n - 8);
    } else {
        // Above 16 digits high itself exceeds eight digits, so it is split again; top holds the n
        // - 16 leading digits, at most four.
        const std::uint64_t top = high / 100000000;
        writeShort(out + n - 8, static_cast<std::uint32_t>(high - top * 100000000), 8);
        writeShort(out + n - 16, static_cast<std::uint32_t>(top), n - 16);
    }
}

}  // namespace

char* appendShortest(char* out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The sign is taken from the bit, not from a comparison, so -0.0 comes out as "-0".
    if (bits >> 63) *out++ = '-';
    // An exponent field of all ones marks inf, or nan when a fraction bit is set.
    if (((bits >> 52) & 0x7ff) == 0x7ff) {
        std::memcpy(out, (bits & ((std::uint64_t{1} << 52) - 1)) ? "nan" : "inf", 3);
        return out + 3;
    }
    // Zero has to leave here: the loop below that strips trailing zeros would never end on it, and
    // digitCount doesn't accept it.
    if ((bits & ~(std::uint64_t{1} << 63)) == 0) {
        *out = '0';
        return out + 1;
    }
    // The shortest digits that read back as the value, nearest to it (Dragonbox): value is
    // digits x 10^exponent.
    auto decimal = fmt::detail::dragonbox::to_decimal(value);
    std::uint64_t digits = decimal.significand;
    int exponent = decimal.exponent;
    // Moves trailing zeros into the exponent, so that n counts significant digits only and the
    // lengths below are right.
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    const int n = digitCount(digits);
    const int scientificExponent = exponent + n - 1;
    const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    // Both lengths leave out the sign, which is already written. 0.001 has digits 1 and exponent
    // -3: "0.001" and "1e-03" both take 5, and the tie goes to fixed. 0.0001 takes 6 against 5 and
    // becomes "1e-04".
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    const int fixedLength = exponent >= 0 ? n + exponent : (n + exponent > 0 ? n + 1 : 2 - exponent);
    if (fixedLength <= scientificLength) {
        if (exponent >= 0 && std::fabs(value) >= 9007199254740992.0) {
            // Fixed notation writes a whole number exactly, as %.0f would, not its shortest
            // digits and zeros; from 2^53 on the two differ. Chosen below 1e22, it fits in
            // 128 bits.
            unsigned __int128 whole = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
            // 1075 is the exponent bias 1023 plus the 52 fraction bits. From 2^53 on the field is
            // at least 1076, so the shift is never negative.
            whole <<= ((bits >> 52) & 0x7ff) - 1075;
            char text[40];
            char* end = text + sizeof text;
            char* start = end;
            while (whole != 0) {
                *--start = static_cast<char>('0' + static_cast<int>(whole % 10));
                whole /= 10;
            }
            std::memcpy(out, start, static_cast<std::size_t>(end - start));
            return out + (end - start);
        }
        if (exponent >= 0) {
            writeDigits(out, digits, n);
            std::memset(out + n, '0', static_cast<std::size_t>(exponent));
        } else if (n + exponent > 0) {
            // 1234.5 has digits 12345 and exponent -1, so whole is 4. The digits go in one place
            // to the right, then the first four slide back and leave the gap for the point. The
            // ranges overlap, hence memmove.
            const int whole = n + exponent;
            writeDigits(out + 1, digits, n);
            std::memmove(out, out + 1, static_cast<std::size_t>(whole));
            out[whole] = '.';
        } else {
            // 0.05 has digits 5 and exponent -2, so n + exponent is -1: one zero follows the
            // point, then the digit.
            out[0] = '0';
            out[1] = '.';
            std::memset(out + 2, '0', static_cast<std::size_t>(-(n + exponent)));
            writeDigits(out + 2 - (n + exponent), digits, n);
        }
        return out + fixedLength;
    }
    // d.ddde+XX
    writeDigits(out + 1, digits, n);
    // The first digit moves to the front; its old place then takes the point or, for a single
    // digit, the 'e'.
    out[0] = out[1];
    char* end = out + 1;
    if (n > 1) {
        out[1] = '.';
        end = out + n + 1;
    }
    *end++ = 'e';
    *end++ = scientificExponent < 0 ? '-' : '+';
    // The exponent has at least two digits, and a double's never needs more than three.
    if (magnitude >= 100) {
        *end++ = static_cast<char>('0' + magnitude / 100);
        std::memcpy(end, pairs + 2 * (magnitude % 100), 2);
    } else {
        std::memcpy(end, pairs + 2 * magnitude, 2);
    }
    return end + 2;
}

std::optional<double> parseNumber(std::string_view text) {
    // from_chars takes no leading '+', so it is removed here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;  // "+-1"
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it can't use, so "1.5x" is caught by the end
    // check; "1e999" is caught by the error code, and "inf" by isfinite.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string bytesText(std::size_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) value /= 1024.0, ++unit;
    // 1536 bytes become "1.5 KiB". Units stop at GiB, so larger counts just grow in number.
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    else
        std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

}  // namespace spring::host

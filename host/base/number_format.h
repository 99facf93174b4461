#pragma once
// Numbers as text in their shortest round-trip form: parsing the text gives back the very
// same double (or float), and nothing longer is written.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace spring::host {

/// Appends the shortest text of `value` at `out` and returns the end; `out` must have room
/// for 32 characters. The text is std::to_chars's, character for character (the shortest
/// digits that read back as `value`, in fixed or scientific notation, whichever is shorter,
/// fixed on a tie), in about half its time: a trace writes some five million of them.
char* appendShortest(char* out, double value);

inline std::string shortest(double value) {
    char buffer[32];
    return std::string(buffer, appendShortest(buffer, value));
}

/// Floats keep their own shortest form: 0.01f reads "0.01", not its double expansion.
inline std::string shortest(float value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

/// `text` without its leading and trailing spaces and tabs, as options are typed.
inline std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// The whole of `text` as a finite double, or nothing (trailing characters, inf and nan
/// are refused). A leading '+' is accepted.
std::optional<double> parseNumber(std::string_view text);

/// "1.5 KiB", "64 MiB": a byte count for people.
std::string bytesText(std::size_t bytes);

}  // namespace spring::host

/*
 * Reads a whole text as one finite number, or gives nothing. from_chars ignores the locale but
 * takes no leading plus, so that is stripped first.
 */
#include "host/number_format.h"

#include <cmath>

namespace spring::host {

std::optional<double> parseNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;  // "+-1"
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1.5x" stops short of the end, and "inf" parses but is not finite; both are refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace spring::host

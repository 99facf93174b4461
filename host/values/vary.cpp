#include "host/values/vary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <limits>
#include <string_view>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/values/value_text.h"

namespace spring::host {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(trimmed(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

constexpr double mostValues = 1e6;

/// Digits after the decimal point of a number as typed ("2.50" has 2; "1e-3" counts as 3).
int decimalsOf(std::string_view text) {
    const auto e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    const auto point = mantissa.find('.');
    int decimals = point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    if (e != std::string_view::npos) {
        const auto exponent = parseNumber(text.substr(e + 1));
        if (exponent) decimals -= static_cast<int>(*exponent);
    }
    return std::max(decimals, 0);
}

/// The decimals a range's values need: as many as its ends have, or more where its step needs
/// them (0:1:5 steps by 0.25); none when the step has no decimal form at all (0:1:4).
std::optional<int> rangeDecimals(std::string_view from, std::string_view to, double step) {
    const int ends = std::max(decimalsOf(from), decimalsOf(to));
    for (int d = ends; d <= ends + 6 && d <= 17; ++d) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", d, step);
        // A few ulps of the step's one division.
        if (std::fabs(std::strtod(text, nullptr) - step) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(step))
            return d;
    }
    return std::nullopt;
}

/// A range written with a dash ("0.1-1"): how a range is written, with these ends.
std::string asRange(const std::string& key, std::string_view part) {
    const auto dash = part.find('-', 1);
    if (dash == std::string_view::npos || !parseNumber(trimmed(part.substr(0, dash))) ||
        !parseNumber(trimmed(part.substr(dash + 1))))
        return "";
    return "; a range is FROM:TO:COUNT, COUNT values from FROM to TO, e.g. '" + key + "=" +
           std::string(trimmed(part.substr(0, dash))) + ":" + std::string(trimmed(part.substr(dash + 1))) + ":4'";
}

}  // namespace

Vary parseVary(const std::string& text) {
    Vary vary;
    vary.text = text;
    const auto equals = text.find('=');
    if (equals == std::string::npos || trimmed(std::string_view(text).substr(0, equals)).empty())
        throw ValueError("expected LABEL=V1,V2,... or LABEL=FROM:TO:COUNT");
    vary.key = std::string(trimmed(std::string_view(text).substr(0, equals)));
    const std::string_view rest = std::string_view(text).substr(equals + 1);

    auto number = [&vary](std::string_view part) {
        const auto value = parseNumber(part);
        if (!value) throw ValueError("'" + std::string(part) + "' is not a number" + asRange(vary.key, part));
        return *value;
    };
    if (rest.find(':') == std::string_view::npos) {
        for (std::string_view part : split(rest, ',')) vary.values.push_back(number(part));
        return vary;
    }
    const auto parts = split(rest, ':');
    if (parts.size() != 3) throw ValueError("a range is FROM:TO:COUNT, e.g. 2:8:4");
    const double from = number(parts[0]), to = number(parts[1]);
    const auto count = parseNumber(parts[2]);
    if (!count || *count != std::floor(*count) || *count < 2 || *count > mostValues)
        throw ValueError("a range needs a whole number of at least 2 values after its second ':', not '" +
                        std::string(parts[2]) + "'");
    const auto n = static_cast<std::size_t>(*count);
    // The ends exactly as typed; in between each value is one product and one division away
    // from FROM, then written with the range's decimals, so that 0.1:1:10 steps through 0.2
    // and 0.3 rather than 0.30000000000000004.
    const std::optional<int> decimals = rangeDecimals(parts[0], parts[1], (to - from) / static_cast<double>(n - 1));
    for (std::size_t k = 0; k < n; ++k) {
        double value = k == 0       ? from
                       : k + 1 == n ? to
                                    : from + (to - from) * static_cast<double>(k) / static_cast<double>(n - 1);
        if (decimals && k > 0 && k + 1 < n) {
            char text[400];
            std::snprintf(text, sizeof text, "%.*f", *decimals, value);
            value = std::strtod(text, nullptr) + 0.0;  // + 0.0: no "-0"
        }
        vary.values.push_back(value);
    }
    return vary;
}

std::size_t cellCount(const std::vector<Vary>& varies) {
    std::size_t cells = 1;
    for (const Vary& vary : varies) {
        const std::size_t n = vary.values.size();
        if (n != 0 && cells > std::numeric_limits<std::size_t>::max() / n) return std::numeric_limits<std::size_t>::max();
        cells *= n;
    }
    return cells;
}

}  // namespace spring::host

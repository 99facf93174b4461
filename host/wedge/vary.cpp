/*
 * Turns the text of a --vary option into a key and its list of values, and counts the cells that
 * several such options make together. parseVary cuts at the first '=' and reads what follows as a
 * list, or as a range when it holds a ':'. Both forms end as plain doubles in order, so later code
 * need not know which was typed.
 */
#include "host/wedge/vary.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "host/base/host_error.h"
#include "host/base/number_format.h"

namespace spring::host {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // Empty parts are kept: "1,,2" gives three parts and an empty text gives one, so a stray
    // separator reaches the caller.
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(trimmed(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

constexpr double mostValues = 1e6;

}  // namespace

Vary parseVary(const std::string& text) {
    Vary vary;
    vary.text = text;
    const std::string where = "--vary '" + text + "': ";
    const auto equals = text.find('=');
    if (equals == std::string::npos || trimmed(std::string_view(text).substr(0, equals)).empty())
        throw HostError(where + "expected LABEL=V1,V2,... or LABEL=FROM:TO:COUNT");
    vary.key = std::string(trimmed(std::string_view(text).substr(0, equals)));
    const std::string_view rest = std::string_view(text).substr(equals + 1);

    auto number = [&where](std::string_view part) {
        const auto value = parseNumber(part);
        if (!value) throw HostError(where + "'" + std::string(part) + "' is not a number");
        return *value;
    };
    if (rest.find(':') == std::string_view::npos) {
        for (std::string_view part : split(rest, ',')) vary.values.push_back(number(part));
        return vary;
    }
    const auto parts = split(rest, ':');
    if (parts.size() != 3) throw HostError(where + "a range is FROM:TO:COUNT, e.g. 2:8:4");
    const double from = number(parts[0]), to = number(parts[1]);
    const auto count = parseNumber(parts[2]);
    // Checked as a double, before the cast: NaN fails the floor comparison and infinity the upper
    // limit.
    if (!count || *count != std::floor(*count) || *count < 2 || *count > mostValues)
        throw HostError(where + "a range needs a whole number of at least 2 values after its second ':', not '" +
                        std::string(parts[2]) + "'");
    // For 2:8:4, k = 1 gives 2 + 6 * 1 / 3 = 4, and the values are 2, 4, 6, 8.
    const auto n = static_cast<std::size_t>(*count);
    // The ends exactly as typed; in between each value is one product and one division away
    // from FROM, so that whole steps come out whole.
    for (std::size_t k = 0; k < n; ++k)
        vary.values.push_back(k == 0       ? from
                              : k + 1 == n ? to
                                           : from + (to - from) * static_cast<double>(k) / static_cast<double>(n - 1));
    return vary;
}

std::size_t cellCount(const std::vector<Vary>& varies) {
    std::size_t cells = 1;
    for (const Vary& vary : varies) {
        const std::size_t n = vary.values.size();
        // Stops at the largest std::size_t instead of wrapping round to a small count that would
        // look acceptable.
        if (n != 0 && cells > std::numeric_limits<std::size_t>::max() / n) return std::numeric_limits<std::size_t>::max();
        cells *= n;
    }
    return cells;
}

}  // namespace spring::host

/*
 * Ranks known names by their edit distance from a typed one and words the result for a message.
 * didYouMean relies on nearestName's default cutoff, so a far-off word brings no suggestion.
 */
#include "host/base/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace spring::host {

std::size_t editDistance(const std::string& a, const std::string& b) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // Rows of the optimal string alignment table, two back for the swaps.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // A swap builds on the row two back: "ab" to "ba" costs before[0] + 1 = 1, where the
            // three edits above give 2.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // After both swaps last is the finished row, before the one above it, and row a stale
        // buffer the next pass overwrites.
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& names, bool close) {
    // Typing 8 bytes or fewer allows 2 edits, 9 allow 3.
    const std::size_t most = std::max<std::size_t>(2, typed.size() / 3);
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const std::string& name : names) {
        const std::size_t d = editDistance(typed, name);
        if (close && d > most) continue;
        if (!best || d < bestDistance) best = name, bestDistance = d;
    }
    return best;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& names) {
    const auto near = nearestName(typed, names);
    return near ? "; did you mean '" + *near + "'?" : "";
}

std::string namesListed(const std::vector<std::string>& names) {
    std::string text;
    // Testing k == 0 first keeps a lone name, also the last, from gaining an " or ".
    for (std::size_t k = 0; k < names.size(); ++k) text += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return text;
}

}  // namespace spring::host

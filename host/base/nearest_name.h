#pragma once
// The name a user most likely meant, for the one line that refuses a mistyped one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace spring::host {

/// The edits (insertions, deletions, substitutions, swaps of neighbours) between `a` and
/// `b`, letters compared without case.
std::size_t editDistance(const std::string& a, const std::string& b);

/// Of `names`, the one fewest edits from `typed` (the first of equals). With `close` only a
/// name near enough to be a slip counts: at most a third of `typed`'s length, and 2 at the
/// least; otherwise any. Nothing when `names` is empty or none counts.
std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& names,
                                       bool close = true);

/// "; did you mean 'NAME'?" for the name of `names` that `typed` is a slip of, else nothing.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& names);

/// `names` as a message lists them: "a, b or c".
std::string namesListed(const std::vector<std::string>& names);

}  // namespace spring::host

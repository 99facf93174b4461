#pragma once
// What the host takes from a plug-in's saveState before it holds the bytes: a size is only a
// number the plug-in answered (INT_MAX made every cached frame 2 GiB), so it is checked
// against the most a state may be before anything is allocated, and a state that declares
// its own layout must be as large as that layout says.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spring::host {

/// The most bytes a state may take: the spring plug-in's is 3144 at most.
constexpr std::size_t largestState = std::size_t{1} << 20;

/// `size` as saveState answered it, checked: 1 to largestState bytes. Throws HostError
/// naming the plug-in at `plugin`.
std::size_t checkedStateSize(const std::string& plugin, std::int32_t size);

/// Refuses, with a HostError naming the plug-in, a state in the interface's own format
/// ("SPRSTATE", version 1) whose size is not the one its header declares: 2744 bytes and 8
/// for each of its angle forces. Another format is the plug-in's own affair.
void checkStateLayout(const std::string& plugin, const std::vector<std::uint8_t>& state);

}  // namespace spring::host

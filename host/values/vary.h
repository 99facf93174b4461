#pragma once
// One varied control of a wedge: a control and the values its cells give it, either a list
// ("velocity z=5,10,15,20") or an even range ("wall x=2:8:4", 4 values from 2 to 8, both
// ends included). The control is named as a setting names it: its label as registered, or its
// index.

#include <cstddef>
#include <string>
#include <vector>

namespace spring::host {

struct Vary {
    std::string text;  ///< as typed, for messages
    std::string key;   ///< label or index
    std::vector<double> values;
};

/// Throws ValueError, its reason alone, for anything that is neither form: no '=',
/// a value that is not a finite number, a range whose count is not a whole number from 2
/// to a million.
Vary parseVary(const std::string& text);

/// The number of cells the varies make, every combination once; saturates rather than
/// wrapping around.
std::size_t cellCount(const std::vector<Vary>& varies);

}  // namespace spring::host

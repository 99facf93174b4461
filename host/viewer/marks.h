#pragma once
// For the tests alone (the viewer's report, SPRINGHOST_VIEW_REPORT): where the panels put
// what a test clicks or drags, by name, so that a test drives the window by real input
// without knowing Dear ImGui's sizes. Nothing is noted unless a report is asked for.

#include <array>
#include <map>
#include <string>

namespace spring::host {

struct Marks {
    std::map<std::string, std::array<float, 4>> rects;  ///< x, y, width, height in the window
    std::map<std::string, double> numbers;
    bool operator==(const Marks& o) const { return rects == o.rects && numbers == o.numbers; }
    bool operator!=(const Marks& o) const { return !(*this == o); }
};

/// Where marks go from now on; null: nowhere.
void noteMarksIn(Marks* marks);
/// The last item Dear ImGui drew, as `name`.
void markItem(const std::string& name);
void markRect(const std::string& name, float x, float y, float width, float height);
void markNumber(const std::string& name, double value);

}  // namespace spring::host

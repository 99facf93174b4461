/*
 * Records named rectangles and numbers in whatever Marks object was last handed over, which stays
 * the caller's and must outlive its use here; with none set, calls do nothing.
 */
#include "host/viewer/marks.h"

#include <imgui.h>

namespace spring::host {

namespace {

Marks* noted = nullptr;

}  // namespace

void noteMarksIn(Marks* marks) { noted = marks; }

void markItem(const std::string& name) {
    if (!noted) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // A name marked again replaces its earlier rectangle.
    noted->rects[name] = {min.x, min.y, max.x - min.x, max.y - min.y};
}

void markRect(const std::string& name, float x, float y, float width, float height) {
    if (noted) noted->rects[name] = {x, y, width, height};
}

void markNumber(const std::string& name, double value) {
    if (noted) noted->numbers[name] = value;
}

}  // namespace spring::host

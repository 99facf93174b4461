/*
 * Draws the picked control's value over the frames on view and turns mouse input on it into table
 * edits. Each call works out a value range, builds a Plane that maps values to pixels and back,
 * draws with it, then hit-tests the mouse against the same Plane. What must outlast a call lives
 * with the caller: the picked control and key in the view, a running drag in CurveDrag. A picked
 * key is known by its exact time, so edits that move or add a key also update the view's key.
 */
#include "host/viewer/curve_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/viewer/marks.h"
#include "host/viewer/panels.h"

namespace spring::host {

namespace {

constexpr ImU32 curveColour = IM_COL32(255, 120, 200, 255);
constexpr ImU32 pointColour = IM_COL32(250, 220, 60, 255);
constexpr ImU32 pickedColour = IM_COL32(255, 255, 255, 255);

/// The host time at fractional frame f, between the frames' own times.
double timeAt(const std::vector<double>& times, double f) {
    // Frame numbers past either end are held at the first or last time. With times 0 and 0.04, f =
    // 0.25 gives 0.01, while f = 1 has no next frame to blend with and returns the last time.
    const double last = static_cast<double>(times.size() - 1);
    f = std::clamp(f, 0.0, last);
    const auto n = static_cast<std::size_t>(std::floor(f));
    if (n + 1 >= times.size()) return times.back();
    return times[n] + (f - static_cast<double>(n)) * (times[n + 1] - times[n]);
}

/// The values the curve's height shows: those of the frames seen and of the keys, with room
/// above and below.
std::pair<double, double> valueRange(const ControlTable& controls, const Control& c, const FrameAxis& axis,
                                     const std::vector<double>& times) {
    double low = INFINITY, high = -INFINITY;
    // The frames partly in view count too: an axis from 2.3 to 5.1 takes in frames 2 to 5, as far
    // as the shot has them.
    const auto from = static_cast<std::size_t>(std::max(0.0, std::floor(axis.begin)));
    const auto to = std::min(times.size(), static_cast<std::size_t>(std::max(0.0, std::ceil(axis.end))));
    for (std::size_t n = from; n < to; ++n) {
        const double v = controls.valueAt(c.index, times[n]);
        if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
    }
    for (const Key& k : c.keys)
        if (std::isfinite(k.value)) low = std::min(low, k.value), high = std::max(high, k.value);
    // With no finite value found, low is still above high, and the control's own value stands in
    // for both.
    if (!(low <= high)) low = high = c.value;
    // A flat curve needs room of its own, or high - low would be zero and Plane would divide by
    // it. Values from 0 to 10 show as -1.2 to 11.2; a constant 2 with step 0.01 gets 0.2 on each
    // side.
    const double room = high > low ? 0.12 * (high - low) : std::max(std::fabs(low) * 0.1, std::max(1e-3, 5.0 * c.step));
    return {low - room, high + room};
}

}  // namespace

namespace {

// Maps values to window pixels, y growing downwards, with yOf and valueAt the inverse of each
// other. With top 100, height 200 and a range of 0 to 10, the value 2.5 lies at y = 250, and y =
// 250 reads back as 2.5. Neither clamps, so a value outside the range lands outside the strip. The
// axis is held by reference and must outlive the Plane.
struct Plane {
    const FrameAxis& axis;
    float top, height;
    double low, high;
    float yOf(double v) const { return top + height - static_cast<float>(height * (v - low) / (high - low)); }
    double valueAt(float y) const { return low + (top + height - y) / height * (high - low); }
};

/// The curve at every pixel's time, and the keys as points.
void drawCurve(const ControlTable& controls, const Control& c, const Plane& plane, const std::vector<double>& times,
               const TimelineView& view) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const FrameAxis& axis = plane.axis;
    draw->AddRectFilled(ImVec2(axis.left, plane.top), ImVec2(axis.left + axis.width, plane.top + plane.height),
                        IM_COL32(30, 30, 34, 255));
    // Curve and points can leave the strip, for instance while a drag keeps its old range, and
    // must not be drawn over the panels around it.
    draw->PushClipRect(ImVec2(axis.left, plane.top), ImVec2(axis.left + axis.width, plane.top + plane.height), true);
    ImVec2 previous;
    for (int px = 0; px <= static_cast<int>(axis.width); ++px) {
        // Samples at the pixel's centre; the last half puts a frame's own time in the middle of
        // its span. With 10 frames over 100 pixels, pixel 5 gives f = 0.05, and pixel 4 gives
        // -0.05, which timeAt holds at the first frame.
        const double f = axis.begin + (px + 0.5) / axis.width * (axis.end - axis.begin) - 0.5;
        const ImVec2 point(axis.left + static_cast<float>(px), plane.yOf(controls.valueAt(c.index, timeAt(times, f))));
        if (px > 0) draw->AddLine(previous, point, curveColour, 1.5f);
        previous = point;
    }
    const float r = std::round(0.32f * ImGui::GetTextLineHeight());
    for (const Key& k : c.keys) {
        // A key at infinite time has no frame to stand at, so it gets no point here and cannot be
        // hit in pointUnder.
        if (std::isinf(k.time)) continue;
        const float x = axis.xOf(static_cast<double>(frameOfKey(times, k.time)));
        const bool picked = view.key && *view.key == k.time;
        draw->AddRectFilled(ImVec2(x - r, plane.yOf(k.value) - r), ImVec2(x + r, plane.yOf(k.value) + r),
                            picked ? pickedColour : pointColour);
    }
    draw->PopClipRect();
}

/// The key of `c` whose point lies under the mouse, if any.
std::optional<Key> pointUnder(const Control& c, const Plane& plane, const std::vector<double>& times, ImVec2 mouse) {
    // Half the side of the square drawCurve paints, plus three pixels of grace; the two formulas
    // must change together. Where points overlap, the first in key order is taken.
    const float reach = std::round(0.32f * ImGui::GetTextLineHeight()) + 3.0f;
    for (const Key& k : c.keys) {
        if (std::isinf(k.time)) continue;
        const float x = plane.axis.xOf(static_cast<double>(frameOfKey(times, k.time)));
        if (std::fabs(x - mouse.x) <= reach && std::fabs(plane.yOf(k.value) - mouse.y) <= reach) return k;
    }
    return std::nullopt;
}

/// The picked key's interpolation, chosen from the menu a right-click opens.
bool interpolationMenu(ControlTable& controls, const Control& c, const TimelineView& view) {
    // EndPopup may be called only when BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup("##interpolation")) return false;
    bool changed = false;
    for (const Key& k : c.keys) {
        if (!view.key || k.time != *view.key) continue;
        ImGui::TextDisabled("key at %s s", shortest(k.time).c_str());
        for (Interpolation way : {Interpolation::step, Interpolation::linear, Interpolation::smooth})
            if (ImGui::Selectable(interpolationName(way), k.interpolation == way) && k.interpolation != way) {
                // The edit goes through a copy, and both loops end after setKey, since it may
                // alter the very keys being looped over.
                Key changedKey = k;
                changedKey.interpolation = way;
                controls.setKey(c.index, changedKey);
                changed = true;
                break;
            }
        break;
    }
    ImGui::EndPopup();
    return changed;
}

/// The picked point dragged to the frame and the value under the mouse.
bool dragPoint(ControlTable& controls, const Control& c, CurveDrag& drag, const Plane& plane,
               const std::vector<double>& times, TimelineView& view) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const std::size_t n = plane.axis.frameAt(mouse.x, times.size());
    const double v = snapToStep(c, plane.valueAt(mouse.y));
    // Jitter that stays on the same frame and the same snapped value is not reported as an edit.
    if (n == drag.at && v == drag.value) return false;
    // Each move is rebuilt from the table as it stood at the press, not from the last move. A key
    // on frame 20 that the drag crosses on its way from 10 to 30 is therefore back once the drag
    // has passed it.
    controls = drag.start;
    controls.dropKey(drag.control, drag.key.time);
    controls.setKey(drag.control, Key{times[n], v, drag.key.interpolation, static_cast<long>(n)});
    drag.at = n, drag.value = v;
    view.key = times[n];
    return true;
}

}  // namespace

bool curveEditor(ControlTable& controls, const FrameAxis& axis, TimelineView& view, const std::vector<double>& times,
                 Interpolation interpolation, CurveDrag& drag, float height, std::optional<std::size_t>& scrub) {
    const Control* c = view.control ? controls.withIndex(*view.control) : nullptr;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (!c) {
        ImGui::TextDisabled("curve: pick a control (its label in Controls, or a row of keys)");
        return false;
    }
    // While this control's key is dragged the range stays as it was at the press; otherwise the
    // point's own movement would rescale the strip under the mouse.
    const auto [low, high] = drag.active && drag.control == c->index ? std::pair(drag.low, drag.high)
                                                                      : valueRange(controls, *c, axis, times);
    const Plane plane{axis, at.y, height, low, high};
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    draw->AddText(at, IM_COL32(220, 220, 220, 255), ("curve of " + c->label).c_str());
    draw->AddText(ImVec2(at.x, at.y + line), IM_COL32(150, 150, 156, 255), ("top " + shortest(high)).c_str());
    draw->AddText(ImVec2(at.x, at.y + height - line), IM_COL32(150, 150, 156, 255), ("bottom " + shortest(low)).c_str());
    drawCurve(controls, *c, plane, times, view);
    ImGui::SetCursorScreenPos(ImVec2(axis.left, at.y));
    // One invisible item covers the strip and takes both buttons, as the right one opens the menu.
    // Dear ImGui wants a non-zero width, hence the minimum of 1.
    ImGui::InvisibleButton("##curve", ImVec2(std::max(1.0f, axis.width), height),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Must directly follow the button, because markItem reads the rectangle of the last item.
    markItem("curve");
    markNumber("curve low", low);
    markNumber("curve high", high);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // A copy of the key, so it stays usable for the tooltip after the edits below have changed the
    // table.
    const std::optional<Key> under = pointUnder(*c, plane, times, mouse);
    bool changed = false;
    // True only on the frame of the press: a right press on a point opens the menu, any other
    // starts a drag with a full copy of the table.
    if (ImGui::IsItemActivated() && under) {
        view.key = under->time;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right))
            ImGui::OpenPopup("##interpolation");
        else
            drag = CurveDrag{true, c->index, *under, controls, low, high, frameOfKey(times, under->time), under->value};
    } else if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !under) {
        // The press that adds a key also reaches the scrub branch below, since `under` was found
        // before the key existed, so the same frame is asked for as well.
        const std::size_t n = axis.frameAt(mouse.x, times.size());
        controls.setKey(c->index, Key{times[n], snapToStep(*c, plane.valueAt(mouse.y)), interpolation, static_cast<long>(n)});
        view.key = times[n];
        changed = true;
    }
    // The frame it is let go on counts too: a quick hand moves and lets go at once.
    const bool held = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    if (held && drag.active && drag.control == c->index) {
        changed = dragPoint(controls, *c, drag, plane, times, view) || changed;
    } else if (ImGui::IsItemActive() && !under && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Repeats while the left button is held, so sweeping along the strip scrubs; it pauses
        // while the mouse is over a point.
        scrub = axis.frameAt(mouse.x, times.size());
    }
    // Cleared only after dragPoint has run, or the move made on the release frame would be lost.
    if (!ImGui::IsItemActive()) drag.active = false;
    if (ImGui::IsItemHovered() && under && !ImGui::IsItemActive())
        ImGui::SetTooltip("%s: frame %zu, %s (%s)\ndrag to move it; right-click: its interpolation; Delete removes it",
                          c->label.c_str(), frameOfKey(times, under->time), shortest(under->value).c_str(),
                          interpolationName(under->interpolation));
    // The call stands left of || so that it runs even after another change: an open popup has to
    // be submitted on every frame.
    changed = interpolationMenu(controls, *c, view) || changed;
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height + 2));
    // Moving the cursor alone does not extend the window's content; an empty item there does.
    ImGui::Dummy(ImVec2(0, 0));
    return changed;
}

}  // namespace spring::host

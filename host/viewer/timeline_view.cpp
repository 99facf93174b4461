/*
 * Draws the timeline's ruler, cache strip, key rows and playhead, and turns the mouse on them into
 * scrubs and key moves. All of them place frames through one FrameAxis, whose xOf and frameAt
 * convert between frames and pixels, while TimelineView holds the stretch of frames seen and what
 * is picked. Keys carry times, so frameOfKey maps each to a frame before it is drawn, hit or
 * stepped to. The rows are read from the control table at each call; only KeyDrag, kept by the
 * caller, carries a drag from one refresh to the next. The playhead must be drawn last to lie on
 * top.
 */
#include "host/viewer/timeline_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/viewer/marks.h"

namespace spring::host {

namespace {

/// The timeline's cached frames, as 3D applications colour a baked range.
constexpr ImU32 cachedColour = IM_COL32(255, 150, 0, 255);
constexpr ImU32 uncachedColour = IM_COL32(70, 70, 76, 255);
constexpr ImU32 keyColour = IM_COL32(250, 220, 60, 255);
constexpr ImU32 pickedColour = IM_COL32(255, 255, 255, 255);
constexpr ImU32 tickColour = IM_COL32(150, 150, 158, 255);
// Mostly transparent, so that the strip still shows through the shading.
constexpr ImU32 outsideColour = IM_COL32(0, 0, 0, 110);
constexpr ImU32 rangeColour = IM_COL32(90, 170, 255, 255);
constexpr ImU32 playheadColour = IM_COL32(255, 255, 255, 255);

/// The step between two numbered ticks: 1, 2 or 5 times a power of ten, at least `apart`
/// pixels apart.
double tickStep(float pixelsPerFrame, float apart) {
    // The step is never below 1, so ticks fall on whole frames. At 3 pixels a frame and 98 apart,
    // 20 gives 60 pixels and 50 gives 150, so 50 is taken. The bound of 1e7 ends the search when a
    // frame is too narrow for any step to fit.
    for (double decade = 1.0;; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade * pixelsPerFrame >= apart || m * decade >= 1e7) return m * decade;
}

// The corners run clockwise from the top, the order ImGui's filled shapes need for their smoothed
// edges.
void diamond(ImDrawList* draw, float x, float y, float r, ImU32 colour) {
    draw->AddQuadFilled(ImVec2(x, y - r), ImVec2(x + r, y), ImVec2(x, y + r), ImVec2(x - r, y), colour);
}

}  // namespace

// Undoes xOf, but for the whole width of a frame: with 10 to 20 seen over 100 pixels, x = 37 gives
// 13.7 and so frame 13, whose middle is at 35. Positions off either side give the first or the
// last frame. `frames` must be at least 1, or the clamp's bounds cross.
std::size_t FrameAxis::frameAt(float x, std::size_t frames) const {
    const double f = std::floor(begin + (x - left) / width * (end - begin));
    return static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(frames) - 1.0));
}

// Each step in narrows the view to 0.8 of its span, and a negative step widens it. The frame `at`
// keeps its share of the width: 0 to 100 zoomed one step about 25 becomes 5 to 85, with 25 still a
// quarter of the way along.
void TimelineView::zoom(double steps, double at, std::size_t frames) {
    const double all = static_cast<double>(frames);
    const double factor = std::pow(0.8, steps);
    // Between 8 frames and the whole shot; a shot shorter than 8 is seen whole, and the lower
    // bound stays within the upper.
    const double span = std::clamp((end - begin) * factor, std::min(all, 8.0), all);
    const double share = (at - begin) / (end - begin);
    begin = at - share * span;
    end = begin + span;
    // A move by 0 brings the view back inside the shot, at the cost of shifting `at` when zooming
    // out near an end.
    pan(0.0, frames);
}

// The span is kept and only the start is clamped, so the view stops at the shot's ends instead of
// shrinking. With the whole shot in view, the start stays at 0.
void TimelineView::pan(double frames, std::size_t shotFrames) {
    const double all = static_cast<double>(shotFrames), span = end - begin;
    begin = std::clamp(begin + frames, 0.0, std::max(0.0, all - span));
    end = begin + span;
}

void TimelineView::keepInView(std::size_t n, std::size_t frames) {
    const double f = static_cast<double>(n);
    if (f >= begin && f + 1.0 <= end) return;
    // The least move that shows the whole of frame n: from 0 to 20, frame 25 moves the view by 6,
    // to 6 to 26; from 10 to 30, frame 3 moves it to 3 to 23.
    pan(f < begin ? f - begin : f + 1.0 - end, frames);
}

// `times` must ascend, as this is a binary search. With times 0, 0.04 and 0.08, a key at 0.05 lies
// on frame 2. One at 0.1 gives 3, the number of frames and not a frame itself, so a caller must
// check before using it as an index.
std::size_t frameOfKey(const std::vector<double>& times, double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

// A key at an infinite time lies on no frame, so a control with only such keys gets no row. The
// pointers refer to the table's own rows, not to copies.
std::vector<const Control*> keyedControls(const ControlTable& controls) {
    std::vector<const Control*> keyed;
    for (const std::vector<Control>* rows : {&controls.controls(), &controls.parameters()})
        for (const Control& c : *rows)
            if (std::any_of(c.keys.begin(), c.keys.end(), [](const Key& k) { return !std::isinf(k.time); }))
                keyed.push_back(&c);
    return keyed;
}

namespace {

/// Every key's frame, each once, in order.
std::vector<std::size_t> keyFrames(const ControlTable& controls, const std::vector<double>& times) {
    std::vector<std::size_t> frames;
    for (const Control* c : keyedControls(controls))
        for (const Key& k : c->keys)
            if (!std::isinf(k.time)) frames.push_back(frameOfKey(times, k.time));
    // Keys of several controls may share a frame; sorting brings equals together for unique, and
    // gives the searches below their order.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

}  // namespace

std::optional<std::size_t> previousKeyFrame(const ControlTable& controls, const std::vector<double>& times,
                                            std::size_t n) {
    const std::vector<std::size_t> frames = keyFrames(controls, times);
    const auto at = std::lower_bound(frames.begin(), frames.end(), n);
    if (at == frames.begin()) return std::nullopt;
    // The entry before the first one at or after n is strictly earlier: with keys on 5, 12 and 30,
    // frame 12 leads to 5 and frame 13 to 12.
    return *(at - 1);
}

std::optional<std::size_t> nextKeyFrame(const ControlTable& controls, const std::vector<double>& times, std::size_t n) {
    const std::vector<std::size_t> frames = keyFrames(controls, times);
    // The first entry strictly after n, so that repeated presses move on from a key instead of
    // staying on it.
    const auto at = std::upper_bound(frames.begin(), frames.end(), n);
    // A key later than the last frame has the number times.size(), which cannot be shown.
    if (at == frames.end() || *at >= times.size()) return std::nullopt;
    return *at;
}

std::optional<std::size_t> rulerAndStrip(const FrameAxis& axis, const TimelineView& view, const FrameCache& cache) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float numbers = ImGui::GetTextLineHeight(), strip = std::round(0.45f * numbers);
    const float height = numbers + 4.0f + strip;
    const std::size_t frames = cache.timeline().frames();
    draw->AddText(ImVec2(at.x, at.y), IM_COL32(200, 200, 200, 255), "frame");
    // Numbered ticks, and between them a tick a frame where there is room.
    const float ppf = axis.pixelsPerFrame();
    const double step = tickStep(ppf, 7.0f * numbers);
    draw->PushClipRect(ImVec2(axis.left - 1, at.y), ImVec2(axis.left + axis.width + 1, at.y + height + 2), true);
    // Starts on a multiple of the step at or left of the view, so that the numbers stay with their
    // frames while panning. With a step of 10 and the view from 37 it starts at 30, and the clip
    // cuts what lies outside.
    const double first = std::floor(std::max(0.0, view.begin) / step) * step;
    for (double f = first; f < view.end && f < static_cast<double>(frames); f += step) {
        const float x = axis.xOf(f);
        draw->AddLine(ImVec2(x, at.y + numbers - 2), ImVec2(x, at.y + numbers + 3), tickColour);
        char text[24];
        std::snprintf(text, sizeof text, "%.0f", f);
        draw->AddText(ImVec2(x + 2, at.y), IM_COL32(200, 200, 200, 255), text);
    }
    const float top = at.y + numbers + 4.0f;
    draw->AddRectFilled(ImVec2(axis.left, top), ImVec2(axis.left + axis.width, top + strip), uncachedColour);
    // xOf gives a frame's middle, so half a frame less than the count is the right edge of the
    // last one cached: for 40 frames, xOf(39.5) is where frame 39 ends.
    if (cache.cachedFrames() > 0)
        draw->AddRectFilled(ImVec2(axis.left, top),
                            ImVec2(std::min(axis.left + axis.width, axis.xOf(static_cast<double>(cache.cachedFrames()) - 0.5)),
                                   top + strip),
                            cachedColour);
    // Outside in and out, shaded; their brackets above the strip.
    const float in = axis.xOf(static_cast<double>(view.range.first) - 0.5);
    // Both ends are played, so the band runs from the left edge of the first frame to the right
    // edge of the last: 10 to 19 covers ten frames.
    const float out = axis.xOf(static_cast<double>(view.range.last) + 0.5);
    draw->AddRectFilled(ImVec2(axis.left, at.y + numbers), ImVec2(in, top + strip), outsideColour);
    draw->AddRectFilled(ImVec2(out, at.y + numbers), ImVec2(axis.left + axis.width, top + strip), outsideColour);
    draw->AddRectFilled(ImVec2(in, top - 3), ImVec2(out, top - 1), rangeColour);
    draw->PopClipRect();
    // A click or a drag anywhere on it scrubs.
    ImGui::SetCursorScreenPos(ImVec2(axis.left, at.y));
    ImGui::InvisibleButton("##ruler", ImVec2(std::max(1.0f, axis.width), height));
    markItem("ruler");
    markNumber("axis begin", axis.begin);
    markNumber("axis end", axis.end);
    std::optional<std::size_t> scrub;
    // Still answers while the button is held and the mouse has left the ruler, so a drag may stray
    // up or down.
    if (ImGui::IsItemActive()) scrub = axis.frameAt(ImGui::GetIO().MousePos.x, frames);
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height + 2.0f));
    ImGui::Dummy(ImVec2(0, 0));
    return scrub;
}

namespace {

/// The tick of `row`'s keys under the mouse, within a few pixels: the key's index.
std::optional<std::size_t> tickUnder(const Control& row, const FrameAxis& axis, const std::vector<double>& times, float x,
                                     float reach) {
    std::optional<std::size_t> nearest;
    float best = reach;
    for (std::size_t k = 0; k < row.keys.size(); ++k) {
        if (std::isinf(row.keys[k].time)) continue;
        // Measured from where the diamond is drawn, the middle of the key's frame, not from its
        // exact time.
        const float d = std::fabs(axis.xOf(static_cast<double>(frameOfKey(times, row.keys[k].time))) - x);
        // On a tie the later key wins, which is also the one drawn on top.
        if (d <= best) best = d, nearest = k;
    }
    return nearest;
}

/// The dragged key at frame n: its original left in place when it is a copy, and whatever it
/// passes over put back as it was once it moves on.
void moveDragged(ControlTable& controls, const KeyDrag& drag, const std::vector<double>& times, std::size_t n) {
    // Each move starts again from the table as it was at the press, so that moves do not add up: a
    // key dragged from 10 over 12 to 15 leaves the key on 12 as it stood.
    controls = drag.start;
    // Dropped before the key is set: the other way round, a drag back to where it began would
    // delete the key just placed.
    if (!drag.copy) controls.dropKey(drag.control, drag.key.time);
    Key moved = drag.key;
    moved.time = times[n];
    // Time and frame are changed together, so that the key does not carry the frame it left.
    moved.frame = static_cast<long>(n);
    controls.setKey(drag.control, moved);
}

}  // namespace

bool keyRows(ControlTable& controls, const FrameAxis& axis, TimelineView& view, const std::vector<double>& times,
             KeyDrag& drag, std::optional<std::size_t>& scrub) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const float rowHeight = ImGui::GetTextLineHeight() + 2.0f, r = std::round(0.3f * rowHeight);
    bool moved = false;
    for (const Control* row : keyedControls(controls)) {
        const std::int32_t index = row->index;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool picked = view.control == index;
        draw->AddText(ImVec2(at.x, at.y), picked ? pickedColour : IM_COL32(190, 190, 190, 255), row->label.c_str());
        draw->AddLine(ImVec2(axis.left, at.y + rowHeight / 2), ImVec2(axis.left + axis.width, at.y + rowHeight / 2),
                      IM_COL32(60, 60, 66, 255));
        // Every row's button has the same name; the control's index tells them apart for ImGui.
        ImGui::PushID(index);
        ImGui::SetCursorScreenPos(ImVec2(axis.left - r, at.y));
        // Wider than the axis by a diamond's half width on each side, so that a tick at the very
        // edge can be grabbed whole.
        ImGui::InvisibleButton("##keys", ImVec2(std::max(1.0f, axis.width + 2 * r), rowHeight));
        markRect("row:" + row->label, axis.left, at.y, axis.width, rowHeight);
        const std::optional<std::size_t> under = tickUnder(*row, axis, times, io.MousePos.x, r + 2);
        if (ImGui::IsItemActivated()) {
            // A press anywhere on the row picks the control, on a tick or not.
            view.control = index;
            if (under) {
                // Alt counts as it is at the press; letting go of it later does not turn a copy
                // into a move. `at` starts on the key's own frame, so a press without a move
                // leaves the table and the key's exact time alone.
                drag = KeyDrag{true, index, row->keys[*under], io.KeyAlt, controls,
                               frameOfKey(times, row->keys[*under].time)};
                view.key = drag.key.time;
            }
        }
        // The frame it is let go on counts too: a quick hand moves and lets go at once.
        const bool held = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
        if (held && drag.active && drag.control == index) {
            const std::size_t n = axis.frameAt(io.MousePos.x, times.size());
            // Only a change of frame rebuilds the table, so holding still reports no move.
            if (n != drag.at) {
                moveDragged(controls, drag, times, n);
                drag.at = n;
                view.key = times[n];
                moved = true;
            }
        } else if (ImGui::IsItemActive()) {
            // `scrub` is written only here, so a frame the caller already holds from the ruler
            // survives when no row is pressed.
            scrub = axis.frameAt(io.MousePos.x, times.size());
        }
        // Comes after the move above, so that the refresh of the release can still place the key.
        if (!ImGui::IsItemActive() && drag.active && drag.control == index) drag.active = false;
        if (ImGui::IsItemHovered() && under && !ImGui::IsItemActive()) {
            const Key& k = row->keys[*under];
            ImGui::SetTooltip("%s: frame %zu, %s (%s)%s", row->label.c_str(), frameOfKey(times, k.time),
                              shortest(k.value).c_str(), interpolationName(k.interpolation),
                              "\ndrag to move it, Alt+drag to copy it");
        }
        ImGui::PopID();
        draw->PushClipRect(ImVec2(axis.left - r - 1, at.y), ImVec2(axis.left + axis.width + r + 1, at.y + rowHeight), true);
        // The row as it stands now: after a drag above, its keys have moved.
        if (const Control* c = controls.withIndex(index)) {
            for (const Key& k : c->keys) {
                if (std::isinf(k.time)) continue;
                const float x = axis.xOf(static_cast<double>(frameOfKey(times, k.time)));
                // Exact equality holds because view.key was copied from a key's time or from the
                // `times` entry given to the moved key.
                const bool pickedKey = picked && view.key && *view.key == k.time;
                diamond(draw, x, at.y + rowHeight / 2, r, pickedKey ? pickedColour : keyColour);
            }
        }
        draw->PopClipRect();
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + rowHeight));
    }
    ImGui::Dummy(ImVec2(0, 0));
    return moved;
}

void playhead(const FrameAxis& axis, std::size_t shown, float top, float bottom) {
    const float x = axis.xOf(static_cast<double>(shown));
    // Out of view it is left out altogether, since nothing here clips it to the axis.
    if (x < axis.left - 1 || x > axis.left + axis.width + 1) return;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    char text[24];
    std::snprintf(text, sizeof text, "%zu", shown);
    const ImVec2 size = ImGui::CalcTextSize(text);
    // The tab is centred on the line with 3 pixels to spare on each side of the number, so it
    // widens with the digits.
    draw->AddRectFilled(ImVec2(x - size.x / 2 - 3, top), ImVec2(x + size.x / 2 + 3, top + size.y), playheadColour, 3.0f);
    draw->AddText(ImVec2(x - size.x / 2, top), IM_COL32(20, 20, 24, 255), text);
    draw->AddLine(ImVec2(x, top + size.y), ImVec2(x, bottom), playheadColour);
}

}  // namespace spring::host

/*
 * Draws the motion as a stack of small curves with a row of contact marks below, and turns a mouse
 * held on them into a frame to show. motionPlots walks the table of plots from top to bottom; for
 * each, drawPlot finds the range of the known values, writes the label column and draws the part
 * of the curve in view. These strokes go straight to the window's draw list, which takes no input
 * and moves no cursor, so motionPlots steps the cursor itself and lays one invisible button over
 * the stack. Nothing is kept between refreshes.
 */
#include "host/viewer/plots.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/viewer/marks.h"

namespace spring::host {

namespace {

constexpr ImU32 plotColour = IM_COL32(120, 200, 255, 255);
constexpr ImU32 wallColour = IM_COL32(80, 210, 210, 255);
constexpr ImU32 floorColour = IM_COL32(200, 160, 110, 255);
constexpr ImU32 labelColour = IM_COL32(220, 220, 220, 255);
constexpr ImU32 quietColour = IM_COL32(150, 150, 156, 255);

/// Values apart by no more than this share of their size (or of 1) are one value rounded.
constexpr double rounding = 1e-9;

struct Plot {
    const char* name;
    const char* unit;
    double scale;  ///< from the fact to the unit shown
    double (*of)(const FrameFacts&);
};

// Rows appear on screen in this order. A scale of 100 turns a ratio of 0.85 into 85 %. The lambdas
// capture nothing, so they convert to plain function pointers; a spelled-out double keeps the
// return type equal to the pointer's, whatever type the field has.
const Plot plots[] = {
    {"height", "units", 1.0, [](const FrameFacts& f) { return f.centre[1]; }},
    {"speed", "units/s", 1.0, [](const FrameFacts& f) { return f.speed; }},
    {"energy (unit masses)", "units\xc2\xb2/s\xc2\xb2", 1.0, [](const FrameFacts& f) { return f.kinetic; }},
    {"squash (least extent)", "% of frame 0", 100.0, [](const FrameFacts& f) -> double { return f.least; }},
    {"stretch (largest extent)", "% of frame 0", 100.0, [](const FrameFacts& f) -> double { return f.largest; }},
};

/// The least and the largest of the finite values added, and whether they are one value rounded.
class RangeOfValues {
public:
    // The first finite value sets both ends, so the zeros the range starts with do not count: 5
    // then 7 gives 5 to 7, not 0 to 7.
    void add(double v) {
        if (!std::isfinite(v)) return;
        range_.low = any_ ? std::min(range_.low, v) : v;
        range_.high = any_ ? std::max(range_.high, v) : v;
        any_ = true;
    }
    PlotRange range() const {
        PlotRange range = range_;
        const double size = std::max({1.0, std::fabs(range.low), std::fabs(range.high)});
        // A range that is not flat has high above low, which drawPlot needs to divide by their
        // difference. For 1000 and 1000.0000005 the gap of 5e-7 is under 1e-9 * 1000 = 1e-6, so
        // they count as one value.
        range.flat = !(range.high - range.low > rounding * size);
        return range;
    }

private:
    PlotRange range_;
    bool any_ = false;
};

std::string number(double v) {
    char text[32];
    // Tiny values of either sign print as 0, not as -1e-15 or -0. The rest keep four significant
    // digits: 12346 becomes 1.235e+04.
    std::snprintf(text, sizeof text, "%.4g", std::fabs(v) < 5e-13 ? 0.0 : v);
    return text;
}

/// One plot: its label to the left of the axis, its curve on it.
void drawPlot(const Plot& plot, const std::vector<FrameFacts>& facts, const FrameAxis& axis, std::size_t shown,
              float height) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Read from the facts where they are drawn: a long shot's plots would otherwise copy
    // every frame's values at every refresh.
    const auto value = [&](std::size_t n) { return plot.of(facts[n]) * plot.scale; };
    // Taken over every known frame, not just those in view, so that zooming or panning does not
    // rescale the curve.
    RangeOfValues all;
    for (std::size_t n = 0; n < facts.size(); ++n) all.add(value(n));
    const PlotRange range = all.range();
    const float line = ImGui::GetTextLineHeight();
    char head[96];
    std::snprintf(head, sizeof head, "%s, %s", plot.name, plot.unit);
    draw->AddText(at, labelColour, head);
    // The facts may end before the frame shown; a dash then stands for its value.
    const std::string now = shown < facts.size() ? number(value(shown)) : std::string("-");
    const std::string span = range.flat ? "constant " + number((range.low + range.high) / 2)
                                        : number(range.low) + " to " + number(range.high);
    draw->AddText(ImVec2(at.x, at.y + line), quietColour, (now + "   (" + span + ")").c_str());
    draw->AddRectFilled(ImVec2(axis.left, at.y), ImVec2(axis.left + axis.width, at.y + height), IM_COL32(30, 30, 34, 255));
    const auto yOf = [&](double v) {
        if (range.flat || !std::isfinite(v)) return at.y + height / 2;
        // Screen y grows downward, so high lands near the top, with 2 pixels spare at each end: at
        // height 40, low is drawn at 38 and high at 2.
        return at.y + height - 2 - static_cast<float>((height - 4) * (v - range.low) / (range.high - range.low));
    };
    draw->PushClipRect(ImVec2(axis.left, at.y), ImVec2(axis.left + axis.width, at.y + height), true);
    // Clamped at 0 before the cast, since a negative double has no defined value as an unsigned
    // integer. For a view of 10.4 to 20.2, n runs from 10 to 21, so the segments start and end
    // outside the view and the clip cuts them.
    const std::size_t from = static_cast<std::size_t>(std::max(0.0, std::floor(axis.begin)));
    const std::size_t to = std::min(facts.size(), static_cast<std::size_t>(std::max(0.0, std::ceil(axis.end))) + 1);
    // Each segment joins frame n - 1 to n, hence the start at 1; a single fact draws no line.
    for (std::size_t n = std::max<std::size_t>(from, 1); n < to; ++n)
        draw->AddLine(ImVec2(axis.xOf(static_cast<double>(n - 1)), yOf(value(n - 1))),
                      ImVec2(axis.xOf(static_cast<double>(n)), yOf(value(n))), plotColour);
    draw->PopClipRect();
}

/// The contact marks, wall above and floor below, with their legend in the labels' column.
void drawContact(const std::vector<FrameFacts>& facts, const FrameAxis& axis, float height) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight(), box = std::round(0.6f * line);
    draw->AddText(at, labelColour, "contact:");
    float x = at.x + ImGui::CalcTextSize("contact: ").x;
    for (const auto& [name, colour] : {std::pair<const char*, ImU32>{"wall", wallColour}, {"floor", floorColour}}) {
        draw->AddRectFilled(ImVec2(x, at.y + (line - box) / 2), ImVec2(x + box, at.y + (line + box) / 2), colour);
        draw->AddText(ImVec2(x + box + 3, at.y), quietColour, name);
        x += box + 3 + ImGui::CalcTextSize(name).x + 8;
    }
    // Leaves a gap of 2 pixels between the rows: at height 16 the wall takes 0 to 7 and the floor
    // 9 to 16.
    const float half = height / 2 - 1;
    draw->PushClipRect(ImVec2(axis.left, at.y), ImVec2(axis.left + axis.width, at.y + height), true);
    // At least a pixel, so that a contact of one frame still shows when many frames share a pixel.
    const float wide = std::max(1.0f, axis.pixelsPerFrame());
    // The frames in view, and those each side whose mark, a pixel wide at the least, may reach
    // into it; the test below keeps only those that do.
    const double reach = std::ceil(wide / (2.0 * axis.pixelsPerFrame())) + 1.0;
    const double last = std::min(static_cast<double>(facts.size()), std::ceil(axis.end + reach) + 1.0);
    // Held to `last` as well, so that a view wholly past the known facts gives an empty loop.
    const std::size_t from = static_cast<std::size_t>(std::max(0.0, std::min(last, std::floor(axis.begin - reach))));
    const std::size_t to = static_cast<std::size_t>(std::max(0.0, last));
    for (std::size_t n = from; n < to; ++n) {
        const float x0 = axis.xOf(static_cast<double>(n)) - wide / 2;
        if (x0 > axis.left + axis.width || x0 + wide < axis.left) continue;
        if (facts[n].wall) draw->AddRectFilled(ImVec2(x0, at.y), ImVec2(x0 + wide, at.y + half), wallColour);
        if (facts[n].floor) draw->AddRectFilled(ImVec2(x0, at.y + half + 2), ImVec2(x0 + wide, at.y + height), floorColour);
    }
    draw->PopClipRect();
}

}  // namespace

// Measures the same "name, unit" text that drawPlot writes as its heading; change both together.
// The line of values below it is not measured.
float plotLabelWidth() {
    float widest = 0.0f;
    for (const Plot& plot : plots)
        widest = std::max(widest, ImGui::CalcTextSize((std::string(plot.name) + ", " + plot.unit).c_str()).x);
    return widest;
}

PlotRange plotRange(const std::vector<double>& values) {
    RangeOfValues range;
    for (double v : values) range.add(v);
    return range.range();
}

std::optional<std::size_t> motionPlots(const std::vector<FrameFacts>& facts, const FrameAxis& axis, std::size_t frames,
                                       std::size_t shown, float labelWidth) {
    const float line = ImGui::GetTextLineHeight(), height = 2 * line + 4;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    for (const Plot& plot : plots) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        drawPlot(plot, facts, axis, shown, height);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height + 2));
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    drawContact(facts, axis, line);
    // A click or a drag on any of them scrubs.
    ImGui::SetCursorScreenPos(ImVec2(axis.left, top.y));
    // ImGui refuses an invisible button of no size, hence the least width of 1.
    ImGui::InvisibleButton("##plots", ImVec2(std::max(1.0f, axis.width), at.y + line - top.y));
    markItem("plots");
    std::optional<std::size_t> scrub;
    // The button stays active while the mouse is held, even outside it; frameAt clamps such
    // positions to the shot. It is given the shot's `frames`, so a frame whose facts are not yet
    // known can be asked for.
    if (ImGui::IsItemActive()) scrub = axis.frameAt(ImGui::GetIO().MousePos.x, frames);
    ImGui::SetCursorScreenPos(ImVec2(top.x, at.y + line + 2));
    // Moving the cursor alone does not enlarge the window's content; an item placed there does.
    ImGui::Dummy(ImVec2(labelWidth, 0));
    return scrub;
}

}  // namespace spring::host

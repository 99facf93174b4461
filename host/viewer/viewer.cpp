#include "host/viewer/viewer.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>  // GetActiveID: the gesture a change is part of
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/commit/pending_output.h"
#include "host/gl/stage.h"
#include "host/looks/framing.h"
#include "host/looks/look_view.h"
#include "host/looks/onion_skin.h"
#include "host/frames/png_file.h"
#include "host/shot/directing_view.h"
#include "host/shot/live_timeline.h"
#include "host/shot/stage_view.h"
#include "host/signals/interrupt.h"
#include "host/timeline/playback_clock.h"
#include "host/values/settings_file.h"
#include "host/values/value_text.h"
#include "host/viewer/curve_editor.h"
#include "host/viewer/edit_history.h"
#include "host/viewer/layout.h"
#include "host/viewer/marks.h"
#include "host/viewer/panels.h"
#include "host/viewer/plots.h"
#include "host/viewer/timeline_view.h"
#include "host/viewer/window.h"

namespace spring::host {

namespace {

constexpr int ctrl = GLFW_MOD_CONTROL, shift = GLFW_MOD_SHIFT;

const ImVec4 noteColour(1.0f, 0.7f, 0.3f, 1.0f);

/// The panels' own sizes at 1280x720, times the scale: the control panel's width.
constexpr float controlsWidth = 380.0f;

/// A frame nobody sees, in the window's own context: the camera's matrices for the picture,
/// nothing rasterised. F runs through the shot in it.
class UnseenHere final : public FrameView {
public:
    UnseenHere(const Stage& stage, const LookAtCamera& camera, int width, int height)
        : stage_(stage), camera_(camera), width_(width), height_(height) {}
    void begin() const override { stage_.beginUnseen(camera_, width_, height_, 1, 1); }
    void end() const override {}

private:
    const Stage& stage_;
    LookAtCamera camera_;
    int width_, height_;
};

class Viewer {
public:
    explicit Viewer(const ViewDef& def);
    void run();

private:
    bool frame();
    void startShot();
    void changed(const ControlTable& before, unsigned gesture);
    /// The gesture a change of the panels is part of: the item held, or the one just let go
    /// of (whose last move comes with its release).
    unsigned gesture() const { return ImGui::GetActiveID() ? ImGui::GetActiveID() : held_; }
    void controlsChanged(const ControlTable& before);
    void restore(ControlTable table);
    void panels(const Layout& layout, double now);
    void controlsWindow();
    void cameraRow();
    void settingsRow();
    void timelineWindow(double now);
    void transportRow(double now);
    void optionsRow();
    void timelineArea(const ControlTable& before);
    void statusLines();
    void setIn(std::size_t first, std::size_t last);
    ShotSettings shownSettings() const;
    void load();
    void keys(double now, const ControlTable& before);
    void editKeys(const ControlTable& before);
    void cameraKeys();
    void pictureMouse(const Layout& layout);
    void frameTheBall();
    void drawPicture(const Layout& layout);
    void drawFrame(int width, int height);
    void saveScreenshot(int width, int height);
    void writeReport(bool states);
    /// How often `key` (GLFW's code) was pressed in this refresh with the modifiers `mods`
    /// (of Ctrl, Shift and Alt, exactly), and held repeating, when `repeat`.
    int hit(int key, int mods = 0, bool repeat = false) const;
    LookAtCamera view() const { return exactView_ ? *exactView_ : camera_.view(); }
    KeyContext keying() const;
    std::size_t lastFrame() const { return shot_.timeline().frames() - 1; }

    const ViewDef& def_;
    int shotWidth_, shotHeight_;
    bool sizeSet_;  ///< the size was given or loaded, and travels
    Shot shot_;
    /// A screenshot shows the clock's frames on the timeline in turn.
    const std::size_t sequence_;
    /// The whole shot simulated anew in the background after a change; none for a plug-in
    /// that cannot rewind, which the window then drives itself.
    std::optional<LiveTimeline> live_;
    std::unique_ptr<PendingOutput> screenshot_;
    std::optional<Window> window_;
    std::optional<Stage> stage_;
    const OrbitCamera home_;
    OrbitCamera camera_ = home_;
    /// The view as it was given (or framed), to the bit, until the orbit moves.
    std::optional<LookAtCamera> exactView_;
    std::array<std::optional<LookAtCamera>, 4> bookmarks_;
    PlaybackClock playback_;
    std::vector<KeyPress> keysHit_;  ///< in this refresh
    std::size_t next_ = 0;   ///< a screenshot's next of the sequence's frames
    std::size_t shown_ = 0;  ///< the frame on screen
    std::string settingsPath_;
    std::string status_;     ///< the outcome of the last save, load, copy or key
    bool fullNoted_ = false;
    int interpolation_ = 0;  ///< of the keys the panel sets: step, linear, smooth
    bool plots_;
    bool curve_ = false;
    bool panels_ = true;
    float timelineHeight_ = 200.0f;  ///< as the timeline last measured itself
    OnionSkin onion_;
    TimelineView timeline_;
    KeyDrag keyDrag_;
    CurveDrag curveDrag_;
    EditHistory history_;
    unsigned held_ = 0;  ///< the item held at the end of the last refresh
    // The jelly look (host/looks), made when first switched on.
    bool jelly_ = false;
    std::optional<LookView> look_;
    // For the tests' report: what the panels noted in this refresh, and in the one written.
    Marks marks_, written_;
};

Viewer::Viewer(const ViewDef& def)
    : def_(def),
      shotWidth_(def.shot.width),
      shotHeight_(def.shot.height),
      sizeSet_(def.sizeSet),
      shot_(def.shot),
      sequence_(def.shot.clock.frames()),
      playback_(shot_.timeline().fps, shot_.timeline().frames()),
      settingsPath_(def.shot.settingsFile.empty() ? "shot.json" : def.shot.settingsFile),
      plots_(def.plots),
      onion_(def.onion) {
    if (def.camera) camera_ = OrbitCamera::around(*def.camera), exactView_ = def.camera;
    shot_.start();
    onion_.faces = ballSurface(shot_.plugin());
    timeline_.seeAll(shot_.timeline().frames());
    const FrameRange whole{0, lastFrame()};
    setIn(def.range.value_or(whole).first, def.range.value_or(whole).last);
    if (!def.screenshot.empty()) screenshot_ = std::make_unique<PendingOutput>(def.screenshot, PendingOutput::Kind::file);
    window_.emplace(def.shot.width, def.shot.height, "springhost: " + shot_.modelName());
    glfwSwapInterval(screenshot_ ? 0 : 1);
    if (!shot_.rewinds())
        warn("plug-in '" + shot_.pluginPath() +
             "' lacks the exports saveState and loadState: scrubbing back cannot rewind the ball; Restart loads it "
             "afresh");
    stage_.emplace();
    jelly_ = def.look == Look::jelly;
    startShot();
    if (!screenshot_) playback_.play(glfwGetTime());
}

/// The timeline simulated whole in the background where the plug-in rewinds.
void Viewer::startShot() {
    live_.reset();
    if (shot_.rewinds()) live_.emplace(shot_);
}

/// The table changed from `before` in this frame, by the gesture `gesture` (0: a change of
/// its own): a step to undo, and the shot simulated anew.
void Viewer::changed(const ControlTable& before, unsigned gesture) {
    history_.changing(before, gesture);
    controlsChanged(before);
}

void Viewer::controlsChanged(const ControlTable& before) {
    if (live_) {
        live_->changed(before);
        return;
    }
    // Simulated here as it is shown: from the first frame the change touches, or a fresh
    // library for what init reads.
    const ControlChange change = firstDifference(before, shot_.controls(), shot_.timeline().times, shot_.readByInit());
    if (change.initRead)
        shot_.reload();
    else
        shot_.cache()->dropAfter(change.first == 0 ? 0 : change.first - 1);
}

/// An undone or redone table, put back whole: the frames it changes are simulated anew.
void Viewer::restore(ControlTable table) {
    const ControlTable before = shot_.controls();
    shot_.controls() = std::move(table);
    controlsChanged(before);
}

KeyContext Viewer::keying() const {
    return {playback_.frame(), shot_.timeline().times[playback_.frame()], static_cast<Interpolation>(interpolation_)};
}

void Viewer::run() {
    while (!glfwWindowShouldClose(window_->handle()))
        if (!frame()) return;
    if (!def_.report.empty()) writeReport(true);
}

/// One refresh of the window; false once a screenshot is saved.
bool Viewer::frame() {
    GLFWwindow* window = window_->handle();
    throwIfInterrupted();
    glfwPollEvents();
    keysHit_ = window_->takeKeys();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    window_->useScale(panelScale(window_->contentScale(), display.x, display.y));
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const double now = glfwGetTime();
    if (live_) {
        try {
            live_->update();
        } catch (const HostError& e) {
            status_ = e.what();
            warn(status_);
            live_.reset();
        }
    }
    if (screenshot_) {
        // The last frame twice: the panels drawn before it then show what it cached. Each
        // frame of the sequence waits for the background to reach it, as a user would.
        if (live_ && next_ < sequence_) {
            while (live_->baking() && live_->baked() <= shot_.timelineFrame(next_))
                live_->finish(std::chrono::milliseconds(50));
        }
        playback_.show(shot_.timelineFrame(std::min(next_, sequence_ - 1)), now);
    } else {
        playback_.advance(now);
    }
    if (playback_.playing()) timeline_.keepInView(playback_.frame(), shot_.timeline().frames());

    const float scale = ImGui::GetFontSize() / 14.0f;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const Layout layout = layOut(size.x, size.y, panels_, std::min(controlsWidth * scale, 0.4f * size.x),
                                 timelineHeight_, static_cast<double>(shotWidth_) / shotHeight_);
    const ControlTable before = shot_.controls();
    marks_ = Marks();
    noteMarksIn(def_.report.empty() ? nullptr : &marks_);
    if (panels_) panels(layout, now);
    keys(now, before);
    pictureMouse(layout);
    history_.follow(ImGui::GetActiveID(), shot_.controls());
    held_ = ImGui::GetActiveID();

    shown_ = playback_.frame();
    drawPicture(layout);
    noteMarksIn(nullptr);
    if (!def_.report.empty() && marks_ != written_) writeReport(false);
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (screenshot_ && next_ >= sequence_) {
        saveScreenshot(width, height);
        return false;
    }
    glfwSwapBuffers(window);
    if (screenshot_) ++next_;
    return true;
}

/// The window's background, and the picture drawn at its own size in its place.
void Viewer::drawPicture(const Layout& layout) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_->handle(), &width, &height);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (width <= 0 || height <= 0 || display.x <= 0 || display.y <= 0) return;
    glViewport(0, 0, width, height);
    glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // In the framebuffer's pixels, which a dense screen has more of than the window's.
    const double sx = width / display.x, sy = height / display.y;
    const PictureRect& p = layout.picture;
    const int w = std::max(1, static_cast<int>(std::lround(p.width * sx)));
    const int h = std::max(1, static_cast<int>(std::lround(p.height * sy)));
    const int x = static_cast<int>(std::lround(p.x * sx)), top = static_cast<int>(std::lround(p.y * sy));
    markRect("picture", static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.width),
             static_cast<float>(p.height));
    // Drawn in place, as a render of its size draws it: the stage clears no more than it.
    stage_->placeAt(x, height - top - h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, height - top - h, w, h);
    drawFrame(w, h);
    glDisable(GL_SCISSOR_TEST);
    stage_->placeAt(0, 0);
}

/// The frame on the timeline, or while the background is behind it the newest frame it
/// has; the stage alone before its first.
void Viewer::drawFrame(int width, int height) {
    static const std::vector<FrameFacts> none;
    const std::vector<FrameFacts>& facts = live_ ? live_->facts() : none;
    const std::optional<std::size_t> shown = live_ ? live_->shown(shown_) : std::optional<std::size_t>(shown_);
    const StageView stage(*stage_, view(), width, height);
    if (!shown) {
        stage.begin();
        stage.end();
        return;
    }
    const FrameView* inside = &stage;
    if (jelly_) {
        if (!look_) {
            LookOptions jelly;
            jelly.look = Look::jelly;
            jelly.names = def_.lookNames;
            look_.emplace(shot_, *stage_, jelly, width, height);
        }
        look_->resize(width, height);
        look_->at(view());
        inside = &*look_;
    }
    onion_.jelly = jelly_ && look_ && look_->jelly();
    shot_.showTimelineFrame(*shown, WithDirecting(WithOnionSkin(*inside, onion_, facts, *shown, view().eye), shot_));
    if (shot_.cache()->full() && !fullNoted_) fullNoted_ = true, warn(shot_.cacheFullNote());
}

/// The control panel down the left edge and the timeline along the bottom, docked.
void Viewer::panels(const Layout& layout, double now) {
    constexpr ImGuiWindowFlags docked = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos(ImVec2(layout.controls.x, layout.controls.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(layout.controls.width, layout.controls.height), ImGuiCond_Always);
    ImGui::Begin("Controls", nullptr, docked);
    markRect("controls", layout.controls.x, layout.controls.y, layout.controls.width, layout.controls.height);
    controlsWindow();
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(layout.timeline.x, layout.timeline.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(layout.timeline.width, layout.timeline.height), ImGuiCond_Always);
    ImGui::Begin("Timeline", nullptr, docked | ImGuiWindowFlags_NoScrollWithMouse);
    markRect("timeline", layout.timeline.x, layout.timeline.y, layout.timeline.width, layout.timeline.height);
    timelineWindow(now);
    ImGui::End();
}

void Viewer::controlsWindow() {
    ImGui::Text("model '%s'", shot_.modelName().c_str());
    settingsRow();
    cameraRow();
    ImGui::Separator();
    const ControlTable before = shot_.controls();
    ImGui::BeginChild("##rows");
    if (controlPanel(shot_.controls(), keying(), timeline_.control, shot_.director() != nullptr))
        changed(before, gesture());
    ImGui::EndChild();
}

void Viewer::cameraRow() {
    if (ImGui::Button("Reset camera")) camera_ = home_, exactView_.reset();
    ImGui::SameLine();
    if (ImGui::Button("Frame ball (F)")) frameTheBall();
    ImGui::SameLine();
    if (ImGui::Button("Copy camera")) {
        // The view as a render takes it, to the clipboard and the terminal.
        const std::string argument = def_.cameraOption(view());
        ImGui::SetClipboardText(argument.c_str());
        std::printf("%s\n", argument.c_str());
        std::fflush(stdout);
        status_ = "copied: " + argument;
    }
}

/// The settings file's name, Save, Load and "Copy render command".
void Viewer::settingsRow() {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::InputText("##settings", &settingsPath_);
    // Made only when asked for: at a refresh it would copy every control and key.
    const bool save = ImGui::Button("Save");
    markItem("button:Save");
    if (save) {
        try {
            writeSettingsFile(settingsPath_, shownSettings());
            status_ = "saved '" + settingsPath_ + "'";
        } catch (const HostError& e) {
            status_ = e.what();
            warn(status_);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Load")) load();
    ImGui::SameLine();
    const bool copy = ImGui::Button("Copy render command");
    markItem("button:Copy render command");
    if (copy) {
        const std::string command = def_.renderCommand({shownSettings(), def_.pluginAsNamed});
        ImGui::SetClipboardText(command.c_str());
        std::printf("%s\n", command.c_str());
        std::fflush(stdout);
        status_ = "copied: " + command;
    }
}

void Viewer::timelineWindow(double now) {
    transportRow(now);
    optionsRow();
    const ControlTable before = shot_.controls();
    timelineArea(before);
    statusLines();
    timelineHeight_ = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
}

void Viewer::transportRow(double now) {
    if (ImGui::Button(playback_.playing() ? "Pause" : "Play", ImVec2(ImGui::GetFontSize() * 4, 0))) playback_.toggle(now);
    ImGui::SameLine();
    if (ImGui::Button("Restart")) {
        // The range's first frame restored from the cache; a plug-in that cannot rewind is
        // loaded afresh.
        if (!live_) shot_.restart();
        playback_.show(timeline_.range.first, now);
        playback_.play(now);
    }
    ImGui::SameLine();
    bool loop = playback_.loop();
    if (ImGui::Checkbox("Loop", &loop)) playback_.setLoop(loop);
    ImGui::SameLine();
    ImGui::Text("| in %zu  out %zu", timeline_.range.first, timeline_.range.last);
    ImGui::SameLine();
    if (ImGui::SmallButton("I")) setIn(playback_.frame(), std::max(playback_.frame(), timeline_.range.last));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("in at the frame shown (I)");
    ImGui::SameLine();
    if (ImGui::SmallButton("O")) setIn(std::min(timeline_.range.first, playback_.frame()), playback_.frame());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("out at the frame shown (O)");
    ImGui::SameLine();
    if (ImGui::SmallButton("whole")) setIn(0, lastFrame());
    ImGui::SameLine();
    ImGui::TextUnformatted("| keys");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6);
    const char* interpolations[] = {"step", "linear", "smooth"};
    ImGui::Combo("##interpolation", &interpolation_, interpolations, 3);
    ImGui::SameLine();
    ImGui::BeginDisabled(!history_.canUndo());
    if (ImGui::SmallButton("Undo")) restore(history_.undo(shot_.controls()));
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!history_.canRedo());
    if (ImGui::SmallButton("Redo")) restore(history_.redo(shot_.controls()));
    ImGui::EndDisabled();
}

void Viewer::optionsRow() {
    ImGui::Checkbox("Jelly", &jelly_);
    ImGui::SameLine();
    ImGui::Checkbox("Plots", &plots_);
    markItem("check:Plots");
    ImGui::SameLine();
    ImGui::Checkbox("Curve", &curve_);
    markItem("check:Curve");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 5);
    ImGui::SliderInt("ghosts", &onion_.ghosts, 0, 8);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 5);
    ImGui::SliderInt("every", &onion_.every, 1, 30);
    ImGui::SameLine();
    ImGui::Checkbox("Trail", &onion_.trail);
    ImGui::SameLine();
    ImGui::TextDisabled("shot %s fps   display %.0f Hz", shortest(shot_.timeline().fps).c_str(), ImGui::GetIO().Framerate);
}

/// The ruler and the strip, the rows of keys, the plots and the curve, on one frame axis;
/// the wheel over them zooms it, the middle button drags it.
void Viewer::timelineArea(const ControlTable& before) {
    const float labelWidth = plotLabelWidth() + ImGui::GetFontSize();
    const float left = ImGui::GetCursorScreenPos().x;
    FrameAxis axis;
    axis.left = left + labelWidth;
    axis.width = std::max(1.0f, ImGui::GetContentRegionAvail().x - labelWidth);
    axis.begin = timeline_.begin, axis.end = timeline_.end;
    const std::vector<double>& times = shot_.timeline().times;
    const float top = ImGui::GetCursorScreenPos().y;
    std::optional<std::size_t> scrub = rulerAndStrip(axis, timeline_, *shot_.cache());
    if (keyRows(shot_.controls(), axis, timeline_, times, keyDrag_, scrub)) changed(before, gesture());
    if (plots_ && live_)
        if (const auto to = motionPlots(live_->facts(), axis, times.size(), playback_.frame(), labelWidth)) scrub = to;
    if (curve_) {
        const ControlTable now = shot_.controls();
        if (curveEditor(shot_.controls(), axis, timeline_, times, static_cast<Interpolation>(interpolation_), curveDrag_,
                        6.0f * ImGui::GetTextLineHeight(), scrub))
            changed(now, gesture());
    }
    const float bottom = ImGui::GetCursorScreenPos().y;
    playhead(axis, playback_.frame(), top, bottom);
    if (scrub) playback_.show(*scrub, glfwGetTime()), playback_.pause();
    const ImGuiIO& io = ImGui::GetIO();
    const bool over = ImGui::IsWindowHovered() && io.MousePos.y >= top && io.MousePos.y < bottom && io.MousePos.x >= axis.left;
    const std::size_t frames = times.size();
    if (over && io.MouseWheel != 0.0f)
        timeline_.zoom(io.MouseWheel, axis.begin + (io.MousePos.x - axis.left) / axis.width * (axis.end - axis.begin), frames);
    if (over && ImGui::IsMouseDragging(ImGuiMouseButton_Middle))
        timeline_.pan(-io.MouseDelta.x / axis.pixelsPerFrame(), frames);
}

/// The frame and the cache, the outcome of the last action, and the keys, each line wrapped
/// rather than cut.
void Viewer::statusLines() {
    const FrameClock& timeline = shot_.timeline();
    const FrameCache& cache = *shot_.cache();
    char line[320];
    std::snprintf(line, sizeof line, "frame %zu (0 to %zu)   time %.3f s", playback_.frame(), timeline.frames() - 1,
                  timeline.times[playback_.frame()]);
    std::string text = line;
    if (!cache.rewinds()) {
        ImGui::TextUnformatted(text.c_str());
        ImGui::TextColored(noteColour, "no saveState/loadState: scrubbing back cannot rewind");
    } else {
        std::snprintf(line, sizeof line, "   cached frames 0 to %zu: %s a frame, %s of %s",
                      cache.cachedFrames() == 0 ? 0 : cache.cachedFrames() - 1, bytesText(cache.frameBytes()).c_str(),
                      bytesText(cache.bytes()).c_str(), bytesText(cache.budget()).c_str());
        text += line;
        if (live_ && live_->baking()) {
            std::snprintf(line, sizeof line, "   simulating from frame %zu: %zu of %zu", live_->changedFrom(),
                          live_->baked(), timeline.frames());
            ImGui::PushStyleColor(ImGuiCol_Text, noteColour);
            ImGui::TextWrapped("%s%s", text.c_str(), line);
            ImGui::PopStyleColor();
        } else if (cache.full()) {
            ImGui::PushStyleColor(ImGuiCol_Text, noteColour);
            ImGui::TextWrapped("%s   full: later frames are simulated again", text.c_str());
            ImGui::PopStyleColor();
        } else {
            ImGui::TextWrapped("%s", text.c_str());
        }
    }
    ImGui::TextWrapped("%s", status_.empty() ? " " : status_.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("space play, left/right a frame, Home/End in/out, I/O set them, [ ] keys, S key all, K key the "
                       "control picked, Delete its key, Ctrl+Z/Ctrl+Shift+Z undo/redo; drag to orbit, middle-drag to "
                       "pan, wheel to zoom, F frame the ball, 1-4 views (Ctrl+1-4 keep one), Tab or H panels, Esc quits");
    ImGui::PopStyleColor();
}

/// In and out, with the playback that honours them.
void Viewer::setIn(std::size_t first, std::size_t last) {
    timeline_.range = {std::min(first, last), std::min(last, lastFrame())};
    playback_.setRange(timeline_.range.first, timeline_.range.last);
}

ShotSettings Viewer::shownSettings() const {
    // The camera once it has left the view a render starts from; the size once set.
    const LookAtCamera camera = view();
    const bool moved = camera.argument() != home_.view().argument();
    ShotSettings settings = settingsOf(shot_.controls(), shot_.def().rate, shot_.timeline().frames(), shotWidth_,
                                       shotHeight_, moved ? std::optional<LookAtCamera>(camera) : std::nullopt);
    if (!sizeSet_) settings.width.reset(), settings.height.reset();
    if (jelly_) settings.look = Look::jelly;
    if (onion_.ghosts > 0) {
        settings.onion = onion_.ghosts;
        if (onion_.every != OnionSkin().every) settings.onionEvery = onion_.every;
    }
    if (onion_.trail) settings.trail = true;
    if (timeline_.range != FrameRange{0, lastFrame()}) settings.range = timeline_.range;
    return settings;
}

/// A loaded file is a fresh shot, as a render of it is; a bad one applies nothing.
void Viewer::load() {
    ShotSettings loaded;
    FrameRate rate;
    FrameClock timeline;
    try {
        loaded = readSettingsFile(settingsPath_);
        const ShotDef defaults;
        rate = loaded.rate.value_or(defaults.rate);
        timeline = rate.clock(loaded.frames.value_or(defaults.clock.frames()));
        if (loaded.range && loaded.range->last >= timeline.frames())
            throw HostError("settings '" + settingsPath_ + "': key 'range': the shot has frames 0 to " +
                            std::to_string(timeline.frames() - 1));
        resolveKeyFrames(loaded.controls, rate);
        live_.reset();
        shot_.reload(loaded.controls, rate, timeline);
    } catch (const HostError& e) {
        status_ = e.what();
        warn(status_);
        if (!live_) startShot();
        return;
    }
    // The file's size is the picture's: its shape, not the window's.
    if (loaded.width) shotWidth_ = *loaded.width, shotHeight_ = *loaded.height, sizeSet_ = true;
    if (loaded.camera) camera_ = OrbitCamera::around(*loaded.camera), exactView_ = loaded.camera;
    if (loaded.look) jelly_ = *loaded.look == Look::jelly;
    if (loaded.onion) onion_.ghosts = *loaded.onion;
    if (loaded.onionEvery) onion_.every = *loaded.onionEvery;
    if (loaded.trail) onion_.trail = *loaded.trail;
    startShot();
    history_ = EditHistory();
    const bool looping = playback_.loop();
    playback_ = PlaybackClock(shot_.timeline().fps, shot_.timeline().frames());
    playback_.setLoop(looping);
    timeline_.seeAll(shot_.timeline().frames());
    const FrameRange range = loaded.range.value_or(FrameRange{0, lastFrame()});
    setIn(range.first, range.last);
    playback_.show(range.first, glfwGetTime());
    shown_ = range.first;
    fullNoted_ = false;
    status_ = "loaded '" + settingsPath_ + "'";
}

int Viewer::hit(int key, int mods, bool repeat) const {
    int count = 0;
    for (const KeyPress& k : keysHit_)
        count += k.key == key && (k.mods & (GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT)) == mods && (repeat || !k.repeat);
    return count;
}

void Viewer::keys(double now, const ControlTable& before) {
    const ImGuiIO& io = ImGui::GetIO();
    // Ctrl+Q quits even from a text field; Esc there leaves the field first.
    if (hit(GLFW_KEY_Q, ctrl) || (!io.WantCaptureKeyboard && hit(GLFW_KEY_ESCAPE)))
        glfwSetWindowShouldClose(window_->handle(), GLFW_TRUE);
    if (io.WantCaptureKeyboard || screenshot_) return;
    if (hit(GLFW_KEY_SPACE)) playback_.toggle(now);
    if (const int steps = hit(GLFW_KEY_RIGHT, 0, true) - hit(GLFW_KEY_LEFT, 0, true)) playback_.step(steps);
    if (hit(GLFW_KEY_HOME)) playback_.show(timeline_.range.first, now);
    if (hit(GLFW_KEY_END)) playback_.show(timeline_.range.last, now);
    if (hit(GLFW_KEY_I)) setIn(playback_.frame(), std::max(playback_.frame(), timeline_.range.last));
    if (hit(GLFW_KEY_O)) setIn(std::min(timeline_.range.first, playback_.frame()), playback_.frame());
    const std::vector<double>& times = shot_.timeline().times;
    for (int k = hit(GLFW_KEY_LEFT_BRACKET, 0, true); k > 0; --k)
        if (const auto to = previousKeyFrame(shot_.controls(), times, playback_.frame())) playback_.show(*to, now);
    for (int k = hit(GLFW_KEY_RIGHT_BRACKET, 0, true); k > 0; --k)
        if (const auto to = nextKeyFrame(shot_.controls(), times, playback_.frame())) playback_.show(*to, now);
    if (hit(GLFW_KEY_LEFT_BRACKET, 0, true) || hit(GLFW_KEY_RIGHT_BRACKET, 0, true))
        playback_.pause(), timeline_.keepInView(playback_.frame(), times.size());
    if ((hit(GLFW_KEY_TAB) + hit(GLFW_KEY_H)) % 2) panels_ = !panels_;
    editKeys(before);
    cameraKeys();
}

/// S, K, Delete, and undo and redo.
void Viewer::editKeys(const ControlTable& before) {
    if (hit(GLFW_KEY_Y, ctrl, true) || hit(GLFW_KEY_Z, ctrl | shift, true)) {
        if (history_.canRedo()) restore(history_.redo(shot_.controls()));
        status_ = history_.canRedo() ? "redone" : "redone: nothing more to redo";
    }
    if (hit(GLFW_KEY_Z, ctrl, true)) {
        if (history_.canUndo()) restore(history_.undo(shot_.controls()));
        status_ = history_.canUndo() ? "undone" : "undone: nothing more to undo";
    }
    const KeyContext at = keying();
    bool edited = false;
    if (hit(GLFW_KEY_S)) {
        edited = keyWhatDiffers(shot_.controls(), at);
        status_ = edited ? "keyed every control off its default at frame " + std::to_string(at.frame)
                         : "every control is at its default at frame " + std::to_string(at.frame);
    }
    if (hit(GLFW_KEY_K) && timeline_.control) {
        shot_.controls().setKey(*timeline_.control, Key{at.time, shot_.controls().valueAt(*timeline_.control, at.time),
                                                        at.interpolation, static_cast<long>(at.frame)});
        edited = true;
    }
    if (hit(GLFW_KEY_DELETE) && timeline_.control && timeline_.key) {
        shot_.controls().dropKey(*timeline_.control, *timeline_.key);
        timeline_.key.reset();
        edited = true;
    }
    if (edited) changed(before, 0);
}

/// F, the views kept under 1 to 4.
void Viewer::cameraKeys() {
    if (hit(GLFW_KEY_F)) frameTheBall();
    for (int k = 0; k < 4; ++k) {
        const bool keep = hit(GLFW_KEY_1 + k, ctrl), recall = hit(GLFW_KEY_1 + k);
        std::optional<LookAtCamera>& kept = bookmarks_[static_cast<std::size_t>(k)];
        if (keep) {
            kept = view();
            status_ = "view " + std::to_string(k + 1) + " kept: " + kept->argument();
        } else if (recall && kept) {
            camera_ = OrbitCamera::around(*kept), exactView_ = kept;
            status_ = "view " + std::to_string(k + 1);
        } else if (recall) {
            status_ = "no view kept under " + std::to_string(k + 1) + " (Ctrl+" + std::to_string(k + 1) + " keeps one)";
        }
    }
}

/// Over the picture: drag to orbit, middle-drag to pan, the wheel to zoom.
void Viewer::pictureMouse(const Layout& layout) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantCaptureMouse) return;
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        camera_.drag(io.MouseDelta.x, io.MouseDelta.y);
        exactView_.reset();
    }
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Middle)) {
        camera_.pan(io.MouseDelta.x, io.MouseDelta.y, layout.picture.height);
        exactView_.reset();
    }
    if (io.MouseWheel != 0.0f) {
        camera_.zoom(io.MouseWheel);
        exactView_.reset();
    }
}

/// F: the camera a render fits to the ball's whole path, turned as the view is now.
void Viewer::frameTheBall() {
    if (live_ && live_->baking()) {
        status_ = "F frames the ball once the shot is simulated: press it again in a moment";
        return;
    }
    try {
        LookOptions look;
        look.camera = CameraMove::fit;
        look.names = def_.lookNames;
        const double aspect = static_cast<double>(shotWidth_) / shotHeight_;
        const UnseenHere unseen(*stage_, view(), shotWidth_, shotHeight_);
        const LookAtCamera fitted = frameShot(shot_, look, view(), aspect, unseen).at(0);
        camera_ = OrbitCamera::around(fitted), exactView_ = fitted;
        status_ = "framed: " + fitted.argument();
    } catch (const HostError& e) {
        status_ = e.what();
    }
}

void Viewer::saveScreenshot(int width, int height) {
    std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // The window is opaque, whatever alpha the panels left in its buffer.
    for (std::size_t k = 3; k < pixels.size(); k += 4) pixels[k] = 255;
    writePng(screenshot_->temporary(), pixels.data(), width, height, true, false, screenshot_->path());
    screenshot_->commit();
    std::fprintf(stderr, "springhost: saved '%s' after %zu frames\n", screenshot_->path().c_str(), sequence_);
    if (!def_.report.empty()) writeReport(true);
}

/// For the tests: where the panels put what a test clicks, and, with `states`, once the
/// background has simulated every frame, each cached frame's state, to compare with a
/// straight run's. Written whole under a temporary name, so that a test never reads half.
void Viewer::writeReport(bool states) {
    if (states && live_) live_->finish(std::chrono::seconds(60));
    written_ = marks_;
    const std::string temporary = def_.report + ".part";
    {
        std::ofstream out(temporary);
        out << "{\"shown\": " << shown_ << ",\n \"rects\": {";
        const char* comma = "";
        for (const auto& [name, r] : marks_.rects) {
            out << comma << "\n  \"" << name << "\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3] << "]";
            comma = ",";
        }
        out << "},\n \"numbers\": {";
        comma = "";
        for (const auto& [name, v] : marks_.numbers) {
            out << comma << "\n  \"" << name << "\": " << shortest(v);
            comma = ",";
        }
        out << "},\n \"states\": [";
        const FrameCache& cache = *shot_.cache();
        static const char digits[] = "0123456789abcdef";
        for (std::size_t n = 0; states && n < cache.cachedFrames(); ++n) {
            out << (n ? ",\n  \"" : "\n  \"");
            for (std::uint8_t byte : cache.state(n)) out << digits[byte >> 4] << digits[byte & 15];
            out << '"';
        }
        out << "]}\n";
    }
    std::rename(temporary.c_str(), def_.report.c_str());
}

}  // namespace

void view(const ViewDef& def) { Viewer(def).run(); }

}  // namespace spring::host

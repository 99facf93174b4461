#include "host/viewer/viewer.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/values/settings_file.h"
#include "host/gl/stage.h"
#include "host/looks/look_view.h"
#include "host/commit/pending_output.h"
#include "host/outputs/png_file.h"
#include "host/shot/live_timeline.h"
#include "host/looks/onion_skin.h"
#include "host/shot/stage_view.h"
#include "host/signals/interrupt.h"
#include "host/timeline/playback_clock.h"
#include "host/viewer/panels.h"
#include "host/viewer/window.h"

namespace spring::host {

namespace {

bool pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

const ImVec4 noteColour(1.0f, 0.7f, 0.3f, 1.0f);

class Viewer {
public:
    explicit Viewer(const ViewDef& def);
    void run();

private:
    void startShot();
    void controlsChanged(const ControlTable& before);
    void playbackPanel(const ImVec2& display, double now);
    void timelineLines();
    void settingsRow();
    /// What the window shows, as a settings file and a render command carry it.
    ShotSettings shownSettings() const;
    void load();
    void keys(double now);
    void drawFrame(int width, int height);
    void saveScreenshot(int width, int height);
    LookAtCamera view() const { return exactView_ ? *exactView_ : camera_.view(); }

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
    /// The view as it was given, to the bit, until the orbit moves.
    std::optional<LookAtCamera> exactView_;
    PlaybackClock playback_;
    std::size_t next_ = 0;   ///< a screenshot's next of the sequence's frames
    std::size_t shown_ = 0;  ///< the frame on screen
    std::string settingsPath_;
    std::string status_;     ///< the outcome of the last save, load or copy
    bool fullNoted_ = false;
    int interpolation_ = 0;  ///< of the keys the panel sets: step, linear, smooth
    bool plots_;
    OnionSkin onion_;
    /// The frames played, from in to out.
    FrameRange range_;
    // The jelly look (host/looks), made when first switched on.
    bool jelly_ = false;
    std::optional<LookView> look_;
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
      onion_(def.onion),
      range_(def.range.value_or(FrameRange{0, shot_.timeline().frames() - 1})) {
    if (def.camera) camera_ = OrbitCamera::around(*def.camera), exactView_ = def.camera;
    shot_.start();
    onion_.faces = ballSurface(shot_.plugin());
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

void Viewer::run() {
    GLFWwindow* window = window_->handle();
    while (!glfwWindowShouldClose(window)) {
        throwIfInterrupted();
        glfwPollEvents();
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGuiIO& io = ImGui::GetIO();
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

        // The panels keep to the left and the bottom edge; the ball flies through the middle.
        const ImVec2 display = io.DisplaySize;
        const ControlTable before = shot_.controls();
        const KeyContext keying{playback_.frame(), shot_.timeline().times[playback_.frame()],
                                static_cast<Interpolation>(interpolation_)};
        if (controlPanel(shot_.controls(), std::min(380.0f, 0.3f * display.x), keying)) controlsChanged(before);
        playbackPanel(display, now);
        keys(now);

        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        shown_ = playback_.frame();
        if (width > 0 && height > 0) drawFrame(width, height);
        ImGui::Render();
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

        if (screenshot_ && next_ >= sequence_) {
            saveScreenshot(width, height);
            return;
        }
        glfwSwapBuffers(window);
        if (screenshot_) ++next_;
    }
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
    shot_.showTimelineFrame(*shown, WithOnionSkin(*inside, onion_, facts, *shown));
    if (shot_.cache()->full() && !fullNoted_) fullNoted_ = true, warn(shot_.cacheFullNote());
}

void Viewer::playbackPanel(const ImVec2& display, double now) {
    // Held to the corner, its lines fixed in number, so that it keeps its size as notes come
    // and go.
    ImGui::SetNextWindowPos(ImVec2(display.x - 8, display.y - 8), ImGuiCond_Always, ImVec2(1, 1));
    ImGui::SetNextWindowSize(ImVec2(std::min(520.0f, 0.62f * display.x), 0), ImGuiCond_Always);
    ImGui::Begin("Playback");
    ImGui::Text("model '%s'   shot %s fps   display %.0f Hz", shot_.modelName().c_str(),
                shortest(shot_.timeline().fps).c_str(), ImGui::GetIO().Framerate);
    if (ImGui::Button(playback_.playing() ? "Pause" : "Play", ImVec2(60, 0))) playback_.toggle(now);
    ImGui::SameLine();
    if (ImGui::Button("Restart")) {
        // Frame 0 restored from the cache; a plug-in that cannot rewind is loaded afresh.
        if (!live_) shot_.restart();
        playback_.show(0, now);
        playback_.play(now);
    }
    ImGui::SameLine();
    bool loop = playback_.loop();
    if (ImGui::Checkbox("Loop", &loop)) playback_.setLoop(loop);
    ImGui::SameLine();
    ImGui::Checkbox("Jelly", &jelly_);
    ImGui::SameLine();
    if (ImGui::Button("Reset camera")) camera_ = home_, exactView_.reset();
    ImGui::SameLine();
    if (ImGui::Button("Copy camera")) {
        // The view as a render takes it, to the clipboard and the terminal.
        const std::string argument = def_.cameraOption(view());
        ImGui::SetClipboardText(argument.c_str());
        std::printf("%s\n", argument.c_str());
        std::fflush(stdout);
    }

    const std::size_t last = shot_.timeline().frames() - 1;
    int frame = static_cast<int>(playback_.frame());
    const int lastFrame = static_cast<int>(last);
    if (ImGui::SliderInt("frame", &frame, 0, lastFrame, "%d", ImGuiSliderFlags_AlwaysClamp))
        playback_.show(static_cast<std::size_t>(std::clamp(frame, 0, lastFrame)), now);
    cacheStrip(*shot_.cache(), playback_.frame(), shot_.controls());
    if (plots_ && live_) motionPlots(live_->facts(), shot_.timeline().frames(), playback_.frame());
    timelineLines();

    ImGui::PushItemWidth(90);
    const char* interpolations[] = {"step", "linear", "smooth"};
    ImGui::Combo("keys", &interpolation_, interpolations, 3);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Checkbox("Plots", &plots_);
    ImGui::SameLine();
    ImGui::PushItemWidth(70);
    ImGui::SliderInt("ghosts", &onion_.ghosts, 0, 8);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::Checkbox("Trail", &onion_.trail);

    settingsRow();
    // One line, whatever it says.
    ImGui::TextUnformatted(status_.empty() ? " " : status_.c_str());
    ImGui::TextDisabled("keys: space play/pause, left/right a frame, Home/End, Esc or Ctrl+Q quits");
    ImGui::TextDisabled("mouse: drag to orbit, wheel to zoom; K keys a control at the frame shown");
    ImGui::End();
}

/// The frame and the cache, on two lines whatever they hold.
void Viewer::timelineLines() {
    const FrameClock& timeline = shot_.timeline();
    ImGui::Text("frame %zu (0 to %zu)   time %.3f s", playback_.frame(), timeline.frames() - 1,
                timeline.times[playback_.frame()]);
    const FrameCache& cache = *shot_.cache();
    if (!cache.rewinds()) {
        ImGui::TextColored(noteColour, "no saveState/loadState: scrubbing back cannot rewind");
        return;
    }
    char line[256];
    std::snprintf(line, sizeof line, "cached frames 0 to %zu: %s a frame, %s of %s",
                  cache.cachedFrames() == 0 ? 0 : cache.cachedFrames() - 1, bytesText(cache.frameBytes()).c_str(),
                  bytesText(cache.bytes()).c_str(), bytesText(cache.budget()).c_str());
    if (live_ && live_->baking()) {
        char more[96];
        std::snprintf(more, sizeof more, "   simulating from frame %zu: %zu of %zu", live_->changedFrom(),
                      live_->baked(), timeline.frames());
        ImGui::TextColored(noteColour, "%s%s", line, more);
    } else if (cache.full()) {
        ImGui::TextColored(noteColour, "%s   full: later frames are simulated again", line);
    } else {
        ImGui::TextUnformatted(line);
    }
}

/// The settings file's name, Save, Load and "Copy render command".
void Viewer::settingsRow() {
    ImGui::PushItemWidth(150);
    ImGui::InputText("##settings", &settingsPath_);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    const ShotSettings settings = shownSettings();
    if (ImGui::Button("Save")) {
        try {
            writeSettingsFile(settingsPath_, settings);
            status_ = "saved '" + settingsPath_ + "'";
        } catch (const HostError& e) {
            status_ = e.what();
            warn(status_);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Load")) load();
    ImGui::SameLine();
    if (ImGui::Button("Copy render command")) {
        const std::string command = def_.renderCommand({settings, def_.pluginAsNamed});
        ImGui::SetClipboardText(command.c_str());
        std::printf("%s\n", command.c_str());
        std::fflush(stdout);
        status_ = "copied: " + command;
    }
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
    if (range_ != FrameRange{0, shot_.timeline().frames() - 1}) settings.range = range_;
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
    if (loaded.width) {
        shotWidth_ = *loaded.width;
        shotHeight_ = *loaded.height;
        glfwSetWindowSize(window_->handle(), shotWidth_, shotHeight_);
    }
    sizeSet_ = sizeSet_ || loaded.width.has_value();
    if (loaded.camera) camera_ = OrbitCamera::around(*loaded.camera), exactView_ = loaded.camera;
    if (loaded.look) jelly_ = *loaded.look == Look::jelly;
    if (loaded.onion) onion_.ghosts = *loaded.onion;
    if (loaded.onionEvery) onion_.every = *loaded.onionEvery;
    if (loaded.trail) onion_.trail = *loaded.trail;
    range_ = loaded.range.value_or(FrameRange{0, timeline.frames() - 1});
    startShot();
    const bool looping = playback_.loop();
    playback_ = PlaybackClock(shot_.timeline().fps, shot_.timeline().frames());
    playback_.setLoop(looping);
    shown_ = 0;
    fullNoted_ = false;
    status_ = "loaded '" + settingsPath_ + "'";
}

void Viewer::keys(double now) {
    const ImGuiIO& io = ImGui::GetIO();
    // Ctrl+Q quits even from a text field; Esc there leaves the field first. (This Dear ImGui
    // names no Q: its keys are indexed by GLFW's codes.)
    if ((io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) || (!io.WantCaptureKeyboard && pressed(ImGuiKey_Escape, false)))
        glfwSetWindowShouldClose(window_->handle(), GLFW_TRUE);
    if (!io.WantCaptureKeyboard && !screenshot_) {
        if (pressed(ImGuiKey_Space, false)) playback_.toggle(now);
        if (pressed(ImGuiKey_LeftArrow, true)) playback_.step(-1);
        if (pressed(ImGuiKey_RightArrow, true)) playback_.step(1);
        if (pressed(ImGuiKey_Home, false)) playback_.show(0, now);
        if (pressed(ImGuiKey_End, false)) playback_.show(shot_.timeline().frames() - 1, now);
    }
    if (!io.WantCaptureMouse) {
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            camera_.drag(io.MouseDelta.x, io.MouseDelta.y);
            exactView_.reset();
        }
        if (io.MouseWheel != 0.0f) {
            camera_.zoom(io.MouseWheel);
            exactView_.reset();
        }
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
    std::fprintf(stderr, "springhost: saved '%s' after %zu frames\n", screenshot_->path().c_str(),
                 sequence_);
}

}  // namespace

void view(const ViewDef& def) { Viewer(def).run(); }

}  // namespace spring::host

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
#include "host/cli/settings_file.h"
#include "host/gl/stage.h"
#include "host/looks/look_view.h"
#include "host/outputs/pending_output.h"
#include "host/outputs/png_file.h"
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
    explicit Viewer(const ViewOptions& options);
    void run();

private:
    void playbackPanel(const ImVec2& display, double now);
    void settingsRow();
    void load();
    void keys(double now);
    void drawShot();
    void saveScreenshot(int width, int height);

    const ViewOptions& options_;
    /// --screenshot shows the clock's frames on the timeline in turn.
    const TimelineFrames sequence_;
    FrameRate rate_;
    FrameClock timeline_;
    int shotWidth_, shotHeight_;
    Shot shot_;
    /// The plug-in as --plugin named it, for the render command; empty for the default one.
    std::string plugin_;
    std::unique_ptr<PendingOutput> screenshot_;
    std::optional<Window> window_;
    std::optional<Stage> stage_;
    const OrbitCamera home_;
    OrbitCamera camera_ = home_;
    PlaybackClock playback_;
    std::size_t next_ = 0;   ///< --screenshot: the next of the sequence's frames
    std::size_t shown_ = 0;  ///< the frame on screen
    std::string settingsPath_;
    std::string status_;     ///< the outcome of the last save, load or copy
    bool fullNoted_ = false;
    // The jelly look (host/looks), made when first switched on.
    bool jelly_ = false;
    std::optional<LookView> look_;
};

Viewer::Viewer(const ViewOptions& options)
    : options_(options),
      sequence_(onTimeline(options.clock, options.rate)),
      rate_(options.rate),
      timeline_(sequence_.timeline),
      shotWidth_(options.width),
      shotHeight_(options.height),
      shot_(options.plugin, options.settings),
      plugin_(options.plugin == defaultPluginPath() ? "" : options.plugin),
      playback_(timeline_.fps, timeline_.frames()),
      settingsPath_(options.settingsFile.empty() ? "shot.json" : options.settingsFile) {
    shot_.start(timeline_.times.front());
    for (const std::string& warning : shot_.warnings()) warn(warning);
    shot_.keepTimeline(timeline_, options.cacheBudget);
    if (!options.screenshot.empty())
        screenshot_ = std::make_unique<PendingOutput>(options.screenshot, PendingOutput::Kind::file);
    window_.emplace(options.width, options.height, "springhost: " + shot_.modelName());
    glfwSwapInterval(screenshot_ ? 0 : 1);
    if (!shot_.rewinds())
        warn("plug-in '" + shot_.pluginPath() +
             "' lacks the exports saveState and loadState: scrubbing back cannot rewind the ball; Restart loads it "
             "afresh");
    stage_.emplace();
    jelly_ = options.look == Look::jelly;
    if (!screenshot_) playback_.play(glfwGetTime());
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
        if (screenshot_)
            // The last frame twice: the panels drawn before it then show what it cached.
            playback_.show(sequence_.shown[std::min(next_, sequence_.shown.size() - 1)], now);
        else
            playback_.advance(now);

        // The panels keep to the left and the bottom edge; the ball flies through the middle.
        const ImVec2 display = io.DisplaySize;
        // A control changed at the frame on screen: what was simulated after it is stale.
        if (controlPanel(shot_.controls(), std::min(340.0f, 0.3f * display.x))) shot_.cache()->dropAfter(shown_);
        playbackPanel(display, now);
        keys(now);

        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        shown_ = playback_.frame();
        if (width > 0 && height > 0) {
            if (jelly_) {
                if (!look_) look_.emplace(shot_, *stage_, LookOptions{Look::jelly}, width, height);
                look_->resize(width, height);
                look_->at(camera_.view());
                shot_.show(shown_, *look_);
            } else {
                shot_.show(shown_, StageView(*stage_, camera_.view(), width, height));
            }
            if (shot_.cache()->full() && !fullNoted_) fullNoted_ = true, warn(shot_.cache()->fullNote());
        }
        ImGui::Render();
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

        if (screenshot_ && next_ >= sequence_.shown.size()) {
            saveScreenshot(width, height);
            return;
        }
        glfwSwapBuffers(window);
        if (screenshot_) ++next_;
    }
}

void Viewer::playbackPanel(const ImVec2& display, double now) {
    // Held to the corner and fitted to its lines, which come and go (notes, status).
    ImGui::SetNextWindowPos(ImVec2(display.x - 8, display.y - 8), ImGuiCond_Always, ImVec2(1, 1));
    ImGui::SetNextWindowSize(ImVec2(std::min(480.0f, 0.6f * display.x), 0), ImGuiCond_Always);
    ImGui::Begin("Playback");
    ImGui::Text("model '%s'   shot %s fps   display %.0f Hz", shot_.modelName().c_str(),
                shortest(timeline_.fps).c_str(), ImGui::GetIO().Framerate);
    if (ImGui::Button(playback_.playing() ? "Pause" : "Play", ImVec2(60, 0))) playback_.toggle(now);
    ImGui::SameLine();
    if (ImGui::Button("Restart")) {
        // Frame 0 restored from the cache; a plug-in that cannot rewind is loaded afresh.
        shot_.restart();
        playback_.show(0, now);
        playback_.play(now);
    }
    ImGui::SameLine();
    bool loop = playback_.loop();
    if (ImGui::Checkbox("Loop", &loop)) playback_.setLoop(loop);
    ImGui::SameLine();
    ImGui::Checkbox("Jelly", &jelly_);
    ImGui::SameLine();
    if (ImGui::Button("Reset camera")) camera_ = home_;
    ImGui::SameLine();
    if (ImGui::Button("Copy camera")) {
        // The view as render's --camera takes it, to the clipboard and the terminal.
        const std::string argument = "--camera \"" + camera_.view().argument() + "\"";
        ImGui::SetClipboardText(argument.c_str());
        std::printf("%s\n", argument.c_str());
        std::fflush(stdout);
    }

    const std::size_t last = timeline_.frames() - 1;
    int frame = static_cast<int>(playback_.frame());
    const int lastFrame = static_cast<int>(last);
    if (ImGui::SliderInt("frame", &frame, 0, lastFrame, "%d", ImGuiSliderFlags_AlwaysClamp))
        playback_.show(static_cast<std::size_t>(std::clamp(frame, 0, lastFrame)), now);
    const FrameCache& cache = *shot_.cache();  // Restart may have made a new one
    cacheStrip(cache, playback_.frame());
    ImGui::Text("frame %zu (0 to %zu)   time %.3f s", playback_.frame(), last, timeline_.times[playback_.frame()]);
    if (cache.rewinds()) {
        ImGui::Text("cached frames 0 to %zu: %s a frame, %s of %s", cache.cachedFrames() - 1,
                    bytesText(cache.frameBytes()).c_str(), bytesText(cache.bytes()).c_str(),
                    bytesText(cache.budget()).c_str());
        if (cache.full()) ImGui::TextColored(noteColour, "cache full: later frames are simulated again");
    } else {
        ImGui::TextColored(noteColour, "no saveState/loadState: scrubbing back cannot rewind");
    }
    settingsRow();
    if (!status_.empty()) ImGui::TextWrapped("%s", status_.c_str());
    ImGui::TextDisabled("keys: space play/pause, left/right a frame, Home/End, Esc or Ctrl+Q quits");
    ImGui::TextDisabled("mouse: drag to orbit, wheel to zoom");
    ImGui::End();
}

/// The settings file's name, Save, Load and "Copy render command".
void Viewer::settingsRow() {
    ImGui::PushItemWidth(150);
    ImGui::InputText("##settings", &settingsPath_);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    const ShotSettings settings = settingsOf(shot_.controls(), rate_, timeline_.frames(), shotWidth_, shotHeight_);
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
        // The camera too, once it has left the view a render starts from.
        const std::string view = camera_.view().argument();
        const std::string command = renderCommand(settings, plugin_, view == home_.view().argument() ? "" : view) +
                                    (jelly_ ? " --look jelly" : "");
        ImGui::SetClipboardText(command.c_str());
        std::printf("%s\n", command.c_str());
        std::fflush(stdout);
        status_ = "copied: " + command;
    }
}

/// A loaded file is a fresh shot, as a render of it is; a bad one applies nothing.
void Viewer::load() {
    ShotSettings loaded;
    FrameRate rate;
    FrameClock timeline;
    try {
        loaded = readSettingsFile(settingsPath_);
        const ShotOptions defaults;
        rate = loaded.rate.value_or(defaults.rate);
        timeline = rate.clock(loaded.frames.value_or(defaults.clock.frames()));
        shot_.reload(loaded.controls, timeline);
    } catch (const HostError& e) {
        status_ = e.what();
        warn(status_);
        return;
    }
    rate_ = rate;
    timeline_ = timeline;
    if (loaded.width) {
        shotWidth_ = *loaded.width;
        shotHeight_ = *loaded.height;
        glfwSetWindowSize(window_->handle(), shotWidth_, shotHeight_);
    }
    for (const std::string& warning : shot_.warnings()) warn(warning);
    const bool looping = playback_.loop();
    playback_ = PlaybackClock(timeline_.fps, timeline_.frames());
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
        if (pressed(ImGuiKey_End, false)) playback_.show(timeline_.frames() - 1, now);
    }
    if (!io.WantCaptureMouse) {
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) camera_.drag(io.MouseDelta.x, io.MouseDelta.y);
        if (io.MouseWheel != 0.0f) camera_.zoom(io.MouseWheel);
    }
}

void Viewer::saveScreenshot(int width, int height) {
    std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    writePng(screenshot_->temporary(), pixels.data(), width, height, true, false, screenshot_->path());
    screenshot_->commit();
    std::fprintf(stderr, "springhost: saved '%s' after %zu frames\n", screenshot_->path().c_str(),
                 sequence_.shown.size());
}

}  // namespace

void view(const ViewOptions& options) {
    if (options.clock.frames() == 0) throw UsageError("nothing to show: no frames");
    Viewer(options).run();
}

}  // namespace spring::host

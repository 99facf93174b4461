// springhost view: the shot in a window as an animator's timeline: the plug-in's controls as
// sliders, a timeline that scrubs and plays at the shot's frame rate over a cache of the
// simulated frames, settings that save, load and turn into a render command, and an orbit
// camera.

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>
#include <imgui_internal.h>  // TempInputIsActive: a slider's typed input is not snapped
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/commands/commands.h"
#include "host/host_error.h"
#include "host/number_format.h"
#include "host/outputs/pending_output.h"
#include "host/outputs/png_file.h"
#include "host/session/plugin_session.h"
#include "host/settings_file.h"
#include "host/signals/interrupt.h"
#include "host/stage.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/playback_clock.h"

namespace spring::host {

namespace {

std::string glfwProblem = "unknown error";

void onGlfwError(int, const char* description) { glfwProblem = description ? description : "unknown error"; }

/// The timeline's cached frames, as 3D applications colour a baked range.
constexpr ImU32 cachedColour = IM_COL32(255, 150, 0, 255);
constexpr ImU32 uncachedColour = IM_COL32(70, 70, 76, 255);

/// The window with its GL context and the panels on it, released in order whatever happens.
struct Window {
    GLFWwindow* handle = nullptr;
    bool imgui = false;

    Window(int width, int height, const std::string& title) {
        glfwSetErrorCallback(onGlfwError);
        if (!glfwInit()) throw HostError("cannot open a window: " + glfwProblem);
        handle = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        if (!handle) {
            glfwTerminate();
            throw HostError("cannot open a window: " + glfwProblem);
        }
        glfwMakeContextCurrent(handle);
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini left in the working directory
        ImGui::StyleColorsDark();
        ImGui_ImplGlfw_InitForOpenGL(handle, true);
        ImGui_ImplOpenGL2_Init();
        imgui = true;
    }
    ~Window() {
        if (imgui) {
            ImGui_ImplOpenGL2_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
        }
        glfwDestroyWindow(handle);
        // GLFW is not terminated: that closes the display and unloads the GL driver, whose
        // own allocations the leak checker then cannot place. The process ends next.
    }
};

/// The loaded plug-in, its session with the controls, and the cache of its timeline.
struct Model {
    std::string path;
    std::size_t budget = FrameCache::defaultBudget;
    std::unique_ptr<ControlTable> controls;
    std::unique_ptr<PluginLibrary> plugin;
    std::unique_ptr<PluginSession> session;
    std::unique_ptr<SessionStates> states;
    std::unique_ptr<FrameCache> cache;

    /// A fresh shot: the library loaded afresh (a second init would not reset the ball's
    /// behaviour), started with `settings` on `timeline`. Returns the settings' warnings.
    std::vector<std::string> load(std::vector<Setting> settings, const FrameClock& timeline) {
        unload();
        controls = std::make_unique<ControlTable>(std::move(settings));
        start(timeline);
        return controls->checkSettings();
    }
    /// The library loaded afresh with the controls as they stand.
    void reload(const FrameClock& timeline) {
        unload();
        start(timeline);
    }

private:
    void unload() {
        cache.reset();
        states.reset();
        session.reset();
        plugin.reset();
    }
    void start(const FrameClock& timeline) {
        plugin = std::make_unique<PluginLibrary>(path);
        session = std::make_unique<PluginSession>(*plugin, *controls);
        session->start(timeline.times.front());
        states = std::make_unique<SessionStates>(*session);
        cache = std::make_unique<FrameCache>(*states, timeline, budget);
    }
};

/// The decimals a slider shows for a step: 0.01 shows two.
int decimalsOf(float step) {
    const std::string text = shortest(step);
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

/// The control panel: one slider per control (a checkbox for a 0/1 toggle), each with a
/// button back to its registered default. A dragged value lands on the control's step or
/// its default; a typed one (ctrl-click) is taken as typed. Nothing is clamped to the
/// range. Returns whether a value changed.
bool controlPanel(ControlTable& controls, float width) {
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_FirstUseEver);
    ImGui::Begin("Controls");
    ImGui::PushItemWidth(-110);  // room for the labels
    bool any = false;
    for (const Control& c : controls.controls()) {
        ImGui::PushID(c.index);
        const double fallback = static_cast<double>(c.defaultValue);
        double value = c.value;
        bool changed = false;
        ImGui::BeginDisabled(c.value == fallback && c.schedule.empty());
        if (ImGui::SmallButton("R")) value = fallback, changed = true;
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("back to the default, %s", shortest(c.defaultValue).c_str());
        ImGui::SameLine();
        if (c.min == 0.0f && c.max == 1.0f && c.step == 1.0f) {
            bool on = value != 0.0;
            if (ImGui::Checkbox(c.label.c_str(), &on)) value = on ? 1.0 : 0.0, changed = true;
        } else {
            const double min = sliderMin(c), max = sliderMax(c);
            const double step = parseNumber(shortest(c.step)).value_or(0.0);
            // A value off the step's grid (a default such as 0.5 with step 1, a typed value)
            // shows as it is.
            const bool onGrid = step <= 0.0 || std::fabs(value / step - std::round(value / step)) < 1e-6;
            char gridFormat[16];
            std::snprintf(gridFormat, sizeof gridFormat, "%%.%df", decimalsOf(c.step));
            const ImGuiID id = ImGui::GetID(c.label.c_str());
            if (ImGui::SliderScalar(c.label.c_str(), ImGuiDataType_Double, &value, &min, &max,
                                    onGrid ? gridFormat : "%.6g", ImGuiSliderFlags_NoRoundToFormat)) {
                changed = true;
                if (!ImGui::TempInputIsActive(id)) value = snapToStep(c, value);
            }
            if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
                ImGui::SetTooltip("range %s to %s, step %s, default %s; ctrl-click to type a value",
                                  shortest(c.min).c_str(), shortest(c.max).c_str(), shortest(c.step).c_str(),
                                  shortest(c.defaultValue).c_str());
        }
        if (changed && (value != c.value || !c.schedule.empty())) {
            controls.set(c.index, value);
            any = true;
        }
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    ImGui::End();
    return any;
}

/// The strip under the timeline: the cached frames in colour, the frame shown as a tick.
void cacheStrip(const FrameCache& cache, std::size_t shown) {
    const float width = ImGui::CalcItemWidth(), height = 6.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const double frames = static_cast<double>(cache.timeline().frames());
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), uncachedColour);
    if (cache.cachedFrames() > 0) {
        const float end = static_cast<float>(width * static_cast<double>(cache.cachedFrames()) / frames);
        draw->AddRectFilled(at, ImVec2(at.x + end, at.y + height), cachedColour);
    }
    const float x = at.x + static_cast<float>(width * (static_cast<double>(shown) + 0.5) / frames);
    draw->AddLine(ImVec2(x, at.y - 1), ImVec2(x, at.y + height + 1), IM_COL32(255, 255, 255, 255));
    ImGui::Dummy(ImVec2(width, height));
}

bool pressed(ImGuiKey key, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat); }

}  // namespace

int runView(const ViewOptions& options) {
    if (options.clock.frames() == 0) throw HostError("nothing to show: no frames");
    // The timeline of the shot; --screenshot shows the clock's frames on it in turn.
    const TimelineFrames sequence = onTimeline(options.clock, options.rate);
    FrameRate rate = options.rate;
    FrameClock timeline = sequence.timeline;
    int shotWidth = options.width, shotHeight = options.height;

    Model model;
    model.path = options.plugin;
    model.budget = options.cacheBudget;
    for (const std::string& warning : model.load(options.settings, timeline)) warn(warning);
    const std::string plugin = options.plugin == defaultPluginPath() ? "" : options.plugin;
    const std::string cannotRewind = "plug-in '" + model.plugin->path() +
                                     "' lacks the exports saveState and loadState: scrubbing back cannot "
                                     "rewind the ball; Restart loads it afresh";

    std::unique_ptr<PendingOutput> screenshot;
    if (!options.screenshot.empty())
        screenshot = std::make_unique<PendingOutput>(options.screenshot, PendingOutput::Kind::file);

    Window window(options.width, options.height, "springhost: " + model.session->modelName());
    glfwSwapInterval(screenshot ? 0 : 1);
    if (!model.cache->rewinds()) warn(cannotRewind);
    const Stage stage;
    const OrbitCamera home;
    OrbitCamera camera = home;

    PlaybackClock playback(timeline.fps, timeline.frames());
    if (!screenshot) playback.play(glfwGetTime());
    std::size_t next = 0;    // --screenshot: the next of the sequence's frames
    std::size_t shown = 0;   // the frame on screen
    std::string settingsPath = options.settingsFile.empty() ? "shot.json" : options.settingsFile;
    std::string status;      // the outcome of the last save, load or copy
    bool fullNoted = false;
    std::vector<std::uint8_t> pixels;
    while (!glfwWindowShouldClose(window.handle)) {
        throwIfInterrupted();
        glfwPollEvents();
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        const double now = glfwGetTime();
        if (screenshot)
            // The last frame twice: the panels drawn before it then show what it cached.
            playback.show(sequence.shown[std::min(next, sequence.shown.size() - 1)], now);
        else
            playback.advance(now);
        const std::size_t last = timeline.frames() - 1;

        // The panels keep to the left and the bottom edge; the ball flies through the middle.
        const ImVec2 display = io.DisplaySize;
        // A control changed at the frame on screen: what was simulated after it is stale.
        if (controlPanel(*model.controls, std::min(340.0f, 0.3f * display.x))) model.cache->dropAfter(shown);

        // Held to the corner and fitted to its lines, which come and go (notes, status).
        ImGui::SetNextWindowPos(ImVec2(display.x - 8, display.y - 8), ImGuiCond_Always, ImVec2(1, 1));
        ImGui::SetNextWindowSize(ImVec2(std::min(480.0f, 0.6f * display.x), 0), ImGuiCond_Always);
        ImGui::Begin("Playback");
        ImGui::Text("model '%s'   shot %s fps   display %.0f Hz", model.session->modelName().c_str(),
                    shortest(timeline.fps).c_str(), io.Framerate);
        if (ImGui::Button(playback.playing() ? "Pause" : "Play", ImVec2(60, 0))) playback.toggle(now);
        ImGui::SameLine();
        if (ImGui::Button("Restart")) {
            // Frame 0 restored from the cache; a plug-in that cannot rewind is loaded afresh.
            if (!model.cache->rewinds()) model.reload(timeline);
            playback.show(0, now);
            playback.play(now);
        }
        ImGui::SameLine();
        bool loop = playback.loop();
        if (ImGui::Checkbox("Loop", &loop)) playback.setLoop(loop);
        ImGui::SameLine();
        if (ImGui::Button("Reset camera")) camera = home;
        ImGui::SameLine();
        if (ImGui::Button("Copy camera")) {
            // The view as render's --camera takes it, to the clipboard and the terminal.
            const std::string argument = "--camera \"" + camera.view().argument() + "\"";
            ImGui::SetClipboardText(argument.c_str());
            std::printf("%s\n", argument.c_str());
            std::fflush(stdout);
        }

        int frame = static_cast<int>(playback.frame());
        const int lastFrame = static_cast<int>(last);
        if (ImGui::SliderInt("frame", &frame, 0, lastFrame, "%d", ImGuiSliderFlags_AlwaysClamp))
            playback.show(static_cast<std::size_t>(std::clamp(frame, 0, lastFrame)), now);
        const FrameCache& current = *model.cache;  // Restart may have made a new one
        cacheStrip(current, playback.frame());
        ImGui::Text("frame %zu (0 to %zu)   time %.3f s", playback.frame(), last, timeline.times[playback.frame()]);
        if (current.rewinds()) {
            ImGui::Text("cached frames 0 to %zu: %s a frame, %s of %s", current.cachedFrames() - 1,
                        bytesText(current.frameBytes()).c_str(), bytesText(current.bytes()).c_str(),
                        bytesText(current.budget()).c_str());
            if (current.full()) ImGui::TextColored(ImVec4(1.0f, 0.7f, 0.3f, 1.0f), "cache full: later frames are simulated again");
        } else {
            ImGui::TextColored(ImVec4(1.0f, 0.7f, 0.3f, 1.0f), "no saveState/loadState: scrubbing back cannot rewind");
        }

        ImGui::PushItemWidth(150);
        ImGui::InputText("##settings", &settingsPath);
        ImGui::PopItemWidth();
        ImGui::SameLine();
        const ShotSettings settings = settingsOf(*model.controls, rate, timeline.frames(), shotWidth, shotHeight);
        if (ImGui::Button("Save")) {
            try {
                writeSettingsFile(settingsPath, settings);
                status = "saved '" + settingsPath + "'";
            } catch (const HostError& e) {
                status = e.what();
                warn(status);
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("Load")) {
            // Checked against the controls as registered before anything changes: a bad
            // file applies nothing. A loaded file is a fresh shot, as a render of it is.
            std::optional<ShotSettings> loaded;
            try {
                loaded = readSettingsFile(settingsPath);
                ControlTable check(loaded->controls);
                for (const Control& c : model.controls->controls())
                    check.add(c.index, c.label.c_str(), c.min, c.max, c.step, c.defaultValue);
                check.checkSettings();
            } catch (const HostError& e) {
                loaded.reset();
                status = e.what();
                warn(status);
            }
            if (loaded) {
                const ShotOptions defaults;
                rate = loaded->rate.value_or(defaults.rate);
                timeline = rate.clock(loaded->frames.value_or(defaults.clock.frames()));
                if (loaded->width) {
                    shotWidth = *loaded->width;
                    shotHeight = *loaded->height;
                    glfwSetWindowSize(window.handle, shotWidth, shotHeight);
                }
                for (const std::string& warning : model.load(loaded->controls, timeline)) warn(warning);
                const bool looping = playback.loop();
                playback = PlaybackClock(timeline.fps, timeline.frames());
                playback.setLoop(looping);
                shown = 0;
                fullNoted = false;
                status = "loaded '" + settingsPath + "'";
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("Copy render command")) {
            // The camera too, once it has left the view a render starts from.
            const std::string view = camera.view().argument();
            const std::string command = renderCommand(settings, plugin, view == home.view().argument() ? "" : view);
            ImGui::SetClipboardText(command.c_str());
            std::printf("%s\n", command.c_str());
            std::fflush(stdout);
            status = "copied: " + command;
        }
        if (!status.empty()) ImGui::TextWrapped("%s", status.c_str());
        ImGui::TextDisabled("keys: space play/pause, left/right a frame, Home/End");
        ImGui::TextDisabled("mouse: drag to orbit, wheel to zoom");
        ImGui::End();

        if (!io.WantCaptureKeyboard && !screenshot) {
            if (pressed(ImGuiKey_Space, false)) playback.toggle(now);
            if (pressed(ImGuiKey_LeftArrow, true)) playback.step(-1);
            if (pressed(ImGuiKey_RightArrow, true)) playback.step(1);
            if (pressed(ImGuiKey_Home, false)) playback.show(0, now);
            if (pressed(ImGuiKey_End, false)) playback.show(timeline.frames() - 1, now);
        }
        if (!io.WantCaptureMouse) {
            if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) camera.drag(io.MouseDelta.x, io.MouseDelta.y);
            if (io.MouseWheel != 0.0f) camera.zoom(io.MouseWheel);
        }

        int width = 0, height = 0;
        glfwGetFramebufferSize(window.handle, &width, &height);
        shown = playback.frame();
        if (width > 0 && height > 0) {
            model.cache->show(shown, [&](double t, std::size_t frame) {
                stage.begin(camera, width, height);
                model.session->frame(t, static_cast<long>(frame));
                stage.finish();
            });
            if (model.cache->full() && !fullNoted) fullNoted = true, warn(model.cache->fullNote());
        }
        ImGui::Render();
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

        if (screenshot && next >= sequence.shown.size()) {
            pixels.resize(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
            writePng(screenshot->temporary(), pixels.data(), width, height, true, false, screenshot->path());
            screenshot->commit();
            std::fprintf(stderr, "springhost: saved '%s' after %zu frames\n", screenshot->path().c_str(),
                         sequence.shown.size());
            break;
        }
        glfwSwapBuffers(window.handle);
        if (screenshot) ++next;
    }
    return 0;
}

}  // namespace spring::host

// springhost view: the shot in a window, with the plug-in's controls as sliders, play /
// pause / restart, a timeline that scrubs the host time, and an orbit camera.

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/commands/commands.h"
#include "host/host_error.h"
#include "host/interrupt.h"
#include "host/number_format.h"
#include "host/outputs/pending_output.h"
#include "host/plugin_session.h"
#include "host/outputs/png_file.h"
#include "host/stage.h"

namespace spring::host {

namespace {

std::string glfwProblem = "unknown error";

void onGlfwError(int, const char* description) { glfwProblem = description ? description : "unknown error"; }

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

/// The loaded plug-in and its session; a restart loads it afresh, the controls stay.
struct Model {
    std::string path;
    ControlTable& controls;
    std::unique_ptr<PluginLibrary> plugin;
    std::unique_ptr<PluginSession> session;

    void load(double firstTime) {
        session.reset();
        plugin.reset();
        plugin = std::make_unique<PluginLibrary>(path);
        session = std::make_unique<PluginSession>(*plugin, controls);
        session->start(firstTime);
    }
};

/// The decimals a slider shows for a step: 0.01 shows two.
int decimalsOf(float step) {
    const std::string text = shortest(step);
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

/// The control panel: one slider per control, a checkbox for a 0/1 toggle. Values the user
/// sets are snapped to the control's step but not clamped to its range.
void controlPanel(ControlTable& controls, float width) {
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_FirstUseEver);
    ImGui::Begin("Controls");
    ImGui::PushItemWidth(-110);  // room for the labels
    for (const Control& c : controls.controls()) {
        ImGui::PushID(c.index);
        double value = c.value;
        bool changed = false;
        if (c.min == 0.0f && c.max == 1.0f && c.step == 1.0f) {
            bool on = value != 0.0;
            changed = ImGui::Checkbox(c.label.c_str(), &on);
            value = on ? 1.0 : 0.0;
        } else {
            const double min = c.min, max = c.max;
            // The step as the decimal it was typed as, so that values land on 0.85, not 0.8499999.
            const double step = parseNumber(shortest(c.step)).value_or(0.0);
            // A value off the step's grid (a default such as 0.5 with step 1) shows as it is.
            const bool onGrid = step <= 0.0 || std::fabs(value / step - std::round(value / step)) < 1e-6;
            char gridFormat[16];
            std::snprintf(gridFormat, sizeof gridFormat, "%%.%df", decimalsOf(c.step));
            changed = ImGui::SliderScalar(c.label.c_str(), ImGuiDataType_Double, &value, &min, &max,
                                          onGrid ? gridFormat : "%.4g");
            if (changed && step > 0.0) value = std::round(value / step) * step;
        }
        if (changed) controls.set(c.index, value);
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    ImGui::End();
}

}  // namespace

int runView(const ViewOptions& options) {
    const FrameClock& clock = options.clock;
    if (clock.frames() == 0) throw HostError("nothing to show: no frames");
    ControlTable controls(options.settings);
    Model model{options.plugin, controls, nullptr, nullptr};
    model.load(clock.times.front());
    for (const std::string& warning : controls.checkSettings()) warn(warning);

    std::unique_ptr<PendingOutput> screenshot;
    if (!options.screenshot.empty())
        screenshot = std::make_unique<PendingOutput>(options.screenshot, PendingOutput::Kind::file);

    Window window(options.width, options.height, "springhost: " + model.session->modelName());
    glfwSwapInterval(screenshot ? 0 : 1);
    const Stage stage;
    const OrbitCamera home;
    OrbitCamera camera = home;

    std::size_t frame = 0;              // the frame of the clock last shown while playing
    double time = clock.times.front();  // the host time shown
    bool playing = !screenshot;
    std::vector<std::uint8_t> pixels;
    while (!glfwWindowShouldClose(window.handle)) {
        throwIfInterrupted();
        glfwPollEvents();
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGuiIO& io = ImGui::GetIO();

        // The panels keep to the left and the bottom edge; the ball flies through the middle.
        const ImVec2 display = io.DisplaySize;
        controlPanel(controls, std::min(320.0f, 0.3f * display.x));
        ImGui::SetNextWindowPos(ImVec2(display.x - 8, display.y - 8), ImGuiCond_FirstUseEver, ImVec2(1, 1));
        ImGui::SetNextWindowSize(ImVec2(std::min(440.0f, 0.6f * display.x), 0), ImGuiCond_FirstUseEver);
        ImGui::Begin("Playback");
        ImGui::Text("model '%s'   %.0f frames/s", model.session->modelName().c_str(), io.Framerate);
        if (ImGui::Button(playing ? "Pause" : "Play")) {
            playing = !playing;
            if (playing && frame + 1 >= clock.frames()) frame = 0, time = clock.times[0];
        }
        ImGui::SameLine();
        if (ImGui::Button("Restart")) {
            // A fresh plug-in: a new ball from the start, launched with the current controls.
            frame = 0;
            time = clock.times[0];
            model.load(time);
        }
        ImGui::SameLine();
        if (ImGui::Button("Reset camera")) camera = home;
        const double begin = 0.0, end = std::max(clock.duration(), 1e-3);
        if (ImGui::SliderScalar("time", ImGuiDataType_Double, &time, &begin, &end, "%.3f")) {
            // Scrubbing: the model gets the time as it is, back or forth; play resumes from
            // the frame nearest to it.
            playing = false;
            frame = static_cast<std::size_t>(std::lround(std::max(0.0, time) * clock.fps));
            frame = std::min(frame, clock.frames() - 1);
        }
        ImGui::Text("frame %zu of %zu   drag: orbit   wheel: zoom", frame, clock.frames());
        ImGui::End();

        if (!io.WantCaptureMouse) {
            if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) camera.drag(io.MouseDelta.x, io.MouseDelta.y);
            if (io.MouseWheel != 0.0f) camera.zoom(io.MouseWheel);
        }

        int width = 0, height = 0;
        glfwGetFramebufferSize(window.handle, &width, &height);
        if (width > 0 && height > 0) {
            stage.begin(camera, width, height);
            model.session->frame(time);
            stage.finish();
        }
        ImGui::Render();
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

        if (screenshot && frame + 1 >= clock.frames()) {
            pixels.resize(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
            writePng(screenshot->temporary(), pixels.data(), width, height, true, false, screenshot->path());
            screenshot->commit();
            std::fprintf(stderr, "springhost: saved '%s' after %zu frames\n", screenshot->path().c_str(),
                         clock.frames());
            break;
        }
        glfwSwapBuffers(window.handle);

        if ((playing || screenshot) && frame + 1 < clock.frames()) {
            time = clock.times[++frame];
        } else if (playing) {
            playing = false;  // the end of the shot
        }
    }
    return 0;
}

}  // namespace spring::host

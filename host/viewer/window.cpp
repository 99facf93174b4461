#include "host/viewer/window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <cmath>

#include <unistd.h>

#include "host/base/host_error.h"

namespace spring::host {

namespace {

std::string glfwProblem = "unknown error";

void onGlfwError(int, const char* description) { glfwProblem = description ? description : "unknown error"; }

/// The panels' face: Debian's DejaVu Sans (fonts-dejavu-core), else Dear ImGui's own.
constexpr const char* panelFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float panelFontPixels = 14.0f;

}  // namespace

Window::Window(int width, int height, const std::string& title) {
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) throw HostError("cannot open a window: " + glfwProblem);
    handle_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!handle_) {
        glfwTerminate();
        throw HostError("cannot open a window: " + glfwProblem);
    }
    glfwMakeContextCurrent(handle_);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini left in the working directory
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(handle_, true);
    ImGui_ImplOpenGL2_Init();
    imgui_ = true;
    // Ahead of ImGui's own, which it then hands each key to.
    glfwSetWindowUserPointer(handle_, this);
    glfwSetKeyCallback(handle_, onKey);
}

void Window::onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(window));
    if (self && action != GLFW_RELEASE && self->keys_.size() < 256)
        self->keys_.push_back({key, mods, action == GLFW_REPEAT});
}

std::vector<KeyPress> Window::takeKeys() {
    std::vector<KeyPress> keys;
    keys.swap(keys_);
    return keys;
}

float Window::contentScale() const {
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(handle_, &x, &y);
    return y > 0.0f ? y : 1.0f;
}

void Window::useScale(float scale) {
    if (scale == scale_) return;
    scale_ = scale;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.SizePixels = std::round(panelFontPixels * scale);
    if (access(panelFont, R_OK) == 0)
        io.Fonts->AddFontFromFileTTF(panelFont, config.SizePixels, &config);
    else
        io.Fonts->AddFontDefault(&config);
    ImGui_ImplOpenGL2_DestroyFontsTexture();
    ImGui_ImplOpenGL2_CreateFontsTexture();
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 0.0f;  // docked, edge to edge
    style.WindowBorderSize = 0.0f;
    style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;
}

Window::~Window() {
    if (imgui_) {
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    glfwDestroyWindow(handle_);
    // GLFW is not terminated: that closes the display and unloads the GL driver, whose
    // own allocations the leak checker then cannot place. The process ends next.
}

}  // namespace spring::host

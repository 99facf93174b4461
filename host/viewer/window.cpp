#include "host/viewer/window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include "host/base/host_error.h"

namespace spring::host {

namespace {

std::string glfwProblem = "unknown error";

void onGlfwError(int, const char* description) { glfwProblem = description ? description : "unknown error"; }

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

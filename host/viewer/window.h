#pragma once
// The viewer's window: a GLFW window with its OpenGL context and Dear ImGui's panels on it,
// released in order whatever happens.

#include <string>

struct GLFWwindow;

namespace spring::host {

class Window {
public:
    /// Opens a window of width x height with `title` and makes its context current. Throws
    /// HostError when there is no display to open it on.
    Window(int width, int height, const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    GLFWwindow* handle() const { return handle_; }

private:
    GLFWwindow* handle_ = nullptr;
    bool imgui_ = false;
};

}  // namespace spring::host

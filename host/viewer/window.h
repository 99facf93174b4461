#pragma once
// The viewer's window: a GLFW window with its OpenGL context and Dear ImGui's panels on it,
// released in order whatever happens; the panels' fonts and sizes follow its scale.

#include <string>
#include <vector>

struct GLFWwindow;

namespace spring::host {

/// A key pressed (or held, repeating), with the modifiers held then (GLFW's codes and bits).
struct KeyPress {
    int key = 0;
    int mods = 0;
    bool repeat = false;
};

class Window {
public:
    /// Opens a window of width x height with `title` and makes its context current. Throws
    /// HostError when there is no display to open it on.
    Window(int width, int height, const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    GLFWwindow* handle() const { return handle_; }
    /// The screen's own scale for what is drawn in this window (2 on a dense screen), 1 where
    /// it says none.
    float contentScale() const;
    /// The panels' fonts and sizes for `scale` (1: as at 1280x720), made anew only when it
    /// changes; between two of ImGui's frames.
    void useScale(float scale);
    /// The keys pressed since the last call, each once, in order: a press and its release
    /// between two of ImGui's frames (as a script types) would leave ImGui none to see.
    std::vector<KeyPress> takeKeys();

private:
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

    GLFWwindow* handle_ = nullptr;
    bool imgui_ = false;
    float scale_ = 0.0f;
    std::vector<KeyPress> keys_;
};

}  // namespace spring::host

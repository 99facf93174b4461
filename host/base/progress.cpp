/*
 * Draws a render's progress bar over itself on standard error, timed by a steady clock, and
 * replaces it with a summary at the end.
 */
#include "host/base/progress.h"

#include <cstdio>

#include "host/base/host_error.h"

namespace spring::host {

Progress::Progress(std::size_t total, bool terminal)
    : total_(total), terminal_(terminal), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

void Progress::update(std::size_t done) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw and the final count skip the 100 ms limit, so the bar can reach its full
    // width.
    if (done != total_ && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;
    constexpr int width = 40;
    // Multiplying first keeps the fraction: 30 of 120 fills 10 places. A total of 0 shows a full
    // bar instead of dividing by it.
    const int filled = total_ ? static_cast<int>(width * done / total_) : width;
    char bar[width + 1];
    for (int k = 0; k < width; ++k) bar[k] = k < filled ? '#' : '.';
    bar[width] = '\0';
    std::fprintf(stderr, "\r[%s] %zu/%zu frames  %.1f s", bar, done, total_, elapsed());
    std::fflush(stderr);
}

void Progress::finish(const std::string& summary) {
    if (terminal_ && drawn_) std::fputs("\r\033[K", stderr);  // clear the bar's line
    std::fprintf(stderr, "%s\n", escapeControls(summary).c_str());  // names in it may hold anything
}

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace spring::host

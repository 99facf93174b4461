#pragma once
// Which frame of the shot is on screen while it plays: the shot's own frame rate against the
// wall clock, not one frame per screen refresh. A display faster than the shot holds a frame
// over several refreshes, a slower one skips frames; the frame due is always the one whose
// time has come since play began.

#include <cstddef>

namespace spring::host {

class PlaybackClock {
public:
    /// A shot of `frames` frames (at least one) at `fps` frames per second, paused at frame 0.
    PlaybackClock(double fps, std::size_t frames);

    double fps() const { return fps_; }
    std::size_t frames() const { return frames_; }
    /// The frame shown: the one due at the last advance, or the last one set.
    std::size_t frame() const { return frame_; }
    bool playing() const { return playing_; }
    bool loop() const { return loop_; }
    /// Wraps from the last frame to the first while playing; off, play stops at the last.
    void setLoop(bool on) { loop_ = on; }
    /// The frames played, first to last (clamped to the shot): play starts at the first,
    /// wraps back to it and stops at the last. The whole shot until set.
    void setRange(std::size_t first, std::size_t last);
    std::size_t first() const { return first_; }
    std::size_t last() const { return last_; }

    /// Plays from the frame shown at wall time `now` (seconds); from the range's first when it
    /// is at its last, or outside it.
    void play(double now);
    void pause() { playing_ = false; }
    void toggle(double now);
    /// Shows `frame` (clamped to the shot); while playing, play goes on from it at `now`.
    void show(std::size_t frame, double now);
    /// One frame back or forward (clamped), paused: single-frame stepping.
    void step(int frames);
    /// The frame due at wall time `now`; past the range's last frame it wraps to its first
    /// when looping, else stops there and pauses.
    std::size_t advance(double now);

private:
    double fps_;
    std::size_t frames_;
    std::size_t frame_ = 0;
    bool playing_ = false;
    bool loop_ = false;
    std::size_t first_ = 0, last_;  ///< the range played
    std::size_t startFrame_ = 0;  ///< the frame shown when play began (or last jumped)
    double startTime_ = 0.0;      ///< the wall time then
};

}  // namespace spring::host

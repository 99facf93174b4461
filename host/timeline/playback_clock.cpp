#include "host/timeline/playback_clock.h"

#include <algorithm>
#include <cmath>

namespace spring::host {

namespace {

/// A frame falls due when its time has come, give or take rounding: at 60 fps on a 60 Hz
/// display the frame of refresh k is frame k, even where k / 60 x 60 falls an ulp short.
constexpr double dueTolerance = 1e-6;  // of a frame

}  // namespace

PlaybackClock::PlaybackClock(double fps, std::size_t frames)
    : fps_(fps), frames_(std::max<std::size_t>(frames, 1)), last_(frames_ - 1) {}

void PlaybackClock::setRange(std::size_t first, std::size_t last) {
    last_ = std::min(last, frames_ - 1);
    first_ = std::min(first, last_);
}

void PlaybackClock::play(double now) {
    if (frame_ >= last_ || frame_ < first_) frame_ = first_;
    playing_ = true;
    startFrame_ = frame_;
    startTime_ = now;
}

void PlaybackClock::toggle(double now) {
    if (playing_)
        pause();
    else
        play(now);
}

void PlaybackClock::show(std::size_t frame, double now) {
    frame_ = std::min(frame, frames_ - 1);
    startFrame_ = frame_;
    startTime_ = now;
}

void PlaybackClock::step(int frames) {
    playing_ = false;
    const long target = static_cast<long>(frame_) + frames;
    frame_ = static_cast<std::size_t>(std::clamp(target, 0L, static_cast<long>(frames_ - 1)));
}

std::size_t PlaybackClock::advance(double now) {
    if (!playing_) return frame_;
    // Counted from the start of play, not added up refresh by refresh: no drift.
    const double due = std::floor(std::max(0.0, now - startTime_) * fps_ + dueTolerance);
    const double frame = static_cast<double>(startFrame_) + due;
    const double first = static_cast<double>(first_), last = static_cast<double>(last_);
    if (frame <= last) {
        frame_ = static_cast<std::size_t>(frame);
    } else if (loop_) {
        frame_ = first_ + static_cast<std::size_t>(std::fmod(frame - first, last - first + 1.0));
    } else {
        frame_ = last_;
        playing_ = false;
    }
    return frame_;
}

}  // namespace spring::host

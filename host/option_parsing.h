#pragma once
// The shot options' values as the command line gives them, checked: each bad one is refused
// with a one-line HostError that names the option and what it takes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/timeline/frame_clock.h"

namespace spring::host {

/// The most frames a shot may have, however they are given (a clock of them is 80 MB).
constexpr std::size_t maxFrames = 10000000;

/// --fps: a positive number, or a ratio of whole numbers such as 24000/1001.
struct FrameRate {
    double fps = 60.0;
    std::uint32_t numerator = 0, denominator = 0;  ///< of a ratio; 0 for a number
    /// `frames` frames at this rate from host time 0.
    FrameClock clock(std::size_t frames) const;
};

FrameRate parseFrameRate(const std::string& text);
/// --frames: a whole number, 1 to maxFrames.
std::size_t parseFrameCount(const std::string& text);
/// --times: the host times, comma-separated in each text, none left empty, all finite.
std::vector<double> parseTimes(const std::vector<std::string>& texts);
/// --size: WIDTHxHEIGHT, each 1 to 8192, or a preset: 720p, 1080p, 4k (3840x2160).
std::pair<int, int> parseSize(const std::string& text);

}  // namespace spring::host

/*
 * Turns option texts into numbers in two strengths: wholeNumber takes digits only and tells
 * overflow apart, while parseNumber takes any finite number. Each parser returns a value within
 * its limits or throws a HostError quoting the text. shotOptions in main.cpp calls them, and the
 * rate from parseFrameRate then makes the clock through FrameRate::clock.
 */
#include "host/option_parsing.h"

#include <charconv>
#include <cmath>

#include "host/host_error.h"
#include "host/number_format.h"

namespace spring::host {

namespace {

/// The whole of `text` as digits (no sign, no space), or false; `out_of_range` past the type.
template <typename T>
bool wholeNumber(std::string_view text, T& value, bool& tooLarge) {
    // Overflow returns false as well, so a caller that wants a different message for it must look
    // at tooLarge.
    tooLarge = false;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    tooLarge = error == std::errc::result_out_of_range;
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

FrameClock FrameRate::clock(std::size_t frames) const {
    // A ratio passes on its two integers, so uniformRatio gets 24000 and 1001 and not a rounded
    // 23.976; numerator 0 marks a plain number.
    return numerator ? FrameClock::uniformRatio(frames, numerator, denominator) : FrameClock::uniform(frames, fps);
}

FrameRate parseFrameRate(const std::string& text) {
    FrameRate rate;
    const auto slash = text.find('/');
    bool tooLarge = false;
    if (slash == std::string::npos) {
        const auto value = parseNumber(text);
        if (value && *value > 0) {
            rate.fps = *value;
            return rate;
        }
    } else if (wholeNumber(std::string_view(text).substr(0, slash), rate.numerator, tooLarge) &&
               wholeNumber(std::string_view(text).substr(slash + 1), rate.denominator, tooLarge) &&
               rate.numerator > 0 && rate.denominator > 0) {
        rate.fps = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
        return rate;
    }
    throw HostError("--fps '" + text + "': expected a positive number of frames a second, or a ratio such as 24000/1001");
}

std::size_t parseFrameCount(const std::string& text) {
    std::size_t frames = 0;
    bool tooLarge = false;
    const bool whole = wholeNumber(text, frames, tooLarge);
    // Tested ahead of !whole, since a count too large for size_t also leaves `whole` false.
    if (tooLarge || (whole && frames > maxFrames))
        throw HostError("--frames '" + text + "': at most " + std::to_string(maxFrames) + " frames");
    if (whole && frames == 0) throw HostError("--frames '" + text + "': must be at least 1");
    if (!whole) {
        // -3 and 0.5 are told that they are below 1; 1e3 and abc get the message about whole
        // numbers.
        const auto number = parseNumber(text);
        if (number && *number < 1) throw HostError("--frames '" + text + "': must be at least 1");
        throw HostError("--frames '" + text + "': expected a whole number of frames");
    }
    return frames;
}

std::vector<double> parseTimes(const std::vector<std::string>& texts) {
    std::vector<double> times;
    for (const std::string& text : texts) {
        const std::string option = "--times '" + text + "'";
        if (trimmed(text).empty()) throw HostError(option + ": expected host times, comma-separated");
        std::size_t begin = 0;
        for (std::size_t entry = 1;; ++entry) {
            // In "0, 0.5" the first field ends at 1 and the second at the text's end, 6, where the
            // loop stops. After a trailing comma `begin` equals the size, which gives an empty
            // field and a refusal.
            const std::size_t end = std::min(text.find(',', begin), text.size());
            const std::string_view field = trimmed(std::string_view(text).substr(begin, end - begin));
            if (field.empty()) throw HostError(option + ": time " + std::to_string(entry) + " is empty");
            const auto time = parseNumber(field);
            if (!time)
                throw HostError(option + ": '" + std::string(field) + "' is not a time (every time must be a finite number)");
            // The limit counts across repeated --times, while `entry` starts again at 1 in each
            // text.
            if (times.size() == maxFrames) throw HostError(option + ": at most " + std::to_string(maxFrames) + " frames");
            times.push_back(*time);
            if (end == text.size()) break;
            begin = end + 1;
        }
    }
    return times;
}

std::pair<int, int> parseSize(const std::string& text) {
    static const std::pair<const char*, std::pair<int, int>> presets[] = {
        {"720p", {1280, 720}}, {"1080p", {1920, 1080}}, {"4k", {3840, 2160}}, {"4K", {3840, 2160}}};
    for (const auto& [name, size] : presets)
        if (text == name) return size;
    const auto x = text.find('x');
    int width = 0, height = 0;
    bool tooLarge = false;
    // The text is split at its first x, so in 960x540x2 the height would be "540x2", which is not
    // all digits and is refused.
    if (x == std::string::npos || !wholeNumber(std::string_view(text).substr(0, x), width, tooLarge) ||
        !wholeNumber(std::string_view(text).substr(x + 1), height, tooLarge) || width < 1 || height < 1 ||
        width > 8192 || height > 8192)
        throw HostError("--size '" + text + "': expected WIDTHxHEIGHT, each 1 to 8192, e.g. 960x540, or 720p, 1080p or 4k");
    return {width, height};
}

}  // namespace spring::host

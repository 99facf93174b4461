// The shot options' values: what each takes and the one line that refuses the rest.
#include <gtest/gtest.h>

#include "host/base/host_error.h"
#include "host/cli/option_values.h"

using namespace spring::host;

namespace {

/// Runs `parse` on `text`: "" if it accepted it, else its message.
template <typename Parse>
std::string refusal(Parse parse) {
    // Only HostError counts as a refusal: any other exception leaves the helper and fails the
    // test. The parsed value is dropped.
    try {
        parse();
        return "";
    } catch (const HostError& e) {
        return e.what();
    }
}

TEST(HostOptions, FrameRatesAreNumbersOrRatiosOfWholeNumbers) {
    struct Case {
        const char* text;
        double fps;
        std::uint32_t numerator, denominator;
    };
    // A decimal rate leaves numerator and denominator at 0, while a ratio fills both even over 1:
    // "60/1" has the fps of "60" but keeps 60 and 1.
    const Case good[] = {{"60", 60, 0, 0}, {"29.97", 29.97, 0, 0}, {"1e308", 1e308, 0, 0},
                         {"24000/1001", 24000.0 / 1001.0, 24000, 1001}, {"60/1", 60, 60, 1}};
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        const FrameRate rate = fpsOption(c.text);
        EXPECT_EQ(rate.fps, c.fps);
        EXPECT_EQ(rate.numerator, c.numerator);
        EXPECT_EQ(rate.denominator, c.denominator);
    }
    // 4294967296 is 2^32, one more than the 32-bit numerator holds; cut to 32 bits it would be 0.
    for (const char* bad : {"", "0", "-24", "fast", "inf", "1/0", "0/1", "-1/2", "24000/1001/2", "24000/", "/1001",
                            "2.5/1", "1 / 2", "4294967296/1"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(refusal([&] { fpsOption(bad); }).find("--fps '" + std::string(bad) + "': expected a positive"),
                  std::string::npos);
    }
}

TEST(HostOptions, ARatioClockRoundsEachFrameTimeOnce) {
    // n x 1001 / 24000 in one division: frame 24000 is at 1001 s exactly, which n / (24000 /
    // 1001) misses.
    const FrameClock clock = fpsOption("24000/1001").clock(24001);
    EXPECT_EQ(clock.fps, 24000.0 / 1001.0);
    EXPECT_EQ(clock.times[1], 1001.0 / 24000.0);
    // The last of the 24001 times asked for: 24000 x 1001 / 24000 = 1001.
    EXPECT_EQ(clock.times[24000], 1001.0);
    // Checks the example itself: if dividing by the rounded rate gave 1001 too, the line above
    // could not tell the two ways apart.
    EXPECT_NE(24000.0 / (24000.0 / 1001.0), 1001.0);
    // A whole rate gives the times of n / F, bit for bit.
    const FrameClock sixty = fpsOption("60/1").clock(301), plain = fpsOption("60").clock(301);
    EXPECT_EQ(sixty.times, plain.times);
}

TEST(HostOptions, FrameCountsAreWholeNumbersWithinBounds) {
    EXPECT_EQ(framesOption("1"), 1u);
    // The upper bound itself is accepted; 10000001, in the table below, is the first count
    // refused.
    EXPECT_EQ(framesOption("10000000"), 10000000u);
    struct Case {
        const char* text;
        const char* says;
    };
    // The order of the checks shows here: "0.5" is told that it is below 1, "1.5" that it is not
    // whole. The count of 27 digits exceeds 64 bits and must still be called too large, not
    // malformed.
    const Case bad[] = {
        {"0", "must be at least 1"},
        {"-3", "must be at least 1"},
        {"0.5", "must be at least 1"},
        {"10000001", "at most 10000000 frames"},
        {"99999999999", "at most 10000000 frames"},
        {"999999999999999999999999999", "at most 10000000 frames"},
        {"1.5", "expected a whole number"},
        {"ten", "expected a whole number"},
        {"", "expected a whole number"},
        {" 3", "expected a whole number"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        const std::string message = refusal([&] { framesOption(c.text); });
        // rfind from position 0 matches at the start only, so the message must open with the
        // option and the value as typed; the reason may stand anywhere in it.
        EXPECT_EQ(message.rfind("--frames '" + std::string(c.text) + "': ", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST(HostOptions, TimesAreFiniteAndNoneIsLeftEmpty) {
    // Texts are joined in the order given, unsorted: three times from the first, then -1 from the
    // second. A blank after a comma and a negative time are both accepted.
    EXPECT_EQ(timesOption({"0,0.5, 0.25", "-1"}), (std::vector<double>{0, 0.5, 0.25, -1}));
    struct Case {
        std::vector<std::string> texts;
        const char* says;
    };
    // Positions count from 1: "0,1," splits into three, the third empty. For "0" followed by " "
    // the message quotes the blank text, not the first one.
    const Case bad[] = {
        {{""}, "--times '': expected host times"},
        {{"0,,1"}, "--times '0,,1': time 2 is empty"},
        {{"0,1,"}, "time 3 is empty"},
        {{",0"}, "time 1 is empty"},
        {{"0", " "}, "--times ' ': expected host times"},
        {{"0,soon"}, "'soon' is not a time"},
        {{"0,inf"}, "'inf' is not a time"},
        {{"nan"}, "'nan' is not a time"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.says);
        const std::string message = refusal([&] { timesOption(c.texts); });
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST(HostOptions, SizesAreTwoWholeNumbersWithinBounds) {
    EXPECT_EQ(sizeOption("960x540"), std::make_pair(960, 540));
    EXPECT_EQ(sizeOption("8192x1"), std::make_pair(8192, 1));
    EXPECT_EQ(sizeOption("720p"), std::make_pair(1280, 720));
    EXPECT_EQ(sizeOption("1080p"), std::make_pair(1920, 1080));
    EXPECT_EQ(sizeOption("4k"), std::make_pair(3840, 2160));
    // 4294967298 is 2 once wrapped around 32 bits.
    for (const char* bad : {"4294967298x540", "960x4294967836", "0x540", "8193x2", "960", "960x", "x540", "960x540x2",
                            "-2x4", "+2x4", "960 x 540", "960X540", "0x10x20", "", "8k", "720"}) {
        // The height has the same trap: 4294967836 is 2^32 + 540. "0x10x20" would pass as 16x20 if
        // the width were read as hexadecimal.
        SCOPED_TRACE(bad);
        // The whole message is compared, so each bad size gets the same line whatever is wrong
        // with it.
        EXPECT_EQ(refusal([&] { sizeOption(bad); }), "--size '" + std::string(bad) +
                                                        "': expected WIDTHxHEIGHT, each 1 to 8192, e.g. 960x540, or "
                                                        "720p, 1080p or 4k");
    }
}

}  // namespace

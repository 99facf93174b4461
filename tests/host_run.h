#pragma once
// springhost run as a user runs it, in a fresh directory of its own, and the files it
// writes read back: what the end-to-end tests of its outputs share.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"
#include "testkit/subprocess.h"

namespace spring::testing {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

/// One row of a trace (--trace): where a particle was placed in model space at a frame.
struct PlacedPoint {
    std::size_t frame = 0, particle = 0;
    double time = 0.0;
    double m[3] = {};
    double v[3] = {};  ///< its velocity, in the ball's own frame
};

/// A trace's rows, frame by frame and particle by particle.
inline std::vector<PlacedPoint> readPlaced(const fs::path& path) {
    std::vector<PlacedPoint> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        if (fields.size() != 12) {
            ADD_FAILURE() << line;
            continue;
        }
        auto number = [](const std::string& text) {
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            return value;
        };
        PlacedPoint row;
        row.frame = static_cast<std::size_t>(std::stoul(fields[0]));
        row.time = number(fields[1]);
        row.particle = static_cast<std::size_t>(std::stoul(fields[2]));
        for (std::size_t c = 0; c < 3; ++c) {
            row.v[c] = number(fields[6 + c]);
            row.m[c] = number(fields[9 + c]);
        }
        rows.push_back(row);
    }
    return rows;
}

/// springhost run in a fresh directory of each test's own.
class HostRun : public ScratchDir {
protected:
    RunResult host(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        args.insert(args.begin(), SPRINGHOST_PATH);
        return run(args, dir.string(), env);
    }
    /// Renders and expects success: the summary line, after `notes` one-line notes or warnings.
    RunResult render(std::vector<std::string> args, std::size_t notes = 0) {
        args.insert(args.begin(), "render");
        RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(lines(r.err), 1u + notes) << r.err;
        EXPECT_NE(r.err.find("springhost: rendered"), std::string::npos) << r.err;
        return r;
    }
};

}  // namespace spring::testing

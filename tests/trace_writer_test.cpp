// The trace writer formats on a thread of its own, in batches: its file is the rows written
// one by one, however the frames fall into batches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/outputs/trace_writer.h"
#include "tests/scratch_dir.h"

using namespace spring::host;
namespace fs = std::filesystem;

namespace {

std::string shortestText(double v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

using TraceWriterTest = spring::testing::ScratchDir;

TEST_F(TraceWriterTest, RowsAreTheNumbersInTheirShortestFormsAcrossBatches) {
    // Enough frames for several batches and a last one part full; particle counts that vary.
    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> spread(-40.0, 40.0);
    const double special[] = {0.0, -0.0, 1e-300, -2.5e-7, 1e21, 3.0, 0.1};
    std::string expected = "frame,time,particle,px,py,pz,vx,vy,vz,mx,my,mz\n";
    {
        TraceWriter writer((dir / "t.csv").string(), "t.csv");
        ParticleSnapshot snapshot;
        for (std::size_t n = 0; n < 700; ++n) {
            snapshot.count = n % 7 == 3 ? 1 : 20;
            snapshot.state.resize(6 * static_cast<std::size_t>(snapshot.count));
            snapshot.placed.resize(3 * static_cast<std::size_t>(snapshot.count));
            for (std::size_t k = 0; k < snapshot.state.size(); ++k)
                snapshot.state[k] = k % 11 == 0 ? special[(n + k) % 7] : spread(random);
            for (double& v : snapshot.placed) v = spread(random);
            const double time = static_cast<double>(n) / 60.0;
            writer.write(n, time, snapshot);
            for (std::size_t i = 0; i < static_cast<std::size_t>(snapshot.count); ++i) {
                expected += std::to_string(n) + "," + shortestText(time) + "," + std::to_string(i);
                for (std::size_t k = 0; k < 6; ++k) expected += "," + shortestText(snapshot.state[6 * i + k]);
                for (std::size_t k = 0; k < 3; ++k) expected += "," + shortestText(snapshot.placed[3 * i + k]);
                expected += "\n";
            }
        }
        writer.close();
    }
    std::ifstream in(dir / "t.csv", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST_F(TraceWriterTest, AWriterDroppedUnclosedStopsItsThread) {
    ParticleSnapshot snapshot;
    snapshot.count = 20;
    snapshot.state.assign(120, 1.5);
    snapshot.placed.assign(60, -2.0);
    TraceWriter writer((dir / "t.csv").string(), "t.csv");
    for (std::size_t n = 0; n < 300; ++n) writer.write(n, 0.0, snapshot);
    // Leaving the scope joins the thread; a hang here fails the test by its timeout.
}

}  // namespace

// A review page's folder as render and review write it: the page beside a folder of its files,
// the scene the glTF writer's own, the facts the trace's, the notes as given; and what the
// page needs, every file it names there. The page itself is tried in a browser (tests/node/review).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "tests/host_run.h"

using namespace spring::testing;

namespace {

using ReviewFolder = HostRun;

const std::vector<std::string> shot = {"--frames", "90", "--size", "160x90", "--set", "velocity z=8"};

TEST_F(ReviewFolder, HoldsTheRendersSceneAndTheTracesFacts) {
    std::vector<std::string> args = shot;
    args.insert(args.end(), {"--out", "daily/shot 12.html", "--out", "plain.glb", "--trace", "trace.csv"});
    render(args);
    const fs::path files = dir / "daily" / "shot 12_files";
    EXPECT_EQ(readFile(files / "shot.glb"), readFile(dir / "plain.glb"));
    EXPECT_GT(fs::file_size(files / "shot.mp4"), 0u);
    const nlohmann::json facts = nlohmann::json::parse(readFile(files / "facts.json"));
    ASSERT_EQ(facts["frames"], 90);
    EXPECT_EQ(facts["fps"], 60.0);
    const std::vector<PlacedPoint> trace = readPlaced(dir / "trace.csv");
    for (const PlacedPoint& row : trace) {
        if (row.particle != 12) continue;  // the centre
        EXPECT_EQ(facts["times"][row.frame].get<double>(), row.time);
        EXPECT_EQ(facts["plots"]["height"][row.frame].get<double>(), row.m[1]) << row.frame;
    }
    for (const char* plot : {"speed", "energy", "stretch", "squash", "wall", "floor"})
        EXPECT_EQ(facts["plots"][plot].size(), 90u) << plot;
    // The ball flies into the wall at 8 a second and leaves it again: the shot's own events,
    // as the events file names them.
    std::vector<std::string> events;
    for (const auto& e : facts["events"]) events.push_back(e["what"]);
    EXPECT_NE(std::find(events.begin(), events.end(), "wall contact begins"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "wall contact ends"), events.end());
    const auto velocity = std::find_if(facts["controls"].begin(), facts["controls"].end(),
                                       [](const nlohmann::json& c) { return c["label"] == "velocity z"; });
    ASSERT_NE(velocity, facts["controls"].end());
    EXPECT_EQ((*velocity)["value"], 8.0);
    EXPECT_EQ((*velocity)["default"], 5.0);

    // Every file the page asks for lies in its folder, the module and the import map's too.
    const std::string page = readFile(dir / "daily" / "shot 12.html");
    for (const std::string name : {"review.js", "review.css", "three/build/three.module.js"})
        EXPECT_NE(page.find("shot%2012_files/" + name), std::string::npos) << name;
    for (const std::string name : {"timeline.js", "notes.json", "three/build/three.core.js", "three/LICENSE",
                                   "three/examples/jsm/loaders/GLTFLoader.js", "three/examples/jsm/controls/OrbitControls.js",
                                   "three/examples/jsm/utils/BufferGeometryUtils.js", "three/examples/jsm/utils/SkeletonUtils.js"})
        EXPECT_TRUE(fs::is_regular_file(files / name)) << name;
    EXPECT_EQ(readFile(files / "three/build/three.core.js"),
              readFile(fs::path(NODE_TOOLS_DIR) / "node_modules/three/build/three.core.js"));
}

TEST_F(ReviewFolder, TheReviewCommandKeepsTheNotesItIsGiven) {
    std::ofstream(dir / "notes.json") << R"([{"frame": 80, "time": 1.333, "text": "the squash \"reads\" late"}])";
    std::vector<std::string> args = {"review", "--out", "r", "--notes", "notes.json"};
    args.insert(args.end(), shot.begin(), shot.end());
    const RunResult r = host(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("r/index.html"), std::string::npos) << r.err;
    const nlohmann::json notes = nlohmann::json::parse(readFile(dir / "r" / "index_files" / "notes.json"));
    EXPECT_EQ(notes, nlohmann::json::parse(readFile(dir / "notes.json")));
    EXPECT_TRUE(fs::is_regular_file(dir / "r" / "index.html"));
    // Written again over itself, as a new review of the same shot is.
    EXPECT_EQ(host(args).exitCode, 0);
}

TEST_F(ReviewFolder, APageTakesAnEvenSizeAsItsVideoDoes) {
    const RunResult r = host({"render", "--frames", "3", "--size", "161x90", "--out", "x.html"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--out 'x.html': an MP4 needs an even width and height"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.html"));
    EXPECT_FALSE(fs::exists(dir / "x_files"));
}

}  // namespace

// A bake, a render that keeps no picture: its point caches and meshes are those of a render
// that draws one, byte for byte, and it writes nothing it was not asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/host_run.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

using BakeTest = HostRun;

TEST_F(BakeTest, PointCachesAndMeshesMatchThoseOfARenderWithAPicture) {
    // Through the wall and back, firm and squashing, a turned wall, a control set mid-shot.
    const std::vector<std::vector<std::string>> shots = {
        {"--frames", "150"},
        {"--frames", "150", "--set", "zindral=1", "--set", "wall rotate=30", "--set", "start x=-3@1"},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.back());
        std::vector<std::string> drawn = shot, baked = shot;
        // A smaller picture of the same shape: a glTF's camera keeps the aspect.
        for (const char* a : {"--size", "96x54", "--out", "sheet.png", "--trace", "drawn.csv", "--pc2", "drawn.pc2",
                              "--out", "drawn.glb"})
            drawn.emplace_back(a);
        for (const char* a : {"--trace", "baked.csv", "--pc2", "baked.pc2", "--out", "baked.glb"}) baked.emplace_back(a);
        render(drawn);
        render(baked);
        const std::string trace = readFile(dir / "drawn.csv"), pc2 = readFile(dir / "drawn.pc2");
        ASSERT_EQ(pc2.size(), 32u + 150u * 20u * 12u);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1 + 150 * 20);
        EXPECT_TRUE(readFile(dir / "baked.csv") == trace);
        EXPECT_TRUE(readFile(dir / "baked.pc2") == pc2);
        const std::string glb = readFile(dir / "drawn.glb");
        EXPECT_EQ(glb.substr(0, 4), "glTF");
        EXPECT_TRUE(readFile(dir / "baked.glb") == glb);
    }
}

TEST_F(BakeTest, PointCachesAloneWriteNoDefaultPicture) {
    render({"--frames", "5", "--trace", "t.csv"});
    render({"--frames", "5", "--pc2", "p.pc2"});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The point caches and the provenance each keeps beside it.
    EXPECT_EQ(names, (std::vector<std::string>{"p.pc2", "p.pc2.json", "t.csv", "t.csv.json"}));
}

}  // namespace

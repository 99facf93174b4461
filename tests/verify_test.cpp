// springhost verify as a user runs it: a cache of every kind verifies as written; a digit
// changed in a point, a setting changed in its provenance or a digest changed each fail at
// the first frame that differs; a file that records no provenance is one line and exit 2;
// the plug-in is found by the name the cache records, or given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>

#include "tests/host_run.h"

using namespace spring::testing;

namespace {

class VerifyTest : public HostRun {
protected:
    RunResult verify(const std::string& file, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"verify", file};
        args.insert(args.end(), more.begin(), more.end());
        return host(args);
    }
    void expectVerified(const std::string& file, std::size_t frames, std::vector<std::string> more = {}) {
        const RunResult r = verify(file, more);
        EXPECT_EQ(r.exitCode, 0) << file << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "verified: " + std::to_string(frames) + " frames bit-identical\n") << file;
    }
    /// `file` with `from` replaced by `to` once; the text must hold it.
    void edit(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = readFile(dir / file);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << file << " lacks " << from;
        text.replace(at, from.size(), to);
        std::ofstream(dir / file, std::ios::binary) << text;
    }
};

TEST_F(VerifyTest, ACacheOfEveryKindVerifiesAsWritten) {
    render({"--frames", "120", "--size", "32x18", "--set", "bounce=0.7", "--out", "s.usda", "--out", "s.glb", "--trace",
            "t.csv", "--pc2", "p.pc2"});
    for (const char* file : {"s.usda", "s.glb", "t.csv", "p.pc2"}) {
        expectVerified(file, 120);
        EXPECT_EQ(verify(file).err, "") << file;
    }
}

TEST_F(VerifyTest, ADigitChangedInAPointNamesItsFrameAndParticle) {
    render({"--frames", "60", "--size", "32x18", "--out", "s.usda", "--trace", "t.csv", "--pc2", "p.pc2"});
    // Frame 37, particle 5: a digit of its y in the stage, the last of its mx in the trace,
    // the last bit of its x in the PC2.
    std::string stage = readFile(dir / "s.usda");
    std::size_t at = stage.find("\n            37: [", stage.find("point3f[] points.timeSamples"));
    ASSERT_NE(at, std::string::npos);
    for (int k = 0; k < 6; ++k) at = stage.find('(', at + 1);  // particle 5's tuple
    const std::size_t y = stage.find_first_of("0123456789", stage.find(", ", at));
    stage[y] = stage[y] == '1' ? '2' : '1';
    std::ofstream(dir / "s.usda", std::ios::binary) << stage;

    std::string csv = readFile(dir / "t.csv");
    std::size_t row = 0;
    for (int k = 0; k < 1 + 20 * 37 + 5; ++k) row = csv.find('\n', row) + 1;  // past the header and 745 rows
    std::size_t mx = row;
    for (int k = 0; k < 9; ++k) mx = csv.find(',', mx) + 1;
    const std::size_t last = csv.find(',', mx) - 1;
    csv[last] = csv[last] == '1' ? '2' : '1';
    std::ofstream(dir / "t.csv", std::ios::binary) << csv;

    std::string pc2 = readFile(dir / "p.pc2");
    pc2[32 + 12 * (20 * 37 + 5)] ^= 1;
    std::ofstream(dir / "p.pc2", std::ios::binary) << pc2;

    for (const char* file : {"s.usda", "t.csv", "p.pc2"}) {
        SCOPED_TRACE(file);
        const RunResult r = verify(file);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out.rfind(std::string("differs: '") + file + "' at frame 37, particle 5: ", 0), 0u) << r.out;
        EXPECT_EQ(lines(r.out), 1u);
    }
}

TEST_F(VerifyTest, AFileWithoutProvenanceIsOneLineAndExitTwo) {
    render({"--frames", "10", "--size", "32x18", "--out", "s.usda", "--trace", "t.csv", "--pc2", "p.pc2", "--out",
            "sheet.png"});
    fs::remove(dir / "t.csv.json");
    fs::remove(dir / "p.pc2.json");
    std::string stage = readFile(dir / "s.usda");
    const std::size_t from = stage.find("    customLayerData = {"), to = stage.find("    defaultPrim");
    stage.erase(from, to - from);
    std::ofstream(dir / "s.usda", std::ios::binary) << stage;
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"t.csv", "'t.csv' records no provenance: no 't.csv.json' beside it"},
        {"p.pc2", "'p.pc2' records no provenance: no 'p.pc2.json' beside it"},
        {"s.usda", "'s.usda' records no provenance: its customLayerData has no 'springhost'"},
        {"sheet.png", "'sheet.png': springhost verifies the caches it writes (.usda, .glb, .pc2, .csv)"},
    };
    for (const auto& c : cases) {
        const RunResult r = verify(c.file);
        EXPECT_EQ(r.exitCode, 2) << c.file;
        EXPECT_EQ(r.err, std::string("springhost: error: ") + c.says + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VerifyTest, TheSettingsRunAgainAreTheOnesTheCacheRecords) {
    // Bounce tells only once the ball meets the wall.
    render({"--frames", "300", "--size", "32x18", "--set", "bounce=0.7", "--out", "s.usda", "--pc2", "p.pc2"});
    expectVerified("s.usda", 300);
    expectVerified("p.pc2", 300);
    const std::string side = readFile(dir / "p.pc2.json"), stage = readFile(dir / "s.usda");
    const auto fails = [&](const char* what, const std::string& file) {
        SCOPED_TRACE(what);
        const RunResult r = verify(file);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("differs: '" + file + "' at frame "), std::string::npos) << r.out;
    };
    // Another value, and none at all (the plug-in's default).
    edit("p.pc2.json", "\"value\":0.7", "\"value\":0.5");
    fails("bounce 0.5", "p.pc2");
    nlohmann::json json = nlohmann::json::parse(side);
    json["settings"] = nlohmann::json::array();
    std::ofstream(dir / "p.pc2.json") << json.dump();
    fails("no settings", "p.pc2");
    edit("s.usda", "double value = 0.7", "double value = 0.69");
    fails("bounce 0.69 in the stage", "s.usda");

    // The digests are of every frame's positions: one changed is found at its frame.
    std::ofstream(dir / "s.usda", std::ios::binary) << stage;
    json = nlohmann::json::parse(side);
    std::string& digest = json["digests"]["frames"][250].get_ref<std::string&>();
    digest[0] = digest[0] == 'a' ? 'b' : 'a';
    std::ofstream(dir / "p.pc2.json") << json.dump();
    const RunResult r = verify("p.pc2");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "differs: 'p.pc2' at frame 250: the positions of the shot run again differ from the digest the "
                     "file records\n");
}

TEST_F(VerifyTest, ThePlugInIsFoundByItsNameOrGiven) {
    render({"--frames", "30", "--size", "32x18", "--pc2", "p.pc2"});
    // Elsewhere, under another name: given, it runs the shot.
    fs::create_directory(dir / "elsewhere");
    fs::copy_file(fs::path(SPRINGHOST_PATH).parent_path() / "libspring.so", dir / "elsewhere" / "libjelly.so");
    expectVerified("p.pc2", 30, {"--plugin", "elsewhere/libjelly.so"});
    // A name not beside springhost is asked for.
    edit("p.pc2.json", "\"file\":\"libspring.so\"", "\"file\":\"libjelly.so\"");
    const RunResult missing = verify("p.pc2");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("made by the plug-in 'libjelly.so', which is not beside springhost"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("give its path with --plugin"), std::string::npos) << missing.err;
    // Another build of the same sources verifies, with a note that it is another build.
    edit("p.pc2.json", "\"file\":\"libjelly.so\",\"build\":\"", "\"file\":\"libspring.so\",\"build\":\"0");
    const RunResult other = verify("p.pc2");
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out, "verified: 30 frames bit-identical\n");
    EXPECT_NE(other.err.find("is another build"), std::string::npos) << other.err;
    EXPECT_EQ(lines(other.err), 1u) << other.err;
}

TEST_F(VerifyTest, TheClockRunAgainIsTheOneRecorded) {
    // Times given one by one on the cached clock, backwards among them; a ratio's rate with a
    // key at a frame.
    render({"--size", "32x18", "--clock", "cached", "--times", "0,0.5,0.25,1", "--pc2", "p.pc2"});
    expectVerified("p.pc2", 4);
    render({"--size", "32x18", "--fps", "24000/1001", "--frames", "100", "--set", "start x=-3@f40:linear", "--out",
            "s.usda", "--start-frame", "1001"});
    expectVerified("s.usda", 100);
    // Another rate in the record is another shot.
    edit("s.usda", "string rate = \"24000/1001\"", "string rate = \"24/1\"");
    const RunResult r = verify("s.usda");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.rfind("differs: 's.usda' at frame ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("(numbered "), std::string::npos) << r.out;
}

TEST_F(VerifyTest, AWedgesCellKeepsAStageThatVerifies) {
    const RunResult w = host({"wedge", "--vary", "bounce=0.5,0.9", "--frames", "30", "--size", "32x18", "--out", "g.png",
                              "--cell-out", "cells/", "--out", "cell.usda"});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    for (const char* cell : {"cells/cell_0001/cell.usda", "cells/cell_0002/cell.usda"}) expectVerified(cell, 30);
    EXPECT_NE(readFile(dir / "cells/cell_0002/cell.usda").find("double value = 0.9"), std::string::npos);
}

}  // namespace

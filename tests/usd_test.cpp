// springhost's .usda as readers of their own find it: a reader of the format's text grammar
// (tests/usda_grammar.h), three.js's USD loader, and tinyusdz in a headless browser, each
// held against the trace of the same run. three.js, tinyusdz and the browser's driver come
// from npm, at the versions tests/node/package-lock.json pins, installed by scripts/setup.sh;
// the browser is Debian's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "tests/host_run.h"
#include "tests/usda_grammar.h"

using namespace spring::testing;

namespace {

/// Runs one of the node scripts beside the npm packages on `file`; without them, fails in one
/// line that names the command that installs them.
RunResult node(const std::string& script, const std::string& file) {
    const fs::path tools = NODE_TOOLS_DIR;
    for (const char* package : {"three", "tinyusdz", "playwright-core"})
        if (!fs::exists(tools / "node_modules" / package / "package.json"))
            return {1, 0, "", "the node tools are not installed (no " + (tools / "node_modules" / package).string() +
                                  "): run scripts/setup.sh, which runs npm ci --prefix tests/node"};
    return run({"node", (tools / "gltf" / script).string(), file});
}

/// OBJ's vertices and faces of one object, as the .obj of the same run has them.
struct ObjPart {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::vector<int>> faces;  ///< indices into all the file's vertices, from 0
};

std::map<std::string, ObjPart> readObj(const fs::path& path) {
    std::map<std::string, ObjPart> parts;
    std::istringstream in(readFile(path));
    ObjPart* part = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "o") {
            std::string name;
            words >> name;
            part = &parts[name];
        } else if (tag == "v" && part) {
            std::array<double, 3> v{};
            words >> v[0] >> v[1] >> v[2];
            part->vertices.push_back(v);
        } else if (tag == "f" && part) {
            std::vector<int> face;
            for (int i; words >> i;) face.push_back(i - 1);
            part->faces.push_back(face);
        }
    }
    return parts;
}


/// A mesh's faces, each its points' indices.
std::vector<std::vector<int>> facesOf(const usda::Prim& prim) {
    const std::vector<double> counts = prim.property("faceVertexCounts")->value.flat();
    const std::vector<double> indices = prim.property("faceVertexIndices")->value.flat();
    std::vector<std::vector<int>> faces;
    std::size_t at = 0;
    for (double count : counts) {
        std::vector<int> face;
        for (int k = 0; k < static_cast<int>(count); ++k) face.push_back(static_cast<int>(indices.at(at++)));
        faces.push_back(face);
    }
    EXPECT_EQ(at, indices.size());
    return faces;
}

float f32(double v) { return static_cast<float>(v); }

double length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class UsdTest : public HostRun {
protected:
    usda::Layer stage(const std::string& name) {
        try {
            return usda::parse(readFile(dir / name));
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << ": " << e.what();
            return {};
        }
    }
};

TEST_F(UsdTest, TheStageHoldsTheShotAsTheTraceHasIt) {
    render({"--frames", "300", "--size", "64x36", "--out", "shot.usda", "--trace", "t.csv", "--out", "shot.obj"});
    const auto trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 300u * 20u);
    const usda::Layer layer = stage("shot.usda");
    EXPECT_EQ(layer.version, "1.0");
    const usda::Value& meta = layer.metadata;
    ASSERT_NE(meta.find("upAxis"), nullptr);
    EXPECT_EQ(meta.find("upAxis")->text, "Y");
    EXPECT_EQ(meta.find("defaultPrim")->text, "World");
    for (const auto& [key, value] : std::vector<std::pair<std::string, double>>{
             {"metersPerUnit", 1}, {"timeCodesPerSecond", 60}, {"framesPerSecond", 60}, {"startTimeCode", 0},
             {"endTimeCode", 299}}) {
        ASSERT_NE(meta.find(key), nullptr) << key;
        EXPECT_EQ(meta.find(key)->number, value) << key;
    }

    // The ball: point i is particle i where the trace has it, at every frame's time code.
    const usda::Prim* ball = layer.at("/World/ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->type, "Mesh");
    const usda::Property* points = ball->property("points");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->type, "point3f[]");
    ASSERT_EQ(points->samples.size(), 300u);
    for (std::size_t n = 0; n < 300; ++n) {
        EXPECT_EQ(points->samples[n].first, static_cast<double>(n));
        const std::vector<double> xyz = points->samples[n].second.flat();
        ASSERT_EQ(xyz.size(), 60u) << n;
        for (std::size_t i = 0; i < 20; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_EQ(f32(xyz[3 * i + c]), f32(trace[20 * n + i].m[c])) << n << " " << i << " " << c;
        // The extent is the box of the points.
        const std::vector<double> box = ball->property("extent")->samples.at(n).second.flat();
        ASSERT_EQ(box.size(), 6u);
        for (std::size_t c = 0; c < 3; ++c) {
            double low = INFINITY, high = -INFINITY;
            for (std::size_t i = 0; i < 20; ++i) {
                low = std::min(low, xyz[3 * i + c]);
                high = std::max(high, xyz[3 * i + c]);
            }
            EXPECT_EQ(box[c], low);
            EXPECT_EQ(box[3 + c], high);
        }
    }
    // Velocities: the trace's, turned into model space (their lengths kept); in flight, the
    // way the centre goes from one frame to the next.
    const usda::Property* velocities = ball->property("velocities");
    ASSERT_NE(velocities, nullptr);
    EXPECT_EQ(velocities->type, "vector3f[]");
    ASSERT_EQ(velocities->samples.size(), 300u);
    for (std::size_t n = 0; n < 300; ++n) {
        const std::vector<double> v = velocities->samples[n].second.flat();
        ASSERT_EQ(v.size(), 60u);
        for (std::size_t i = 0; i < 20; ++i)
            ASSERT_NEAR(length(&v[3 * i]), length(trace[20 * n + i].v), 1e-5 * (1 + length(trace[20 * n + i].v))) << n;
    }
    for (std::size_t n = 1; n < 10; ++n) {
        const std::vector<double> v = velocities->samples[n].second.flat();
        for (std::size_t c = 0; c < 3; ++c) {
            const double moved = (trace[20 * (n + 1) + 12].m[c] - trace[20 * n + 12].m[c]) * 60.0;
            EXPECT_NEAR(v[3 * 12 + c], moved, 1e-3 * (1 + std::fabs(moved))) << n << " " << c;
        }
    }

    // The faces and the scenery are the OBJ's of the same run.
    const auto obj = readObj(dir / "shot.obj");
    EXPECT_EQ(facesOf(*ball), obj.at("ball").faces);
    EXPECT_EQ(ball->property("orientation")->value.text, "rightHanded");
    std::size_t base = obj.at("ball").vertices.size();  // OBJ counts vertices across objects
    for (const char* name : {"wall", "floor"}) {
        SCOPED_TRACE(name);
        const usda::Prim* prim = layer.at(std::string("/World/") + name);
        ASSERT_NE(prim, nullptr);
        EXPECT_EQ(prim->type, "Mesh");
        const ObjPart& part = obj.at(name);
        const std::vector<double> xyz = prim->property("points")->value.flat();
        ASSERT_EQ(xyz.size(), 3 * part.vertices.size());
        for (std::size_t i = 0; i < part.vertices.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(f32(xyz[3 * i + c]), f32(part.vertices[i][c]));
        std::vector<std::vector<int>> faces = part.faces;
        for (auto& f : faces)
            for (int& i : f) i -= static_cast<int>(base);
        EXPECT_EQ(facesOf(*prim), faces);
        base += part.vertices.size();
    }
    // Colours, linear as USD takes them: the ball's magenta, the wall's teal.
    const auto colour = [&](const char* path) {
        const usda::Property* c = layer.at(path)->property("primvars:displayColor");
        EXPECT_EQ(c->metadata.find("interpolation")->text, "constant");
        return c->value.flat();
    };
    const auto linear = [](double shown) { return std::pow((shown + 0.055) / 1.055, 2.4); };
    const std::vector<double> magenta = colour("/World/ball"), teal = colour("/World/wall");
    EXPECT_NEAR(magenta[0], linear(0.8), 1e-6);
    EXPECT_NEAR(magenta[1], linear(0.3), 1e-6);
    EXPECT_NEAR(teal[1], linear(0.8), 1e-6);

    // The camera: the render's eye and vertical field of view, the picture's aspect.
    const usda::Prim* camera = layer.at("/World/camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->type, "Camera");
    const double focal = camera->property("focalLength")->value.number;
    const double vertical = camera->property("verticalAperture")->value.number;
    const double horizontal = camera->property("horizontalAperture")->value.number;
    EXPECT_NEAR(2 * std::atan(vertical / 2 / focal) * 180 / M_PI, 40.0, 1e-4);
    EXPECT_NEAR(horizontal / vertical, 64.0 / 36.0, 1e-6);
    const std::vector<double> m = camera->property("xformOp:transform")->value.flat();
    ASSERT_EQ(m.size(), 16u);
    const double eye[3] = {-5.376333187106279, 3.137028598995353, -10.170594726901857}, target[3] = {-1, 0.85, -20};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[12 + c], eye[c], 1e-12);
    // It looks down its -z, row 2 of USD's row-vector matrix.
    const double distance = std::sqrt(std::pow(target[0] - eye[0], 2) + std::pow(target[1] - eye[1], 2) +
                                      std::pow(target[2] - eye[2], 2));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(-m[8 + c], (target[c] - eye[c]) / distance, 1e-12);

    // Its provenance: the plug-in by name, the clock, and each frame's digest, which the
    // trace's model-space doubles give back.
    const usda::Value* ours = meta.find("customLayerData")->find("springhost");
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->find("plugin")->find("model")->text, "spring");
    EXPECT_EQ(ours->find("plugin")->find("file")->text, "libspring.so");
    EXPECT_EQ(ours->find("clock")->find("frames")->number, 300);
    EXPECT_EQ(ours->find("clock")->find("fps")->number, 60);
    const usda::Value* digests = ours->find("digests")->find("frames");
    ASSERT_EQ(digests->items.size(), 300u);
    for (std::size_t n : {0u, 1u, 150u, 299u}) {
        std::vector<double> placed;
        for (std::size_t i = 0; i < 20; ++i) placed.insert(placed.end(), trace[20 * n + i].m, trace[20 * n + i].m + 3);
        char hex[17];
        const XXH64_hash_t digest = XXH3_64bits(placed.data(), placed.size() * sizeof(double));
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
        EXPECT_EQ(digests->items[n].text, hex) << n;
    }
}

// A directed shot's collider (triangles, as its mesh file has them) and its goal are meshes
// with their faces, the OBJ's of the same run.
TEST_F(UsdTest, TheCollidersAndTheGoalKeepTheirTriangles) {
    render({"--frames", "2", "--size", "64x36", "--collider", "/usr/share/assimp/models/OBJ/WusonOBJ.obj", "--set",
            "collider 1 z=-20", "--goal", "keyed", "--set", "goal=0.5", "--out", "d.usda", "--out", "d.obj"});
    const usda::Layer layer = stage("d.usda");
    const auto obj = readObj(dir / "d.obj");
    std::size_t base = 0;  // the OBJ's objects in its order, their vertices counted across them
    for (const char* name : {"ball", "wall", "floor", "collider_1", "goal"}) {
        SCOPED_TRACE(name);
        const ObjPart& part = obj.at(name);
        if (name == std::string("collider_1") || name == std::string("goal")) {
            const usda::Prim* prim = layer.at(std::string("/World/") + name);
            ASSERT_NE(prim, nullptr);
            std::vector<std::vector<int>> faces = part.faces;
            for (auto& f : faces)
                for (int& i : f) i -= static_cast<int>(base);
            ASSERT_FALSE(faces.empty());
            EXPECT_EQ(facesOf(*prim), faces);
        }
        base += part.vertices.size();
    }
}

TEST_F(UsdTest, TimeCodesAreTheShotsFramesAtItsRate) {
    const struct {
        std::vector<std::string> args;
        double rate;
        std::vector<double> codes;
        std::size_t notes;  ///< frames far apart draw one
    } cases[] = {
        {{"--frames", "3"}, 60, {0, 1, 2}, 0},
        // A ratio's frames stay whole time codes, numbered from the start frame.
        {{"--fps", "24000/1001", "--frames", "3", "--start-frame", "1001"}, 24000.0 / 1001.0, {1001, 1002, 1003}, 0},
        // Times given one by one keep their times, at the shot's rate.
        {{"--fps", "24", "--times", "0,0.05,0.3,2"}, 24, {0, 0.05 * 24, 0.3 * 24, 48}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"--size", "32x18", "--out", "s.usda"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        render(args, c.notes);
        const usda::Layer layer = stage("s.usda");
        EXPECT_EQ(layer.metadata.find("timeCodesPerSecond")->number, c.rate);
        EXPECT_EQ(layer.metadata.find("framesPerSecond")->number, c.rate);
        EXPECT_EQ(layer.metadata.find("startTimeCode")->number, c.codes.front());
        EXPECT_EQ(layer.metadata.find("endTimeCode")->number, c.codes.back());
        for (const char* name : {"points", "velocities", "extent"}) {
            const usda::Property* p = layer.at("/World/ball")->property(name);
            ASSERT_EQ(p->samples.size(), c.codes.size()) << name;
            for (std::size_t n = 0; n < c.codes.size(); ++n) EXPECT_EQ(p->samples[n].first, c.codes[n]) << name;
        }
    }
    // A time code holds one sample: times that go back or repeat are refused before any work.
    const RunResult r = host({"render", "--size", "32x18", "--times", "0,0.2,0.2", "--out", "back.usda"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "springhost: error: 'back.usda': a time code holds one sample, so the frames' times must rise, "
                     "and frame 2 (0.2) does not come after frame 1 (0.2)\n");
    EXPECT_FALSE(fs::exists(dir / "back.usda"));
}

TEST_F(UsdTest, ThreeJsReadsTheSamplesAndBuildsTheMeshesAndTheCamera) {
    render({"--frames", "300", "--size", "64x36", "--out", "shot.usda", "--trace", "t.csv"});
    const auto trace = readPlaced(dir / "t.csv");
    const RunResult r = node("usd.mjs", (dir / "shot.usda").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json read = nlohmann::json::parse(r.out);
    EXPECT_EQ(read["stage"]["timeCodesPerSecond"], 60);
    EXPECT_EQ(read["stage"]["upAxis"], "Y");
    // Its parser reads every frame's points, each the trace's particle at float32.
    const nlohmann::json& points = read["points"];
    ASSERT_EQ(points["times"].size(), 300u);
    ASSERT_EQ(points["values"].size(), 300u);
    for (std::size_t n = 0; n < 300; ++n) {
        EXPECT_EQ(points["times"][n], n);
        const nlohmann::json& xyz = points["values"][n];
        ASSERT_EQ(xyz.size(), 60u) << n;
        for (std::size_t k = 0; k < 60; ++k)
            ASSERT_EQ(f32(xyz[k].get<double>()), f32(trace[20 * n + k / 3].m[k % 3])) << n << " " << k;
    }
    ASSERT_EQ(read["velocities"]["times"].size(), 300u);
    EXPECT_EQ(read["velocities"]["values"][150].size(), 60u);
    ASSERT_EQ(read["extent"]["times"].size(), 300u);

    // Its composer builds the ball (at the first sample, triangle by triangle), the wall and
    // the floor, and the camera; it makes no animation of sampled points.
    for (const char* name : {"ball", "wall", "floor"}) EXPECT_TRUE(read["meshes"].contains(name)) << name;
    const nlohmann::json& corners = read["meshes"]["ball"]["positions"];
    ASSERT_EQ(corners.size(), 20u * 3u * 3u);
    for (std::size_t k = 0; k < corners.size(); k += 3) {
        bool found = false;
        for (std::size_t i = 0; i < 12 && !found; ++i)
            found = f32(corners[k].get<double>()) == f32(trace[i].m[0]) &&
                    f32(corners[k + 1].get<double>()) == f32(trace[i].m[1]) &&
                    f32(corners[k + 2].get<double>()) == f32(trace[i].m[2]);
        EXPECT_TRUE(found) << k;
    }
    EXPECT_GT(read["meshes"]["ball"]["color"][0].get<double>(), read["meshes"]["ball"]["color"][1].get<double>());
    const nlohmann::json& camera = read["cameras"]["camera"];
    EXPECT_NEAR(camera["fov"].get<double>(), 40.0, 1e-4);
    EXPECT_NEAR(camera["aspect"].get<double>(), 64.0 / 36.0, 1e-6);
    EXPECT_NEAR(camera["eye"][0].get<double>(), -5.376333187106279, 1e-9);
    EXPECT_EQ(read["animations"], 0);
}

TEST_F(UsdTest, TinyusdzReadsTheStageInAHeadlessBrowser) {
    render({"--frames", "300", "--size", "64x36", "--out", "shot.usda", "--trace", "t.csv"});
    const auto trace = readPlaced(dir / "t.csv");
    const RunResult r = node("tinyusdz.mjs", (dir / "shot.usda").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json read = nlohmann::json::parse(r.out);
    EXPECT_TRUE(read["errors"].empty()) << read["errors"].dump();
    ASSERT_TRUE(read["loaded"].get<bool>()) << read.value("error", "");

    // Its scene: the prims as nodes, and the meshes at their first sample, triangulated.
    std::map<std::string, std::string> nodes;
    for (const auto& node : read["nodes"]) nodes[node["path"]] = node["type"];
    EXPECT_EQ(nodes, (std::map<std::string, std::string>{{"/World", "xform"}, {"/World/ball", "mesh"},
                                                          {"/World/wall", "mesh"}, {"/World/floor", "mesh"},
                                                          {"/World/camera", "camera"}}));
    const nlohmann::json& ball = read["meshes"]["ball"];
    ASSERT_EQ(ball["points"].size(), 20u * 3u);
    for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(f32(ball["points"][k].get<double>()), f32(trace[k / 3].m[k % 3])) << k;
    EXPECT_EQ(ball["indices"].size(), 20u * 3u);
    for (const auto& [name, points, triangles] : {std::tuple{"wall", 8u, 12u}, std::tuple{"floor", 4u, 2u}}) {
        EXPECT_EQ(read["meshes"][name]["points"].size(), 3 * points) << name;
        EXPECT_EQ(read["meshes"][name]["indices"].size(), 3 * triangles) << name;
    }

    // Its layer, as it writes back what it parsed: every sample of every frame, the metadata
    // and the provenance.
    ASSERT_TRUE(read["layerLoaded"].get<bool>()) << read["layer"];
    usda::Layer layer;
    try {
        layer = usda::parse(read["layer"].get<std::string>());
    } catch (const std::exception& e) {
        FAIL() << "tinyusdz's layer: " << e.what();
    }
    EXPECT_EQ(layer.metadata.find("timeCodesPerSecond")->number, 60);
    EXPECT_EQ(layer.metadata.find("upAxis")->text, "Y");
    const usda::Prim* prim = layer.at("/World/ball");
    ASSERT_NE(prim, nullptr);
    const usda::Property* points = prim->property("points");
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->samples.size(), 300u);
    for (std::size_t n = 0; n < 300; ++n) {
        EXPECT_EQ(points->samples[n].first, static_cast<double>(n));
        const std::vector<double> xyz = points->samples[n].second.flat();
        ASSERT_EQ(xyz.size(), 60u) << n;
        for (std::size_t k = 0; k < 60; ++k) ASSERT_EQ(f32(xyz[k]), f32(trace[20 * n + k / 3].m[k % 3])) << n << " " << k;
    }
    EXPECT_EQ(prim->property("velocities")->samples.size(), 300u);
    const usda::Value* ours = layer.metadata.find("customLayerData")->find("springhost");
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->find("plugin")->find("model")->text, "spring");
    EXPECT_EQ(ours->find("clock")->find("frames")->number, 300);
    EXPECT_EQ(ours->find("digests")->find("frames")->items.size(), 300u);
}

}  // namespace

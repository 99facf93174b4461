// springhost's .glb as other programs read it: the Khronos glTF validator has nothing to
// report, and two readers of their own, assimp and three.js, find the ball's vertices where
// the trace has the particles, frame by frame. The validator and three.js come from npm, at
// the versions tests/node/package-lock.json pins, installed by scripts/setup.sh.
#include <gtest/gtest.h>

#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

#include "tests/host_run.h"

using namespace spring::testing;

namespace {

std::string shortestText(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

/// Runs one of the node scripts beside the npm packages; without them, fails in one line
/// that names the command that installs them.
RunResult node(const std::string& script, std::vector<std::string> args) {
    const fs::path tools = NODE_TOOLS_DIR;
    for (const char* package : {"gltf-validator", "three"})
        if (!fs::exists(tools / "node_modules" / package / "package.json"))
            return {1, 0, "", "the node tools are not installed (no " + (tools / "node_modules" / package).string() +
                                  "): run scripts/setup.sh, which runs npm ci --prefix tests/node"};
    args.insert(args.begin(), {"node", (tools / "gltf" / script).string()});
    return run(args);
}

class GltfTest : public HostRun {};

TEST_F(GltfTest, TheValidatorFindsNothingToReport) {
    const struct {
        std::vector<std::string> args;
        std::size_t warnings;
    } cases[] = {
        {{"--frames", "120"}, 0},
        {{"--frames", "1"}, 0},
        // Uneven times, numbered from 1001, through another camera, the wall turned and
        // mirrored (a negative width, which draws a warning); times far apart draw a note.
        {{"--times", "0,0.05,0.3,0.31,2", "--start-frame", "1001", "--camera", "eye=0,3,8 target=0,1,-20 fov=30",
          "--set", "wall rotate=30", "--set", "wall width=-10"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"--size", "64x36", "--out", "shot.glb"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        render(args, c.warnings);
        const RunResult r = node("validate.mjs", {(dir / "shot.glb").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const nlohmann::json issues = nlohmann::json::parse(r.out);
        EXPECT_EQ(issues["numErrors"], 0) << issues.dump(1);
        EXPECT_EQ(issues["numWarnings"], 0) << issues.dump(1);
    }
}

TEST_F(GltfTest, AssimpFindsTheParticlesOfEveryFrameInTheJointsKeys) {
    render({"--frames", "120", "--size", "64x36", "--out", "shot.glb", "--trace", "t.csv", "--start-frame", "30"});
    const auto trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 120u * 20u);
    const aiScene* scene = aiImportFile((dir / "shot.glb").c_str(), 0);
    ASSERT_NE(scene, nullptr) << aiGetErrorString();

    const aiNode* ballNode = scene->mRootNode->FindNode("ball");
    ASSERT_NE(ballNode, nullptr);
    ASSERT_EQ(ballNode->mNumMeshes, 1u);
    const aiMesh* ball = scene->mMeshes[ballNode->mMeshes[0]];
    // Vertex i is particle i where the first frame has it; the faces are the surface's twenty.
    ASSERT_EQ(ball->mNumVertices, 20u);
    EXPECT_EQ(ball->mNumFaces, 20u);
    for (unsigned i = 0; i < 20; ++i) {
        const aiVector3D& v = ball->mVertices[i];
        EXPECT_EQ(v.x, static_cast<float>(trace[i].m[0])) << i;
        EXPECT_EQ(v.y, static_cast<float>(trace[i].m[1])) << i;
        EXPECT_EQ(v.z, static_cast<float>(trace[i].m[2])) << i;
    }
    // Each vertex wholly on its own joint.
    ASSERT_EQ(ball->mNumBones, 20u);
    for (unsigned b = 0; b < ball->mNumBones; ++b) {
        const aiBone* bone = ball->mBones[b];
        const std::string name = bone->mName.C_Str();
        ASSERT_EQ(name.rfind("particle ", 0), 0u) << name;
        const unsigned particle = static_cast<unsigned>(std::stoul(name.substr(9)));
        ASSERT_EQ(bone->mNumWeights, 1u) << name;
        EXPECT_EQ(bone->mWeights[0].mVertexId, particle);
        EXPECT_EQ(bone->mWeights[0].mWeight, 1.0f);
    }

    // The joints' keys are the particles' places, at the frames' times 30 / 60 s later.
    ASSERT_EQ(scene->mNumAnimations, 1u);
    const aiAnimation* animation = scene->mAnimations[0];
    ASSERT_EQ(animation->mNumChannels, 20u);
    const double ticks = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 1.0;
    for (unsigned c = 0; c < animation->mNumChannels; ++c) {
        const aiNodeAnim* channel = animation->mChannels[c];
        const std::string name = channel->mNodeName.C_Str();
        SCOPED_TRACE(name);
        const std::size_t particle = std::stoul(name.substr(9));
        ASSERT_EQ(channel->mNumPositionKeys, 120u);
        for (std::size_t n : {0u, 1u, 37u, 64u, 119u}) {
            const aiVectorKey& key = channel->mPositionKeys[n];
            const PlacedPoint& p = trace[20 * n + particle];
            EXPECT_NEAR(key.mTime / ticks, p.time + 0.5, 1e-6) << n;
            EXPECT_EQ(key.mValue.x, static_cast<float>(p.m[0])) << n;
            EXPECT_EQ(key.mValue.y, static_cast<float>(p.m[1])) << n;
            EXPECT_EQ(key.mValue.z, static_cast<float>(p.m[2])) << n;
        }
    }

    // The wall and the floor, in their colours, and the render camera at the eye.
    for (const char* name : {"wall", "floor"}) {
        const aiNode* n = scene->mRootNode->FindNode(name);
        ASSERT_NE(n, nullptr) << name;
        EXPECT_EQ(n->mNumMeshes, 1u) << name;
    }
    const aiMesh* wall = scene->mMeshes[scene->mRootNode->FindNode("wall")->mMeshes[0]];
    aiColor4D colour;
    ASSERT_EQ(aiGetMaterialColor(scene->mMaterials[wall->mMaterialIndex], AI_MATKEY_BASE_COLOR, &colour), aiReturn_SUCCESS);
    EXPECT_LT(colour.r, colour.g);  // its teal: green and blue well above red
    EXPECT_NEAR(colour.g, colour.b, 1e-6);
    ASSERT_EQ(scene->mNumCameras, 1u);
    const aiNode* cameraNode = scene->mRootNode->FindNode(scene->mCameras[0]->mName);
    ASSERT_NE(cameraNode, nullptr);
    const aiMatrix4x4& m = cameraNode->mTransformation;
    const double eye[3] = {-5.376333187106279, 3.137028598995353, -10.170594726901857}, target[3] = {-1, 0.85, -20};
    EXPECT_NEAR(m.a4, eye[0], 1e-5);  // assimp keeps its matrices in floats
    EXPECT_NEAR(m.b4, eye[1], 1e-5);
    EXPECT_NEAR(m.c4, eye[2], 1e-5);
    // It looks along its -z: the third column, negated, points from the eye to the target.
    const double distance = std::sqrt(std::pow(target[0] - eye[0], 2) + std::pow(target[1] - eye[1], 2) +
                                      std::pow(target[2] - eye[2], 2));
    EXPECT_NEAR(-m.a3, (target[0] - eye[0]) / distance, 1e-6);
    EXPECT_NEAR(-m.b3, (target[1] - eye[1]) / distance, 1e-6);
    EXPECT_NEAR(-m.c3, (target[2] - eye[2]) / distance, 1e-6);
    aiReleaseImport(scene);
}

TEST_F(GltfTest, ThreeJsPlaysTheShotWhereTheTraceHasIt) {
    render({"--frames", "120", "--size", "64x36", "--out", "shot.glb", "--trace", "t.csv", "--start-frame", "30"});
    const auto trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 120u * 20u);
    // Frames at their times (the start frame's 0.5 s later), and one time halfway between
    // two frames, where the keys are interpolated linearly.
    const std::size_t frames[] = {0, 1, 45, 80, 119};
    std::vector<std::string> times;
    for (std::size_t n : frames) times.push_back(shortestText(trace[20 * n].time + 0.5));
    times.push_back(shortestText((trace[20 * 80].time + trace[20 * 81].time) / 2 + 0.5));
    std::vector<std::string> args = {(dir / "shot.glb").string()};
    args.insert(args.end(), times.begin(), times.end());
    const RunResult r = node("play.mjs", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json played = nlohmann::json::parse(r.out);
    EXPECT_TRUE(played["skinned"].get<bool>());
    EXPECT_EQ(played["cameras"], 1);
    EXPECT_NEAR(played["duration"].get<double>(), trace[20 * 119].time + 0.5, 1e-6);
    ASSERT_EQ(played["frames"].size(), times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        SCOPED_TRACE(times[k]);
        const nlohmann::json& points = played["frames"][k];
        ASSERT_EQ(points.size(), 20u);
        for (std::size_t i = 0; i < 20; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const double expected = k < std::size(frames)
                                            ? trace[20 * frames[k] + i].m[c]
                                            : (trace[20 * 80 + i].m[c] + trace[20 * 81 + i].m[c]) / 2;
                EXPECT_NEAR(points[i][c].get<double>(), expected, 1e-4) << i << " " << c;
            }
    }
}

}  // namespace

/*
 * Turns a shot of moving particles into a binary glTF file and reads such a file back. The sink
 * gathers key times, positions and the first frame's scenery in memory, and builds the whole model
 * only in end(). The ball is a skinned mesh with a joint for each particle, so that animating
 * joints moves vertices without storing a mesh for every frame. Parts of the model refer to each
 * other by index, which makes the order of building matter. The provenance travels in the asset's
 * extras; readGltf() looks for it first, then regroups the joints' tracks into positions by frame.
 */
#include "host/outputs/gltf_file.h"

#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/commit/checked_file.h"
#include "host/commit/output_check.h"
#include "host/frames/provenance.h"

namespace spring::host {

namespace {

/// The model under construction, its one buffer filled view by view.
class GltfBuilder {
public:
    // Buffer 0 has to exist before the first view, since view() appends to it without asking.
    GltfBuilder() {
        model.buffers.emplace_back();
        model.asset.version = "2.0";
        model.asset.generator = "springhost " SPRINGHOST_VERSION;
    }

    /// Appends `bytes` as a buffer view (`target` 0 for none) and returns its index.
    int view(const void* bytes, std::size_t size, int target) {
        std::vector<unsigned char>& data = model.buffers[0].data;
        data.resize((data.size() + 3) / 4 * 4, 0);  // every view on a 4-byte boundary
        tinygltf::BufferView v;
        v.buffer = 0;
        // Taken after the padding, so that the view starts at its own first byte. After 10 bytes
        // the data grows to 12 and the next view starts there; the padding belongs to no view's
        // length.
        v.byteOffset = data.size();
        v.byteLength = size;
        v.target = target;
        const auto* first = static_cast<const unsigned char*>(bytes);
        data.insert(data.end(), first, first + size);
        model.bufferViews.push_back(v);
        return static_cast<int>(model.bufferViews.size() - 1);
    }

    /// An accessor of `count` elements of `type` over a view of its own; float data gets
    /// its min and max, which glTF requires of positions and of animation inputs.
    int floats(const std::vector<float>& values, int type, int components, int target, bool bounds) {
        tinygltf::Accessor a;
        a.bufferView = view(values.data(), values.size() * sizeof(float), target);
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.type = type;
        // Elements, not floats: 30 values of 3 components are 10 points. The values must come in
        // whole elements.
        a.count = values.size() / static_cast<std::size_t>(components);
        if (bounds) {
            // Starting from the infinities lets the first value of each component replace both
            // bounds. The values are interleaved, so k modulo the component count tells which
            // component value k belongs to.
            a.minValues.assign(static_cast<std::size_t>(components), INFINITY);
            a.maxValues.assign(static_cast<std::size_t>(components), -INFINITY);
            for (std::size_t k = 0; k < values.size(); ++k) {
                double& low = a.minValues[k % static_cast<std::size_t>(components)];
                double& high = a.maxValues[k % static_cast<std::size_t>(components)];
                low = std::min(low, static_cast<double>(values[k]));
                high = std::max(high, static_cast<double>(values[k]));
            }
        }
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }

    // The values are already 16 bits wide here: whoever narrows them has to have made sure that
    // the vertex numbers fit.
    int indices(const std::vector<std::uint16_t>& values) {
        tinygltf::Accessor a;
        a.bufferView = view(values.data(), values.size() * sizeof(std::uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        a.type = TINYGLTF_TYPE_SCALAR;
        a.count = values.size();
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }

    // Base colour factors are linear in glTF, hence the conversion of each channel. The metallic
    // factor is set because glTF takes 1, full metal, where it is left out. Each call adds a
    // material, even for a colour used before.
    int material(const std::string& name, const std::array<float, 3>& colour) {
        tinygltf::Material m;
        m.name = name;
        m.pbrMetallicRoughness.baseColorFactor = {linearOf(colour[0]), linearOf(colour[1]), linearOf(colour[2]), 1.0};
        m.pbrMetallicRoughness.metallicFactor = 0.0;
        m.pbrMetallicRoughness.roughnessFactor = 0.8;
        model.materials.push_back(m);
        return static_cast<int>(model.materials.size() - 1);
    }

    // The index returned is how parents, skins, channels and the scene name the node. It stays
    // good as the list grows, whereas a reference into the list may not.
    int node(tinygltf::Node n) {
        model.nodes.push_back(std::move(n));
        return static_cast<int>(model.nodes.size() - 1);
    }

    // Open to the sink, which appends meshes, skins, cameras and the animation itself.
    tinygltf::Model model;
};

std::vector<float> floatsOf(const std::vector<std::array<double, 3>>& points) {
    std::vector<float> out;
    for (const auto& p : points)
        for (double v : p) out.push_back(static_cast<float>(v));
    return out;
}

/// The rotation whose matrix has the columns x, y, z, as a glTF quaternion (x, y, z, w).
std::vector<double> quaternionOf(const std::array<double, 3>& x, const std::array<double, 3>& y,
                                 const std::array<double, 3>& z) {
    // For a rotation the trace is 4w² - 1, so s is 4w here and in the other branches four times x,
    // y or z. Each branch divides by a component that is not small, which keeps the quotients
    // accurate. The identity has trace 3, s = 4 and gives (0, 0, 0, 1).
    const double trace = x[0] + y[1] + z[2];
    double q[4];
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(1.0 + trace);
        q[3] = s / 4;
        q[0] = (y[2] - z[1]) / s;
        q[1] = (z[0] - x[2]) / s;
        q[2] = (x[1] - y[0]) / s;
    } else if (x[0] > y[1] && x[0] > z[2]) {
        // A half turn about x, with diagonal 1, -1, -1, comes here: its trace is -1 and w is 0, so
        // dividing by w would fail. s is 4 and the result (1, 0, 0, 0).
        const double s = 2.0 * std::sqrt(1.0 + x[0] - y[1] - z[2]);
        q[3] = (y[2] - z[1]) / s;
        q[0] = s / 4;
        q[1] = (y[0] + x[1]) / s;
        q[2] = (z[0] + x[2]) / s;
    } else if (y[1] > z[2]) {
        const double s = 2.0 * std::sqrt(1.0 + y[1] - x[0] - z[2]);
        q[3] = (z[0] - x[2]) / s;
        q[0] = (y[0] + x[1]) / s;
        q[1] = s / 4;
        q[2] = (z[1] + y[2]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + z[2] - x[0] - y[1]);
        q[3] = (x[1] - y[0]) / s;
        q[0] = (z[0] + x[2]) / s;
        q[1] = (z[1] + y[2]) / s;
        q[2] = s / 4;
    }
    // Axes that are only nearly orthonormal after rounding give a length slightly off 1, and glTF
    // asks for unit quaternions.
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

/// A glTF camera looks down its -z with +y up: its axes in the world are the side, the up
/// and the backward direction of the view.
tinygltf::Node cameraNode(const LookAtCamera& camera) {
    const auto [side, up, forward] = viewAxes(camera.eye, camera.target);
    tinygltf::Node n;
    n.name = "camera";
    // Camera 0 is the one that addCamera() adds just before it calls this.
    n.camera = 0;
    n.translation = {camera.eye[0], camera.eye[1], camera.eye[2]};
    // The third column is the camera's +z, which points backward, so the forward direction goes in
    // negated.
    n.rotation = quaternionOf(side, up, {-forward[0], -forward[1], -forward[2]});
    return n;
}

/// JSON as tinygltf keeps it in extras.
tinygltf::Value valueOf(const nlohmann::json& json) {
    if (json.is_object()) {
        tinygltf::Value::Object object;
        for (const auto& [key, value] : json.items()) object[key] = valueOf(value);
        return tinygltf::Value(object);
    }
    if (json.is_array()) {
        tinygltf::Value::Array array;
        for (const nlohmann::json& value : json) array.push_back(valueOf(value));
        return tinygltf::Value(array);
    }
    if (json.is_string()) return tinygltf::Value(json.get<std::string>());
    if (json.is_boolean()) return tinygltf::Value(json.get<bool>());
    // tinygltf's integer is an int, so a whole number outside its range is kept as a double:
    // 3000000000 goes to the last line.
    if (json.is_number_integer() && json.get<double>() >= INT_MIN && json.get<double>() <= INT_MAX)
        return tinygltf::Value(json.get<int>());
    return tinygltf::Value(json.get<double>());
}

// The way back from valueOf(), for handing extras on as JSON text. A kind of value not handled
// below becomes null.
nlohmann::json jsonOf(const tinygltf::Value& value) {
    if (value.IsObject()) {
        nlohmann::json object = nlohmann::json::object();
        for (const std::string& key : value.Keys()) object[key] = jsonOf(value.Get(key));
        return object;
    }
    if (value.IsArray()) {
        nlohmann::json array = nlohmann::json::array();
        for (std::size_t k = 0; k < value.ArrayLen(); ++k) array.push_back(jsonOf(value.Get(static_cast<int>(k))));
        return array;
    }
    if (value.IsString()) return value.Get<std::string>();
    if (value.IsBool()) return value.Get<bool>();
    // Asked before IsNumber(), which holds for integers too; the other way round every integer
    // would come back as a floating-point number.
    if (value.IsInt()) return value.Get<int>();
    if (value.IsNumber()) return value.GetNumberAsDouble();
    return nullptr;
}

// Keeps everything until end(), as the file groups keys by particle while the frames arrive one
// after another. Memory therefore grows with frames times particles, three floats each.
class GltfSink final : public FrameSink {
public:
    using FrameSink::FrameSink;

    void begin(const ShotDescription& shot) override {
        shot_ = shot;
        // Checked before any frame is taken, so that times glTF cannot hold stop the run at its
        // start.
        keys_ = gltfKeys(path(), shot.times, shot.fps, shot.startFrame);
        // Vertices and joints are both numbered by particle in 16 bits; at the limit the highest
        // number is 65534.
        if (shot.particles > 65535) throw HostError("'" + path() + "': more particles than 16-bit indices reach");
        positions_.reserve(shot.times.size() * 3 * static_cast<std::size_t>(shot.particles));
    }

    void frame(const Frame& frame) override {
        const std::vector<double>& placed = frame.particles->placed;
        requireParticles(frame, static_cast<std::size_t>(shot_.particles));
        requireFinitePoints(placed, frame.index, path(), "glTF");
        // Appended in order of arrival: addAnimation() finds a place by frame and particle number,
        // so the frames must come in order, each with the same count.
        for (double v : placed) positions_.push_back(static_cast<float>(v));
        // One digest a frame, in frame order, which end() writes out with the rest of the
        // provenance.
        shot_.provenance.digests.push_back(frame.digest);
        // Only the first frame's scenery is copied and kept; the file shows it unmoving through
        // the whole shot.
        if (frame.index == 0) {
            scenery_ = *frame.scenery;
            for (const SceneryPart& part : scenery_.parts) {
                if (part.vertices.size() > 65536)
                    throw HostError("'" + path() + "': the " + part.name + " has more vertices than 16-bit indices reach");
                requireFiniteCorners(part, path(), "glTF holds finite 32-bit numbers");
            }
        }
    }

    void end() override {
        GltfBuilder b;
        std::vector<int> roots;
        const std::size_t count = static_cast<std::size_t>(shot_.particles);
        // The first frame's places are the bind pose. At least one frame must have been taken, or
        // the range would reach past the end of the positions.
        const std::vector<float> rest(positions_.begin(), positions_.begin() + static_cast<std::ptrdiff_t>(3 * count));
        // The ball goes first because its node names mesh 0 and skin 0. The rig has to come before
        // the animation, which needs the joints' node numbers; the scenery's meshes then follow
        // from 1.
        addBall(b, rest, roots);
        const std::vector<int> joints = addRig(b, rest, roots);
        addAnimation(b, joints);
        addScenery(b, roots);
        addCamera(b, roots);
        // What made the shot, so that it can be made again and compared (springhost verify).
        tinygltf::Value::Object extras;
        // Made here and not in begin(), since the digests are complete only after the last frame.
        // It passes through JSON because extras hold tinygltf's own kind of value.
        extras["springhost"] = valueOf(nlohmann::json::parse(provenanceJson(shot_.provenance)));
        b.model.asset.extras = tinygltf::Value(extras);

        tinygltf::Scene scene;
        scene.name = shot_.modelName;
        // Only the nodes without a parent: the joints are reached through the rig's node.
        scene.nodes = roots;
        b.model.scenes.push_back(scene);
        b.model.defaultScene = 0;
        write(b);
    }

private:
    /// The ball, bound as the first frame (`rest`) shows it: every vertex wholly to its own joint.
    void addBall(GltfBuilder& b, const std::vector<float>& rest, std::vector<int>& roots) const {
        const std::size_t count = static_cast<std::size_t>(shot_.particles);
        tinygltf::Primitive ball;
        ball.attributes["POSITION"] = b.floats(rest, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
        // glTF gives each vertex four joints with four weights. Only the first of each is used:
        // vertex 7 has joints 7, 0, 0, 0 and weights 1, 0, 0, 0, and a weight of 0 makes its joint
        // number count for nothing.
        std::vector<std::uint16_t> joints(4 * count, 0);
        std::vector<float> weights(4 * count, 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            joints[4 * i] = static_cast<std::uint16_t>(i);
            weights[4 * i] = 1.0f;
        }
        // Filled in by hand, since floats() writes float components and joint numbers are unsigned
        // shorts, four to a vertex.
        tinygltf::Accessor jointAccessor;
        jointAccessor.bufferView = b.view(joints.data(), joints.size() * sizeof(std::uint16_t), TINYGLTF_TARGET_ARRAY_BUFFER);
        jointAccessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        jointAccessor.type = TINYGLTF_TYPE_VEC4;
        jointAccessor.count = count;
        b.model.accessors.push_back(jointAccessor);
        ball.attributes["JOINTS_0"] = static_cast<int>(b.model.accessors.size() - 1);
        ball.attributes["WEIGHTS_0"] = b.floats(weights, TINYGLTF_TYPE_VEC4, 4, TINYGLTF_TARGET_ARRAY_BUFFER, false);
        std::vector<std::uint16_t> faces;
        // A face's corners are particle numbers, which are the vertex numbers too. begin() has
        // limited the particle count, so narrowing loses nothing for corners within it.
        for (const auto& f : shot_.ballFaces)
            for (std::int32_t i : f) faces.push_back(static_cast<std::uint16_t>(i));
        ball.indices = b.indices(faces);
        ball.material = b.material("ball", scenery_.ballColour);
        ball.mode = TINYGLTF_MODE_TRIANGLES;
        tinygltf::Mesh ballMesh;
        ballMesh.name = "ball";
        ballMesh.primitives.push_back(ball);
        b.model.meshes.push_back(ballMesh);

        tinygltf::Node ballNode;
        ballNode.name = "ball";
        ballNode.mesh = 0;
        // Skin 0 does not exist yet; addRig() adds it next.
        ballNode.skin = 0;
        roots.push_back(b.node(ballNode));
    }

    /// The joints under one root; inverse bind matrices take each back from where it starts,
    /// so that joint i's translation is where vertex i is. Returns the joints' nodes.
    std::vector<int> addRig(GltfBuilder& b, const std::vector<float>& rest, std::vector<int>& roots) const {
        tinygltf::Node rig;
        rig.name = "ball particles";
        // Kept as an index, because adding the joints below can move the nodes in memory.
        const int rigNode = b.node(rig);
        roots.push_back(rigNode);
        tinygltf::Skin skin;
        skin.name = "ball";
        skin.skeleton = rigNode;
        std::vector<float> inverseBind;
        for (std::size_t i = 0; i < static_cast<std::size_t>(shot_.particles); ++i) {
            tinygltf::Node joint;
            joint.name = "particle " + std::to_string(i);
            joint.translation = {rest[3 * i], rest[3 * i + 1], rest[3 * i + 2]};
            const int index = b.node(joint);
            b.model.nodes[static_cast<std::size_t>(rigNode)].children.push_back(index);
            skin.joints.push_back(index);
            // Column by column, as glTF stores matrices, so the translation stands in the last
            // four numbers. A vertex bound at (1, 2, 3) is taken to the origin, and a joint now at
            // (1, 5, 3) then carries it to (1, 5, 3).
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -rest[3 * i], -rest[3 * i + 1], -rest[3 * i + 2], 1};
            inverseBind.insert(inverseBind.end(), m, m + 16);
        }
        // No target, since these matrices are neither vertex nor index data. They must stand in
        // the order of skin.joints, one for each joint.
        skin.inverseBindMatrices = b.floats(inverseBind, TINYGLTF_TYPE_MAT4, 16, 0, false);
        b.model.skins.push_back(skin);
        // In particle order, which both the vertices' joint numbers and addAnimation() rely on.
        return skin.joints;
    }

    /// Each joint's path over the shot, a key a frame.
    void addAnimation(GltfBuilder& b, const std::vector<int>& joints) const {
        // The key count stands for the frame count, so the shot must have handed over as many
        // frames as it announced times.
        const std::size_t count = static_cast<std::size_t>(shot_.particles), frames = keys_.size();
        tinygltf::Animation animation;
        animation.name = "shot";
        // The key times are stored once and shared by every sampler.
        const int input = b.floats(keys_, TINYGLTF_TYPE_SCALAR, 1, 0, true);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<float> track(3 * frames);
            // Gathers one particle's places from all frames. With 100 particles, particle 2 in
            // frame 5 starts at float 3 * (5 * 100 + 2) = 1506.
            for (std::size_t n = 0; n < frames; ++n)
                std::memcpy(&track[3 * n], &positions_[3 * (n * count + i)], 3 * sizeof(float));
            tinygltf::AnimationSampler sampler;
            sampler.input = input;
            sampler.output = b.floats(track, TINYGLTF_TYPE_VEC3, 3, 0, false);
            // Between two keys a viewer moves the joint along a straight line, so the frames
            // themselves are met exactly.
            sampler.interpolation = "LINEAR";
            animation.samplers.push_back(sampler);
            tinygltf::AnimationChannel channel;
            // Each joint has a sampler of its own, the one just added, because its output track
            // belongs to it alone.
            channel.sampler = static_cast<int>(animation.samplers.size() - 1);
            channel.target_node = joints[i];
            channel.target_path = "translation";
            animation.channels.push_back(channel);
        }
        b.model.animations.push_back(animation);
    }

    /// What the plug-in drew around the ball, a mesh a part.
    void addScenery(GltfBuilder& b, std::vector<int>& roots) const {
        for (const SceneryPart& part : scenery_.parts) {
            tinygltf::Primitive p;
            p.attributes["POSITION"] = b.floats(floatsOf(part.vertices), TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
            std::vector<std::uint16_t> triangles;
            // Splits each quad along the diagonal from its first to its third corner, keeping the
            // corners' direction of turn: 4, 5, 6, 7 becomes 4, 5, 6 and 4, 6, 7.
            for (const auto& q : part.quads)
                for (int k : {0, 1, 2, 0, 2, 3}) triangles.push_back(static_cast<std::uint16_t>(q[static_cast<std::size_t>(k)]));
            for (const auto& t : part.triangles)
                for (int k : t) triangles.push_back(static_cast<std::uint16_t>(k));
            p.indices = b.indices(triangles);
            p.material = b.material(part.name, part.colour);
            p.mode = TINYGLTF_MODE_TRIANGLES;
            tinygltf::Mesh mesh;
            mesh.name = part.name;
            mesh.primitives.push_back(p);
            b.model.meshes.push_back(mesh);
            tinygltf::Node n;
            n.name = part.name;
            // The mesh just added; the part's own number would be one short, as the ball is mesh
            // 0.
            n.mesh = static_cast<int>(b.model.meshes.size() - 1);
            roots.push_back(b.node(n));
        }
    }

    void addCamera(GltfBuilder& b, std::vector<int>& roots) const {
        tinygltf::Camera camera;
        camera.name = "render camera";
        camera.type = "perspective";
        // glTF wants the vertical angle in radians: 45 degrees becomes about 0.785.
        camera.perspective.yfov = shot_.camera.fieldOfView * (3.14159265358979323846 / 180.0);
        // The cast matters: as whole numbers 1920 / 1080 would be 1 instead of about 1.78.
        camera.perspective.aspectRatio = static_cast<double>(shot_.width) / shot_.height;
        camera.perspective.znear = shot_.camera.nearPlane;
        camera.perspective.zfar = shot_.camera.farPlane;
        b.model.cameras.push_back(camera);
        // The node refers to camera 0, so the model may hold this one camera only.
        roots.push_back(b.node(cameraNode(shot_.camera)));
    }

    /// Into memory and then to the file through a descriptor of the host's own, every byte
    /// checked; then read back, so that only a whole file takes the name.
    void write(GltfBuilder& b) {
        tinygltf::TinyGLTF writer;
        std::ostringstream bytes;
        // The two flags ask for no pretty printing and for the binary form, JSON and buffer in one
        // file.
        if (!writer.WriteGltfSceneToStream(&b.model, bytes, false, true))
            throw HostError("cannot write '" + path() + "': the model could not be encoded");
        const std::string written = bytes.str();
        writeWholeFile(output().temporary(), written, path());
        // Reads no more than was written, and hands the check the number of keys to expect. An
        // empty answer means that nothing was found wrong.
        const std::string problem =
            glbProblem(readInputFile(output().temporary(), written.size(), "cannot write '" + path() + "'"), keys_.size());
        if (!problem.empty()) throw HostError("cannot write '" + path() + "': " + problem);
    }

    // A copy, as end() needs it long after begin(); frame() adds the digests to its provenance.
    ShotDescription shot_;
    Scenery scenery_;  ///< as the first frame drew it
    std::vector<float> keys_;       ///< every frame's key time
    std::vector<float> positions_;  ///< frame by frame, particle by particle, x, y, z
};

}  // namespace

std::vector<float> gltfKeys(const std::string& path, const std::vector<double>& times, double fps,
                            std::size_t startFrame) {
    std::vector<float> keys;
    // Moves a run that starts within a longer shot to its place there: start frame 120 at 60
    // frames a second adds 2 seconds.
    const double offset = static_cast<double>(startFrame) / fps;
    for (std::size_t n = 0; n < times.size(); ++n) {
        // The sum is made in double and rounded once. The checks below look at the rounded key,
        // because that is what the file holds.
        const float key = static_cast<float>(times[n] + offset);
        if (!std::isfinite(key))
            throw HostError("'" + path + "': glTF animation keys are finite 32-bit floats, and frame " +
                            std::to_string(n) + " is at " + shortest(times[n] + offset));
        if (!(key >= 0.0f))
            throw HostError("'" + path + "': glTF animation keys start at time 0, and frame " + std::to_string(n) +
                            " is at " + shortest(times[n] + offset));
        // glTF needs keys that strictly rise, and times that differ as doubles can meet as floats.
        // Near 100000 seconds floats lie 1/128 s apart, so neighbouring frames at 240 a second can
        // share a key. The first frame has none before it.
        if (n > 0 && !(key > keys.back()))
            throw HostError("'" + path + "': the frames' times must rise, and frame " + std::to_string(n) + " (" +
                            shortest(times[n]) + ") does not come after frame " + std::to_string(n - 1) + " (" +
                            shortest(times[n - 1]) + ") as a glTF key");
        keys.push_back(key);
    }
    return keys;
}

std::unique_ptr<FrameSink> makeGltfSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<GltfSink>(std::move(output));
}

CacheReading readGltf(const std::string& path) {
    const std::string bytes = readInputFile(path, std::size_t{1} << 36, "'" + path + "'");
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    if (!loader.LoadBinaryFromMemory(&model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size())))
        throw HostError("'" + path + "': not a glTF binary file: " + error);
    CacheReading reading;
    // A glTF file without the entry is no error: the reading comes back with the reason and
    // without columns.
    if (model.asset.extras.Has("springhost")) {
        reading.provenance = parseProvenance(jsonOf(model.asset.extras.Get("springhost")).dump(), path);
    } else {
        reading.withoutProvenance = "its asset.extras has no 'springhost'";
        return reading;
    }
    // The keys of joint "particle i" are particle i's places, a key a frame.
    const std::string notOurs = "'" + path + "': not a shot springhost wrote (an animation 'shot' of the joints "
                                "'particle 0', ... keyed a frame each)";
    // Each check from here on ends in the same message, as the file's numbers may point anywhere
    // and must be tested before they are used as indices.
    if (model.animations.size() != 1) throw HostError(notOurs);
    const tinygltf::Animation& animation = model.animations[0];
    const std::size_t count = animation.channels.size();
    // One slot for each channel. Every channel has to name a particle below the count that no
    // other has named, so when the loop ends no slot is left null.
    std::vector<const tinygltf::Accessor*> tracks(count, nullptr);
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
        if (channel.target_node < 0 || static_cast<std::size_t>(channel.target_node) >= model.nodes.size() ||
            channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= animation.samplers.size())
            throw HostError(notOurs);
        const std::string& name = model.nodes[static_cast<std::size_t>(channel.target_node)].name;
        std::size_t particle = 0;
        // The number starts after the nine characters of "particle "; min() keeps the start within
        // a shorter name. The whole rest must be digits: "particle 12" gives 12, "particle 12b" is
        // refused.
        const auto [end, failed] = std::from_chars(name.data() + std::min<std::size_t>(9, name.size()),
                                                   name.data() + name.size(), particle);
        const int output = animation.samplers[static_cast<std::size_t>(channel.sampler)].output;
        if (name.rfind("particle ", 0) != 0 || failed != std::errc() || end != name.data() + name.size() ||
            particle >= count || tracks[particle] || output < 0 || static_cast<std::size_t>(output) >= model.accessors.size())
            throw HostError(notOurs);
        tracks[particle] = &model.accessors[static_cast<std::size_t>(output)];
    }
    reading.particles = count;
    // The first track sets the frame count, and the loop below holds the others to it. Without
    // channels there are no frames.
    reading.frames = count ? tracks[0]->count : 0;
    CacheReading::Column column{CacheReading::Quantity::position, "joint translations", true, {}};
    column.values.resize(3 * count * reading.frames);
    for (std::size_t i = 0; i < count; ++i) {
        const tinygltf::Accessor& a = *tracks[i];
        if (a.count != reading.frames || a.type != TINYGLTF_TYPE_VEC3 || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
            a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= model.bufferViews.size())
            throw HostError(notOurs);
        const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
        // A stride of 0 means tightly packed: three floats of 4 bytes, 12 from one key to the
        // next.
        const std::size_t stride = view.byteStride ? view.byteStride : 12;
        const std::vector<unsigned char>& data = model.buffers.at(static_cast<std::size_t>(view.buffer)).data;
        // The last key's end has to lie within the buffer. Ten keys of stride 12 from byte 100
        // need 100 + 108 + 12 = 220 bytes.
        if (view.byteOffset + a.byteOffset + stride * (a.count ? a.count - 1 : 0) + 12 > data.size()) throw HostError(notOurs);
        // Undoes addAnimation()'s regrouping, from a track for each particle back to frame by
        // frame. The bytes are copied out because a file's offsets need not suit a float's
        // alignment.
        for (std::size_t n = 0; n < a.count; ++n) {
            float xyz[3];
            std::memcpy(xyz, data.data() + view.byteOffset + a.byteOffset + stride * n, 12);
            for (std::size_t c = 0; c < 3; ++c) column.values[3 * (n * count + i) + c] = xyz[c];
        }
    }
    reading.columns.push_back(std::move(column));
    return reading;
}

}  // namespace spring::host

/*
 * Turns files into checked meshes, point sequences and weights, or throws a HostError that names
 * the file. Meshes come from the OBJ parser here or from assimp, and both routes pass through
 * weld(), which merges equal positions and records where each original vertex went. Point
 * sequences come from a PC2 or from OBJ vertex lines and are never welded, so their order stays
 * the file's own. The readers share no state, so they can be called in any order.
 */
#include "host/direct/scene_files.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/base/host_error.h"
#include "host/base/number_format.h"

namespace spring::host {

namespace {

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

// Binary mode keeps the bytes as they are, which the PC2 size check depends on. An empty file
// comes back as an empty string, and the callers refuse it by what they then fail to find.
std::string readWhole(const std::string& path, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(what + " " + inQuotes(path) + ": cannot be read: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw HostError(what + " " + inQuotes(path) + ": cannot be read");
    return text.str();
}

// Only `text` is lowered, so `end` must be given in lower case: "BALL.OBJ" matches ".obj", but
// nothing matches ".OBJ". The length test comes first because std::equal reads as many characters
// of `text` as `end` has.
bool endsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

/// The positions and faces of an OBJ as the file lists them.
struct ObjText {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
};

// Reads line by line and skips blank lines and every tag but v and f. With `faces` false the f
// lines are not even checked, so a bad face cannot refuse a file wanted for its points alone. The
// lambda `fail` always throws, so the code after a failed check may rely on the value.
ObjText parseObj(const std::string& path, bool faces) {
    const std::string text = readWhole(path, "OBJ");
    ObjText obj;
    std::istringstream lines(text);
    std::string line;
    std::size_t number = 0;
    const auto fail = [&](const std::string& why) -> void {
        throw HostError("OBJ " + inQuotes(path) + ", line " + std::to_string(number) + ": " + why);
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string tag;
        if (!(words >> tag)) continue;
        if (tag == "v") {
            std::array<double, 3> v{};
            for (double& c : v) {
                std::string word;
                // A missing word and an unreadable one both end as nullopt, so a short line gets
                // the same message. Words after the third are ignored.
                const auto value = (words >> word) ? parseNumber(word) : std::nullopt;
                if (!value || !std::isfinite(*value)) fail("expected three finite coordinates");
                c = *value;
            }
            obj.vertices.push_back(v);
        } else if (tag == "f" && faces) {
            std::vector<std::int32_t> corner;
            for (std::string word; words >> word;) {
                // Keeps the position index only: "7/2/5" gives "7", and a word without a slash
                // stays whole.
                const std::string first = word.substr(0, word.find('/'));
                const auto value = parseNumber(first);
                if (!value || *value != std::floor(*value) || *value == 0) fail("'" + word + "' is no vertex number");
                // Negative numbers count back from the last vertex so far.
                const double k = *value < 0 ? static_cast<double>(obj.vertices.size()) + *value : *value - 1;
                if (k < 0 || k >= static_cast<double>(obj.vertices.size())) fail("vertex " + first + " does not exist (yet)");
                corner.push_back(static_cast<std::int32_t>(k));
            }
            if (corner.size() < 3) fail("a face needs three vertices");
            // Fans the polygon from its first corner and keeps its winding: corners 0 1 2 3 give
            // (0, 1, 2) and (0, 2, 3).
            for (std::size_t k = 1; k + 1 < corner.size(); ++k) obj.triangles.push_back({corner[0], corner[k], corner[k + 1]});
        }
    }
    return obj;
}

// Merges vertices only when all three coordinates compare equal; there is no tolerance. Positions
// A, B, A give the vertices A, B and the `welded` entries 0, 1, 0. Every input vertex gets an
// entry, even one that no triangle uses.
TriangleMesh weld(const std::vector<std::array<double, 3>>& vertices,
                  const std::vector<std::array<std::int32_t, 3>>& triangles) {
    TriangleMesh mesh;
    std::map<std::array<double, 3>, std::int32_t> index;
    for (const auto& v : vertices) {
        // The index offered is the one the vertex would get if new; emplace() leaves an existing
        // entry alone, so `at` leads to the first occurrence either way.
        const auto [at, fresh] = index.emplace(v, static_cast<std::int32_t>(mesh.vertices.size()));
        if (fresh) mesh.vertices.push_back(v);
        mesh.welded.push_back(at->second);
    }
    for (const auto& t : triangles) {
        const std::array<std::int32_t, 3> w = {mesh.welded[static_cast<std::size_t>(t[0])],
                                               mesh.welded[static_cast<std::size_t>(t[1])],
                                               mesh.welded[static_cast<std::size_t>(t[2])]};
        // A triangle that welds to a line or a point has no surface to meet.
        if (w[0] != w[1] && w[1] != w[2] && w[2] != w[0]) mesh.triangles.push_back(w);
    }
    return mesh;
}

TriangleMesh readWithAssimp(const std::string& path) {
    Assimp::Importer importer;
    // Pre-transforming bakes each node's transform into the vertices, which is why the loop below
    // can walk the meshes without visiting the nodes. The importer owns the scene, so everything
    // needed is copied out before it goes.
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
    if (!scene || !scene->mRootNode)
        throw HostError("mesh " + inQuotes(path) + ": cannot be read: " + importer.GetErrorString());
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        // Face indices count from 0 within each mesh. If the first mesh has 24 vertices, index 0
        // of the second becomes 24 in the joined list.
        const auto base = static_cast<std::int32_t>(vertices.size());
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const aiVector3D& p = mesh.mVertices[v];
            vertices.push_back({p.x, p.y, p.z});
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) continue;  // points and lines: no surface
            triangles.push_back({base + static_cast<std::int32_t>(face.mIndices[0]),
                                 base + static_cast<std::int32_t>(face.mIndices[1]),
                                 base + static_cast<std::int32_t>(face.mIndices[2])});
        }
    }
    return weld(vertices, triangles);
}

}  // namespace

TriangleMesh readMesh(const std::string& path) {
    TriangleMesh mesh;
    if (endsWith(path, ".obj")) {
        const ObjText obj = parseObj(path, true);
        mesh = weld(obj.vertices, obj.triangles);
    } else {
        if (!std::filesystem::is_regular_file(path)) throw HostError("mesh " + inQuotes(path) + ": no such file");
        mesh = readWithAssimp(path);
    }
    if (mesh.triangles.empty()) throw HostError("mesh " + inQuotes(path) + ": no triangles to collide with");
    // parseObj() has already refused such coordinates, so this check matters for what assimp read.
    for (const auto& v : mesh.vertices)
        for (double c : v)
            if (!std::isfinite(c)) throw HostError("mesh " + inQuotes(path) + ": a vertex is not finite");
    return mesh;
}

PointSequence readPointCache(const std::string& path) {
    const std::string bytes = readWhole(path, "point cache");
    const auto fail = [&](const std::string& why) -> void { throw HostError("point cache " + inQuotes(path) + ": " + why); };
    // The size test comes first, so that the signature comparison and the header reads below stay
    // inside the data.
    if (bytes.size() < 32 || std::memcmp(bytes.data(), "POINTCACHE2\0", 12) != 0) fail("not a PC2 file");
    // Builds the number from its bytes, lowest first, so the result does not depend on the
    // machine's byte order; f32 reuses it and copies the bits into a float.
    const auto i32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
        return static_cast<std::int32_t>(v);
    };
    const auto f32 = [&](std::size_t at) {
        const std::int32_t bits = i32(at);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    if (i32(12) != 1) fail("version " + std::to_string(i32(12)) + ", not 1");
    const std::int32_t points = i32(16), samples = i32(28);
    PointSequence sequence;
    sequence.startFrame = f32(20);
    sequence.sampleRate = f32(24);
    if (points <= 0 || samples <= 0) fail("no points or no samples");
    if (!std::isfinite(sequence.startFrame) || !(sequence.sampleRate > 0) || !std::isfinite(sequence.sampleRate))
        fail("its start frame and sample rate must be finite, the rate above 0");
    // The 32-byte header is followed by three 4-byte floats a point: 2 points and 3 samples need
    // 32 + 2 * 3 * 12 = 104 bytes. The match must be exact, so both a cut file and trailing bytes
    // are refused.
    const auto expected = 32 + static_cast<std::uint64_t>(points) * static_cast<std::uint64_t>(samples) * 12;
    if (bytes.size() != expected)
        fail(std::to_string(bytes.size()) + " bytes, where " + std::to_string(points) + " points and " +
             std::to_string(samples) + " samples take " + std::to_string(expected));
    sequence.count = static_cast<std::size_t>(points);
    sequence.points.resize(sequence.count * static_cast<std::size_t>(samples) * 3);
    for (std::size_t k = 0; k < sequence.points.size(); ++k) {
        sequence.points[k] = f32(32 + 4 * k);
        // Values run point by point within a sample. With 2 points, value 10 belongs to k / 3 = 3,
        // which is point 1 of sample 1.
        if (!std::isfinite(sequence.points[k])) fail("point " + std::to_string(k / 3 % sequence.count) + " of sample " +
                                                     std::to_string(k / 3 / sequence.count) + " is not finite");
    }
    return sequence;
}

PointSequence readObjPoints(const std::string& path) {
    std::vector<std::string> files;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file() && endsWith(entry.path().string(), ".obj")) files.push_back(entry.path().string());
        // Directory iteration has no set order, so the sort decides which file is which sample. It
        // compares text, so "f10.obj" comes before "f2.obj" unless the numbers are padded with
        // zeros.
        std::sort(files.begin(), files.end());
        if (files.empty()) throw HostError("OBJ sequence " + inQuotes(path) + ": no .obj files in it");
    } else {
        files.push_back(path);
    }
    PointSequence sequence;
    for (const std::string& file : files) {
        const ObjText obj = parseObj(file, false);
        if (obj.vertices.empty()) throw HostError("OBJ " + inQuotes(file) + ": no vertices");
        // The first file sets the count for all the others; it cannot be 0 after that, since a
        // file without vertices has just been refused.
        if (sequence.count == 0) sequence.count = obj.vertices.size();
        if (obj.vertices.size() != sequence.count)
            throw HostError("OBJ " + inQuotes(file) + ": " + std::to_string(obj.vertices.size()) + " vertices, where " +
                            inQuotes(files.front()) + " has " + std::to_string(sequence.count));
        for (const auto& v : obj.vertices)
            for (double c : v) sequence.points.push_back(static_cast<float>(c));
    }
    return sequence;
}

PointSequence readPointSequence(const std::string& path) {
    return endsWith(path, ".pc2") ? readPointCache(path) : readObjPoints(path);
}

// Commas become blanks before splitting, so an empty field holds no place: "0.5,,1" gives two
// weights, not three. How many there should be is not checked here.
std::vector<double> readWeights(const std::string& path) {
    std::string text = readWhole(path, "weights");
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    std::vector<double> weights;
    for (std::string word; words >> word;) {
        const auto value = parseNumber(word);
        if (!value || !std::isfinite(*value))
            throw HostError("weights " + inQuotes(path) + ": '" + word + "' (weight " + std::to_string(weights.size()) +
                            ") is not a finite number");
        weights.push_back(*value);
    }
    if (weights.empty()) throw HostError("weights " + inQuotes(path) + ": no numbers in it");
    return weights;
}

}  // namespace spring::host

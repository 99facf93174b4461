/*
 * Builds the text of an OBJ mesh and its materials file, and writes the pair when the shot ends.
 * Data comes in through begin() and the first call of frame(), is kept in the sink, and turns into
 * text only in end(), so those calls must come in that order. objText() and mtlText() depend on
 * their arguments alone, which lets the OBJ sequence use objText() once a frame.
 */
#include "host/outputs/obj_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/commit/checked_file.h"
#include "host/commit/output_check.h"

namespace spring::host {

namespace {

// Tag, three numbers, their spaces and the newline share the 128 bytes of `line`, so a tag has to
// stay short ("v" here).
void appendPoint(std::string& text, const char* tag, double x, double y, double z) {
    char line[128];
    char* end = line;
    for (const char* c = tag; *c; ++c) *end++ = *c;
    for (double v : {x, y, z}) {
        *end++ = ' ';
        end = appendShortest(end, v);
    }
    *end++ = '\n';
    text.append(line, end);
}

}  // namespace

std::string objText(const std::string& comment, const std::string& materials, const std::vector<double>& placed,
                    const std::vector<std::array<std::int32_t, 3>>& faces, const std::vector<SceneryPart>& scenery) {
    // A line break inside `comment` would end the "#" line, and a reader would take the rest as
    // statements.
    std::string text = "# " + comment + "\n";
    if (!materials.empty()) text += "mtllib " + materials + "\n";
    const std::string usemtl = materials.empty() ? "" : "usemtl ";
    // Faces are flat, as the plug-in and the host draw them.
    text += "o ball\n" + (usemtl.empty() ? "" : usemtl + "ball\n") + "s off\n";
    // An incomplete triple at the end is left out, which agrees with the rounding down of
    // placed.size() / 3 below.
    for (std::size_t k = 0; k + 2 < placed.size(); k += 3) appendPoint(text, "v", placed[k], placed[k + 1], placed[k + 2]);
    // Faces hold particle indices from 0 and OBJ counts from 1: {0, 1, 2} becomes "f 1 2 3".
    for (const auto& f : faces)
        text += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " + std::to_string(f[2] + 1) + "\n";
    // With 100 particles `base` starts at 100, so corner 0 of the first part is written as 101; if
    // that part has 8 vertices, the next part's corner 0 is 109.
    std::size_t base = placed.size() / 3;  // OBJ counts vertices across objects, from 1
    for (const SceneryPart& part : scenery) {
        text += "o " + part.name + "\n" + (usemtl.empty() ? "" : usemtl + part.name + "\n") + "s off\n";
        for (const auto& v : part.vertices) appendPoint(text, "v", v[0], v[1], v[2]);
        for (const auto& q : part.quads) {
            text += "f";
            for (int i : q) text += " " + std::to_string(base + static_cast<std::size_t>(i) + 1);
            text += "\n";
        }
        for (const auto& t : part.triangles) {
            text += "f";
            for (int i : t) text += " " + std::to_string(base + static_cast<std::size_t>(i) + 1);
            text += "\n";
        }
        // Moves on only after the quads and the triangles, since both index this part's own
        // vertices.
        base += part.vertices.size();
    }
    return text;
}

// The names after "newmtl" must stay the ones objText() puts after "usemtl": "ball" and each
// part's name. Ambient and specular are black, leaving the diffuse colour alone.
std::string mtlText(const Scenery& scenery) {
    auto material = [](const std::string& name, const std::array<float, 3>& colour) {
        return "newmtl " + name + "\nKd " + shortest(colour[0]) + " " + shortest(colour[1]) + " " +
               shortest(colour[2]) + "\nKa 0 0 0\nKs 0 0 0\nillum 1\n";
    };
    std::string text = "# springhost: the diffuse colours the ball, the wall and the floor are drawn in\n" +
                       material("ball", scenery.ballColour);
    for (const SceneryPart& part : scenery.parts) text += material(part.name, part.colour);
    return text;
}

void writeText(const std::string& path, const std::string& text, const std::string& shownAs) {
    writeWholeFile(path, text, shownAs);
}

namespace {

/// Its companion, the materials file, is claimed by the render (output_formats.cpp).
class ObjSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override { shot_ = shot; }
    void frame(const Frame& frame) override {
        // Index 0 is the shot's start frame, whatever its number; later frames return before the
        // finite check and change nothing.
        if (frame.index != 0) return;
        requireFinitePoints(frame.particles->placed, frame.index, path(), "an OBJ file", false);
        placed_ = frame.particles->placed;
        time_ = frame.time;
        scenery_ = *frame.scenery;
    }
    void end() override {
        const std::string comment = "springhost: the ball of '" + shot_.modelName + "' at frame " +
                                    std::to_string(shot_.startFrame) + " (host time " + shortest(time_) +
                                    "), model space; vertex i of the ball is particle i";
        // Entry 0 is the single name that materials() in output_formats.cpp lists for this format.
        PendingOutput& materials = companion(0);
        // Text goes to the temporary path, while the "mtllib" line takes the file name from
        // materials.path(), the name the companion is shown under; without its directory, the two
        // files can be moved together.
        writeText(output().temporary(),
                  objText(comment, std::filesystem::path(materials.path()).filename().string(), placed_,
                          shot_.ballFaces, scenery_.parts),
                  path());
        writeText(materials.temporary(), mtlText(scenery_), materials.path());
    }

private:
    ShotDescription shot_;
    std::vector<double> placed_;
    double time_ = 0.0;
    Scenery scenery_;
};

}  // namespace

std::unique_ptr<FrameSink> makeObjSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<ObjSink>(std::move(output));
}

}  // namespace spring::host

/*
 * Writes each frame of the ball as an OBJ file of its own as soon as it arrives, so no frame is
 * held and end() has nothing left to do. begin() must come first: the faces, the model's name and
 * the start frame come from the shot it stores.
 */
#include "host/outputs/obj_sequence.h"

#include <cstdio>

#include "host/base/number_format.h"
#include "host/outputs/obj_file.h"
#include "host/commit/output_check.h"

namespace spring::host {

namespace {

class ObjSequenceSink final : public FrameSink {
public:
    using FrameSink::FrameSink;
    void begin(const ShotDescription& shot) override { shot_ = shot; }
    void frame(const Frame& frame) override {
        requireFinitePoints(frame.particles->placed, frame.index, path(), "an OBJ file", false);
        char name[32];
        // Start frame 120 and index 3 give frame_00123.obj; numbers past 99999 simply grow wider,
        // and even 20 digits fit the 32 bytes.
        std::snprintf(name, sizeof name, "frame_%05zu.obj", shot_.startFrame + frame.index);
        const std::string comment = "springhost: the ball of '" + shot_.modelName + "' at frame " +
                                    std::to_string(shot_.startFrame + frame.index) + " (host time " +
                                    shortest(frame.time) + "), model space; vertex i is particle i";
        // The empty materials name and empty scenery keep "mtllib", "usemtl" and further objects
        // out of the text. path() needs no "/" added because this format's suffix in the table is
        // "/".
        writeText(output().temporary() + "/" + name, objText(comment, "", frame.particles->placed, shot_.ballFaces, {}),
                  path() + name);
    }
    void end() override {}

private:
    ShotDescription shot_;
};

}  // namespace

std::unique_ptr<FrameSink> makeObjSequenceSink(std::unique_ptr<PendingOutput> output) {
    return std::make_unique<ObjSequenceSink>(std::move(output));
}

}  // namespace spring::host

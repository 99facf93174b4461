/*
 * Turns what the drawing library noted in its plain C records into the host's own Drawing, and
 * passes the recording switch and the box-write mode on as plain integers.
 */
#include "host/session/drawing_record.h"

#include <algorithm>

#include "host/kestrom/kestrom_record.h"

namespace spring::host {

void startRecording() { kestrom_record(1); }

Drawing stopRecording() {
    kestrom_record(0);
    Drawing drawing;
    std::vector<KestromBox> boxes(static_cast<std::size_t>(kestrom_recorded_boxes(nullptr, 0)));
    kestrom_recorded_boxes(boxes.data(), static_cast<int>(boxes.size()));
    for (const KestromBox& b : boxes) {
        DrawnBox box;
        std::copy(b.modelview, b.modelview + 16, box.modelview.begin());
        box.extent = {b.width, b.length, b.height};
        std::copy(b.colour, b.colour + 3, box.colour.begin());
        drawing.boxes.push_back(box);
    }
    // The vector's storage is handed over below as an array of float[3], so both element types
    // must have the same size, or every colour after the first would land out of step.
    static_assert(sizeof(std::array<float, 3>) == sizeof(float[3]), "a colour is three floats, unpadded");
    drawing.colours.resize(static_cast<std::size_t>(kestrom_recorded_colours(nullptr, 0)));
    kestrom_recorded_colours(reinterpret_cast<float(*)[3]>(drawing.colours.data()), static_cast<int>(drawing.colours.size()));
    return drawing;
}

void setBoxWrites(BoxWrites writes) {
    kestrom_box_writes(writes == BoxWrites::whole ? 1 : writes == BoxWrites::depthOnly ? 2 : 0);
}

}  // namespace spring::host

/*
 * Reads, writes and selects the notes pinned to frames. readNotes checks each entry in turn and
 * throws at the first bad one, so a caller gets the whole list or nothing. notesJson writes the
 * form readNotes accepts, and notesShownAt picks from a loaded list for one frame.
 */
#include "host/review/notes.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/base/host_error.h"

namespace spring::host {

std::vector<Note> readNotes(const std::string& path, const std::string& shownAs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(withErrno(shownAs + ": cannot read '" + path + "'", errno));
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json notes;
    try {
        notes = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error& e) {
        throw HostError(shownAs + " '" + path + "': not JSON (" + std::string(e.what()) + ")");
    }
    const std::string expected = "expected an array of notes, each {\"frame\": N, \"time\": SECONDS, \"text\": \"...\"}";
    if (!notes.is_array()) throw HostError(shownAs + " '" + path + "': " + expected);
    std::vector<Note> out;
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const nlohmann::json& n = notes[k];
        const std::string which = shownAs + " '" + path + "': note " + std::to_string(k + 1) + ": ";
        // The keys must be known to exist before n["frame"] below: on a const json, operator[]
        // with an absent key is undefined.
        if (!n.is_object() || !n.contains("frame") || !n.contains("text")) throw HostError(which + expected);
        const nlohmann::json& frame = n["frame"];
        // Anything but a number becomes -1 and meets the same refusal as a negative frame. 12.0
        // passes as frame 12, 12.5 does not; the upper limit stays where doubles hold whole
        // numbers exactly.
        const double number = frame.is_number() ? frame.get<double>() : -1.0;
        if (!(number >= 0) || number > 1e15 || std::floor(number) != number)
            throw HostError(which + "its frame is " + frame.dump() + ", not a whole number of 0 or more");
        if (!n["text"].is_string()) throw HostError(which + "its text is " + n["text"].dump() + ", not a string");
        Note note;
        note.frame = static_cast<long>(number);
        // The time is optional: absent or not a number, it stays 0.
        if (n.contains("time") && n["time"].is_number()) note.time = n["time"].get<double>();
        note.text = n["text"].get<std::string>();
        out.push_back(std::move(note));
    }
    return out;
}

std::string notesJson(const std::vector<Note>& notes) {
    std::string text = "[";
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const nlohmann::json note = {{"frame", notes[k].frame}, {"time", notes[k].time}, {"text", notes[k].text}};
        // Bytes that are not UTF-8 are replaced; by default dump would throw on them.
        text += (k ? ",\n " : "\n ") + note.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return text + (notes.empty() ? "]\n" : "\n]\n");
}

std::vector<const Note*> notesShownAt(const std::vector<Note>& notes, long frame, long holdFrames) {
    std::vector<const Note*> shown;
    // A note at frame 10 held for 3 shows at 10, 11 and 12; a hold below 1 counts as 1. The
    // pointers lead into `notes`, which must outlive the result.
    for (const Note& note : notes)
        if (frame >= note.frame && frame - note.frame < std::max(1L, holdFrames)) shown.push_back(&note);
    return shown;
}

}  // namespace spring::host

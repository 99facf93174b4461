#pragma once
// Notes a reviewer pins to frames: a review page keeps them (and exports and imports them as
// notes.json), a render burns them into the frames they are pinned to. The file is a JSON
// array of {"frame": N, "time": SECONDS, "text": "..."}, frame numbered as the frames are
// shown (from the shot's start frame).

#include <string>
#include <vector>

namespace spring::host {

struct Note {
    long frame = 0;     ///< as shown: the shot's start frame is its first
    double time = 0.0;  ///< the frame's host time, as the page showed it; for the reader
    std::string text;   ///< UTF-8
};

/// The notes in `path`, in its order. Throws HostError naming the file as `shownAs` does (and
/// the note) for anything but an array of notes, each with a whole frame of 0 or more and a text.
std::vector<Note> readNotes(const std::string& path, const std::string& shownAs = "the notes");
/// The notes as notes.json holds them, one a line.
std::string notesJson(const std::vector<Note>& notes);

/// The notes a frame shows when they are burnt in: each from its own frame for `holdFrames`
/// frames (1: its own alone), in their order.
std::vector<const Note*> notesShownAt(const std::vector<Note>& notes, long frame, long holdFrames);

}  // namespace spring::host

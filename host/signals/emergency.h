#pragma once
// What the process must undo if it has to end at once, from a signal handler or an exit()
// inside the plug-in: the encoders it started, the outputs half committed, the temporaries
// and the folders it created. It is kept in fixed tables that a handler reads without
// allocating or locking, and undone with async-signal-safe calls only.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

namespace spring::host::emergency {

/// Where an output stands on its way from its temporary to its name; each step says what
/// undoing it takes.
enum class OutputStep : int {
    claimed,     ///< only the temporary exists: remove it
    placed,      ///< the temporary took the free name: move it back, remove it
    exchanged,   ///< the temporary and an earlier output swapped names: swap back, remove
    movedAside,  ///< the earlier output moved to the aside name: move it back, remove the temporary
    movedIn,     ///< ... and the temporary took the name: undo both moves, remove the temporary
    committed,   ///< the run succeeded: only the earlier output, if kept aside, is left to remove
};

/// Registers an output in the open folder `folder`: its temporary and its target name, both
/// names in that folder, and the file the temporary is (`device`, `inode`), which the
/// undo finds under the target name before it puts anything back. Returns the slot.
/// Throws HostError when the table is full.
int addOutput(int folder, const char* temporary, const char* target, bool directory, dev_t device, ino_t inode);
/// Records the step the output has reached; `aside` is the name an earlier output was moved
/// to (movedAside, movedIn).
void setOutputStep(int slot, OutputStep step, const char* aside = nullptr);
OutputStep outputStep(int slot);
void removeOutput(int slot);

/// Whether the name `target` in `folder` holds the file (`device`, `inode`), not a link to it.
bool holds(int folder, const char* target, dev_t device, ino_t inode);

enum class PutBack {
    done,     ///< the name as it was before the run, the new output under its temporary name
    crossed,  ///< the name no longer holds this run's file (another process gave it one
              ///< since): left as it is, and the earlier output this run kept aside dropped
    failed,   ///< a rename failed
};
/// Undoes the commit steps of one output and leaves it claimed. Never renames over a name
/// that holds anything but this run's own file. Async-signal-safe; the commit uses it
/// too, so that both undo alike.
PutBack putBack(int slot);
/// The name of the first output whose undo found another process's file under its name,
/// or null: the line that reports the stop says so.
const char* leftAlone();

/// Registers a folder the run created (`path` at most PATH_MAX bytes); returns its slot. A
/// `tree` (a scratch folder) is removed with everything in it; any other only when empty.
int addFolder(const char* path, bool tree = false);
void removeFolder(int slot);

/// Registers a child process to be killed.
void addChild(pid_t child);
void removeChild(pid_t child);

/// Kills the children, puts back every output that was half committed, removes the
/// temporaries (a temporary folder with what it holds), the scratch folders and the
/// created folders that are empty. Async-signal-safe; runs at most once.
void undoAll();

/// Writes `text` and a newline to standard error in one write. Async-signal-safe.
void writeLine(const char* text);

/// A line built in place from pieces, without allocating, for handlers. Control characters
/// in a piece are written escaped ("\n", "\x1b"), as HostError writes them.
class Line {
public:
    Line& operator<<(const char* text);
    Line& operator<<(long number);
    const char* text() const { return buffer_; }

private:
    char buffer_[1024] = {};
    std::size_t size_ = 0;
};

}  // namespace spring::host::emergency

namespace spring::host::emergency {

/// A step that changes what undoAll would do (a rename and the record of it): the stop
/// signals wait on this thread, and an undo begun on another thread waits for its end.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
    sigset_t saved_;  ///< the thread's signal mask before
};

}  // namespace spring::host::emergency

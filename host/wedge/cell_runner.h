#pragma once
// A wedge's cells as separate processes (the plug-in's state belongs to its process), a few
// at a time, or all at once with their frames streamed to the wedge. A cell that fails does not stop the others; an interrupted wedge ends them all.

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace spring::host {

struct CellStatus {
    enum class State { waiting, running, done };
    State state = State::waiting;
    int exitCode = -1;  ///< once done, when it exited
    int signal = 0;     ///< once done, when a signal ended it
    std::string error;  ///< its error line once it failed, without the "springhost: error: "

    bool succeeded() const { return state == State::done && exitCode == 0; }
    /// "0", "1", "signal 9": how it ended, for the manifest.
    std::string exitText() const;
};

/// How much of a cell's messages is read for its failure, from their end: a cell that writes
/// without end (or a log that is a device) costs no more than this.
constexpr std::size_t messagesTail = 64 << 10;

/// The line a failed cell's messages end with: its own error, else its last line, else how it
/// ended; of the last messagesTail bytes of `messages` (a file, or what was read of one).
std::string failureLine(std::FILE* messages, int exitCode, int signal);
std::string failureLine(const std::string& messages, int exitCode, int signal);

class CellRunner {
public:
    /// Each command is a whole argv, the executable's path first (not searched on PATH);
    /// `environment` holds NAME=value entries that every cell gets on top of the host's. With
    /// `sharedMemory` (a descriptor of the caller's), each cell streams its frames into it: the
    /// memory is the cell's descriptor 3 (sharedMemoryDescriptor), its standard output a pipe
    /// for the caller to read (takeStream), its standard input one for the caller to write
    /// (takeCredits): a frame ring's notices and credits (host/outputs/frame_ring.h).
    CellRunner(std::vector<std::vector<std::string>> commands, unsigned jobs, std::vector<std::string> environment,
               int sharedMemory = -1);
    /// The number the shared memory has in every cell.
    static constexpr int sharedMemoryDescriptor = 3;
    /// Ends the cells still running (SIGTERM, which a render answers by removing what it
    /// started) and waits for them.
    ~CellRunner();
    CellRunner(const CellRunner&) = delete;
    CellRunner& operator=(const CellRunner&) = delete;

    /// Runs every cell, in order, at most `jobs` at once; calls `tick` a few times a second
    /// while they run. Throws Interrupted once a stop was asked for (SIGINT, SIGTERM, SIGHUP).
    void run(const std::function<void()>& tick);
    /// Without waiting: notes the cells that ended and starts the next, in order, at most
    /// `jobs` running. Returns true once every cell is done.
    bool poll();
    /// The read end of a started cell's standard output, once, for the caller to close; -1
    /// without streams or for a cell that could not be started.
    int takeStream(std::size_t cell);
    /// The write end of a started cell's standard input (non-blocking), once, for the caller
    /// to close; -1 as for takeStream.
    int takeCredits(std::size_t cell);

    const std::vector<CellStatus>& cells() const { return status_; }

private:
    void start(std::size_t cell);
    void reap(std::size_t cell, int status);

    std::vector<std::vector<std::string>> commands_;
    unsigned jobs_;
    std::vector<std::string> environment_;
    std::vector<CellStatus> status_;
    std::vector<pid_t> pids_;
    std::vector<std::FILE*> messages_;  ///< each running cell's standard error
    int sharedMemory_;
    std::vector<int> streamFds_;        ///< each started cell's standard output, until taken
    std::vector<int> creditFds_;        ///< each started cell's standard input, until taken
    std::size_t next_ = 0, running_ = 0, done_ = 0;
};

}  // namespace spring::host

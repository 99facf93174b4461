#pragma once
// The built springhost run as a user runs it, for the benchmarks of whole commands.

#include <sys/resource.h>

#include <string>
#include <vector>

namespace spring::bench {

/// A fresh directory for what the runs write, so that a run never writes beside the sources.
const std::string& scratch();
/// The same in memory (tmpfs, /dev/shm), where the disk's write-back is not what a run of
/// long writes is timed by; scratch() where there is none.
const std::string& memoryScratch();

/// Runs springhost (its path as built) with `args`, its messages kept aside; true when it
/// succeeded.
bool runHost(const std::vector<std::string>& args);
/// Runs `words` (the program found on PATH), its messages kept aside; true when it succeeded.
/// `usage`, when given, gets the resources the process used.
bool runCommand(const std::vector<std::string>& words, rusage* usage = nullptr);

}  // namespace spring::bench

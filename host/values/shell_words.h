#pragma once
// Words for a POSIX shell, as the host prints command lines for a user or a scheduler to run.

#include <string>
#include <vector>

namespace spring::host {

/// `word` as one word for a POSIX shell: as it is when it holds nothing a shell treats
/// specially, else in single quotes (a quote inside as '\'').
std::string shellQuoted(const std::string& word);
/// The words as one command line, each quoted as it needs.
std::string shellLine(const std::vector<std::string>& words);

}  // namespace spring::host

#pragma once
// The one kind of failure the host reports: a one-line message for the user, printed as
// "springhost: error: <message>" before a non-zero exit (2 for an input error, else 1). Names
// in it come from users and plug-ins, so control characters are shown escaped: a newline, a
// NUL or a terminal's escape code in a path or a model name never breaks the line or reaches
// the terminal.

#include <stdexcept>
#include <string>

namespace spring::host {

/// `text` with its control characters written out: "\n", "\t", "\r", other bytes below
/// 0x20 and 0x7f as "\xNN". Everything else, UTF-8 included, is kept as it is.
std::string escapeControls(const std::string& text);
/// Whether `text` holds a control character (a byte below 0x20, or 0x7f): what would split a
/// printed command line or a script's line into lines of their own.
bool holdsControls(const std::string& text);

struct HostError : std::runtime_error {
    explicit HostError(const std::string& message) : std::runtime_error(escapeControls(message)) {}
};

/// What the user asked for that the host cannot take as asked (a value it cannot read, a name
/// nothing answers to, things that do not go together): reported the same way, with exit
/// status 2. Its message names what was asked the way the asker gave it (an option, a
/// script's argument), a phrase each layer is handed from above.
struct InputError : HostError {
    using HostError::HostError;
};

/// "text: <strerror(errnum)>".
std::string withErrno(const std::string& text, int errnum);

/// "springhost: warning: <text>" (escaped) on standard error: something the user may want to fix,
/// though the run goes on.
void warn(const std::string& text);
/// "springhost: note: <text>" on standard error: how the run adapted what was asked.
void note(const std::string& text);

}  // namespace spring::host

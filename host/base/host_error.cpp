/*
 * Text for the terminal goes through one byte-wise escaper, shared by the two stderr printers here
 * and HostError's constructor; holdsControls applies the same byte test without rewriting.
 * withErrno only joins strings and leaves its result unescaped.
 */
#include "host/base/host_error.h"

#include <cstdio>
#include <cstring>

namespace spring::host {

std::string escapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative, fall below
        // 0x20 and be escaped without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        static const char hex[] = "0123456789abcdef";
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return out;
}

bool holdsControls(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

std::string withErrno(const std::string& text, int errnum) {
    return text + ": " + std::strerror(errnum);
}

void warn(const std::string& text) {
    std::fprintf(stderr, "springhost: warning: %s\n", escapeControls(text).c_str());
}

void note(const std::string& text) { std::fprintf(stderr, "springhost: note: %s\n", escapeControls(text).c_str()); }

}  // namespace spring::host

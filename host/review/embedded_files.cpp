#include "host/review/embedded_files.h"

// Each file is assembled into the read-only data as it is (.incbin), between two symbols of
// this library's own; review_files.inc, which the build writes, lists them:
// EMBED(number, "name in the page's folder", "path in the source tree or the npm package").
#define EMBED(n, name, path)                                                                  \
    asm(".section .rodata\n.balign 16\n.globl spring_review_file_" #n "\n.hidden spring_review_file_" #n \
        "\nspring_review_file_" #n ":\n.incbin \"" path "\"\n.globl spring_review_file_end_" #n             \
        "\n.hidden spring_review_file_end_" #n "\nspring_review_file_end_" #n ":\n.byte 0\n.previous\n");
#include "review_files.inc"
#undef EMBED

#define EMBED(n, name, path) extern "C" const char spring_review_file_##n[], spring_review_file_end_##n[];
#include "review_files.inc"
#undef EMBED

namespace spring::host {

namespace {

struct Embedded {
    const char* name;
    const char* begin;
    const char* end;
};

const Embedded files[] = {
#define EMBED(n, name, path) {name, spring_review_file_##n, spring_review_file_end_##n},
#include "review_files.inc"
#undef EMBED
};

}  // namespace

std::string_view embeddedFile(std::string_view name) {
    for (const Embedded& f : files)
        if (name == f.name) return {f.begin, static_cast<std::size_t>(f.end - f.begin)};
    return {};
}

}  // namespace spring::host

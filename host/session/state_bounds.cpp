/*
 * Checks a saved state's size before a buffer is made for it, and its header against its real
 * length once it is filled.
 */
#include "host/session/state_bounds.h"

#include <cstring>

#include "host/base/host_error.h"

namespace spring::host {

namespace {

std::uint32_t littleEndian32(const std::uint8_t* p) {
    // Put together byte by byte, so the result does not depend on the host's byte order: B8 0A 00
    // 00 gives 2744.
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

}  // namespace

std::size_t checkedStateSize(const std::string& plugin, std::int32_t size) {
    // Negative sizes must go first, since the cast below would turn them into huge ones.
    if (size <= 0)
        throw HostError("plug-in '" + plugin + "' saved no state (saveState returned " + std::to_string(size) + ")");
    if (static_cast<std::size_t>(size) > largestState)
        throw HostError("plug-in '" + plugin + "' answered a state of " + std::to_string(size) +
                        " bytes in saveState; a state takes at most " + std::to_string(largestState) + " bytes");
    return static_cast<std::size_t>(size);
}

void checkStateLayout(const std::string& plugin, const std::vector<std::uint8_t>& state) {
    // Offsets as the interface header lays the state out: the magic, the version, the whole
    // size, and at 24 the number of angle forces.
    if (state.size() < 28 || std::memcmp(state.data(), "SPRSTATE", 8) != 0 || littleEndian32(&state[8]) != 1) return;
    const std::uint32_t declared = littleEndian32(&state[12]), angles = littleEndian32(&state[24]);
    // Ten angle forces make 2824 bytes. The sum is in 64 bits because 536870912 forces would wrap
    // to 2744 in 32.
    const std::uint64_t layout = 2744 + 8 * std::uint64_t{angles};
    if (declared != state.size() || layout != state.size())
        throw HostError("plug-in '" + plugin + "' saved a state of " + std::to_string(state.size()) +
                        " bytes, whose header declares " + std::to_string(declared) + " and, with " +
                        std::to_string(angles) + " angle forces, a layout of " + std::to_string(layout));
}

}  // namespace spring::host

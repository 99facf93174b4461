#pragma once
// zlib's CRC-32 (the one of PNG and gzip), as the saved state's checksum: by carry-less
// multiplication where the processor has it, which takes a state's 3 KB in a tenth of the
// time of zlib's tables here.

#include <cstddef>
#include <cstdint>

namespace spring {

/// The same value as zlib's crc32(crc32(0, Z_NULL, 0), data, size).
std::uint32_t crc32Of(const unsigned char* data, std::size_t size);

}  // namespace spring

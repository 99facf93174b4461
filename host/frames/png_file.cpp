#include "host/frames/png_file.h"

#include <png.h>

#include <cstring>

#include "host/base/host_error.h"
#include "host/commit/checked_file.h"

namespace spring::host {

void writePng(const std::string& path, const std::uint8_t* bgra, int width, int height,
              bool bottomUp, bool fast, const std::string& shownAs) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
    // A negative stride tells libpng that the rows are stored bottom-up.
    const png_int_32 stride = (bottomUp ? -1 : 1) * 4 * width;
    // Through a stream of the host's own: libpng's "Write Error" would hide the reason.
    CheckedFile file(path, shownAs);
    std::FILE* stream = file.stream();
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    if (!png_image_write_to_stdio(&image, stream, 0, bgra, stride, nullptr)) {
        png_image_free(&image);
        if (file.error() != 0) throw HostError(withErrno("cannot write '" + shownAs + "'", file.error()));
        throw HostError("cannot write '" + shownAs + "': the picture could not be compressed");
    }
    file.close();
}

}  // namespace spring::host

#pragma once
// The files the build embeds in springhost for review folders: the page's own (page/) and
// those of three.js from the pinned npm package, by their names in a page's folder.

#include <string_view>

namespace spring::host {

/// The bytes of embedded file `name` ("review.js", "three/build/three.module.js"); empty
/// when there is none of that name.
std::string_view embeddedFile(std::string_view name);

}  // namespace spring::host

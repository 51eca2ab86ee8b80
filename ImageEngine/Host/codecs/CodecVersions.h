// The versions of the libraries behind the codecs, for imageeng --version.
#pragma once

#include <string>

// One line per library: "libpng 1.6.39", as it runs (or, where a library
// tells only at build time, as built against).
std::string CodecVersions();

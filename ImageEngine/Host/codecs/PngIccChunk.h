// The profile inside a PNG iCCP chunk (keyword, NUL, method 0, zlib
// stream), inflated by us rather than by libpng so that the profile's
// declared size cannot make the reader allocate more than
// kMaxMetadataBlobBytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Fills `profile` and returns an empty string, or returns the reason the
// chunk holds no usable profile.
std::string InflateIccpChunk(const unsigned char* data, std::size_t size, std::vector<unsigned char>& profile);

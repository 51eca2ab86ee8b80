// IPTC as files carry it: inside a Photoshop image resource block (a run
// of "8BIM" resources, IPTC-IIM in resource 0x0404), which a JPEG holds in
// APP13 segments and a PNG, as other programs write and read it, as a text
// "Raw profile type iptc" holding the block in hexadecimal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The keywords of the PNG texts that hold a resource block or bare IPTC-IIM.
constexpr char kIptcProfileKeyword[] = "Raw profile type iptc";
constexpr char kPhotoshopProfileKeyword[] = "Raw profile type 8bim";

// Bare IPTC-IIM records (starting with the tag marker 0x1C) as a resource
// block of the one resource 0x0404.
std::vector<unsigned char> ResourcesHoldingIptc(const unsigned char* iim, std::size_t size);

// `bytes` as a raw profile text: "\n" name "\n" length "\n" hexadecimal in
// lines of 72 digits "\n".
std::string EncodeRawProfile(const char* name, const std::vector<unsigned char>& bytes);
// The bytes of a raw profile text, or false when `text` is none.
bool DecodeRawProfile(const std::string& text, std::vector<unsigned char>& bytes);

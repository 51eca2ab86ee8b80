// exiftool, as the independent reader (and, for fixtures, writer) of the
// metadata the codecs write.
#pragma once

#include <string>
#include <vector>

// exiftool's standard output for `arguments`; throws when it cannot be run
// or exits with a status other than 0.
std::string RunExiftool(const std::vector<std::string>& arguments);

// The value of `tag` ("IPTC:Keywords", "JFIF:XResolution") in `path` as
// exiftool prints it without conversion (-n), or "" when absent.
std::string ExiftoolTag(const std::string& path, const std::string& tag);

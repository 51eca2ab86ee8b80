// The scripts that come with imageeng: where they are, finding one by name,
// and the list that -h prints.
#pragma once

#include <string>
#include <vector>

namespace bundled {

// Beside an installed imageeng (<prefix>/share/kiv_Adjustment/scripts),
// else the source tree's scripts folder; empty when the including project
// bundles none.
std::string ScriptFolder();
// The bundled script called `name` or `name`.lua, or an empty string.
std::string FindScript(const std::string& name);
// The bundled scripts' names (without .lua), sorted.
std::vector<std::string> Names();
// The name among `names` nearest to `typed` in edits, when it is near enough
// to be a likely typo; else an empty string.
std::string Nearest(const std::string& typed, const std::vector<std::string>& names);
// "bundled scripts (in FOLDER):" and one line per script: its name and the
// second line of its header comment.
std::string Listing();

}  // namespace bundled

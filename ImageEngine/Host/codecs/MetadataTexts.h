// The rules every reader and writer applies to texts (PNG text chunks and
// JPEG comments), so that whatever a load keeps, a save can write and the
// next load reads back the same:
//   - a keyword is what libpng's writer takes unchanged: 1 to 79 printable
//     Latin-1 characters, single spaces only between words;
//   - a text ends at its first NUL byte (tEXt and COM readers treat it as a
//     C string), with a warning when anything but NUL padding followed;
//   - an empty text or comment is kept, as empty;
//   - at most kMaxTextEntries texts, comments included, per image.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ImageMetadata.h"

constexpr std::size_t kMaxTextEntries = 64;

// The reason `keyword` is no PNG text keyword, or an empty string.
std::string CheckPngKeyword(const std::string& keyword);

// `text` in single quotes for a message, with bytes outside printable ASCII
// written as \xNN.
std::string Quoted(const std::string& text);

// Cuts `text` at its first NUL. When anything but NULs followed, adds a
// warning that `what` ("the comment", "the text 'Title'") was cut.
void CutAtNul(std::string& text, const std::string& what, std::vector<std::string>& warnings);

// Keeps the first kMaxTextEntries `texts`, with a warning naming `kind`
// ("text chunks", "comments") when there were more.
void LimitTextEntries(std::vector<TextEntry>& texts, const char* kind, std::vector<std::string>& warnings);

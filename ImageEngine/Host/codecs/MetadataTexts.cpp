/*
 * Checks and tidies text entries and the strings shown in messages about them. CheckPngKeyword
 * returns the reason a keyword is unfit, or an empty string, while CutAtNul and LimitTextEntries
 * shorten their argument in place and add a warning when content is lost.
 */
#include "MetadataTexts.h"

#include <cstdio>

std::string CheckPngKeyword(const std::string& keyword)
{
    if (keyword.empty()) {
        return "it is empty";
    }
    if (keyword.size() > 79) {
        return "it is longer than 79 characters";
    }
    if (keyword.front() == ' ' || keyword.back() == ' ') {
        return "it starts or ends with a space";
    }
    if (keyword.find("  ") != std::string::npos) {
        return "it holds two spaces in a row";
    }
    for (const char c : keyword) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Printable Latin-1 only: 127 to 160, which includes the no-break space, are refused.
        if (!((byte >= 32 && byte <= 126) || byte >= 161)) {
            char text[48];
            std::snprintf(text, sizeof text, "it holds the character 0x%02X", byte);
            return text;
        }
    }
    return std::string();
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal \x41 in the text cannot be mistaken for an
        // escape made here.
        if (byte >= 32 && byte <= 126 && byte != '\\') {
            quoted += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            quoted += escape;
        }
    }
    return quoted + "'";
}

void CutAtNul(std::string& text, const std::string& what, std::vector<std::string>& warnings)
{
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) {
        return;
    }
    // Mere NUL padding is removed silently. "ab", NUL, "cd" warns of 3 bytes dropped, the NUL
    // included.
    if (text.find_first_not_of('\0', nul) != std::string::npos) {
        warnings.push_back(what + " was cut at a NUL byte (" + std::to_string(text.size() - nul) + " bytes dropped)");
    }
    text.resize(nul);
}

void LimitTextEntries(std::vector<TextEntry>& texts, const char* kind, std::vector<std::string>& warnings)
{
    if (texts.size() <= kMaxTextEntries) {
        return;
    }
    warnings.push_back(std::string(kind) + " beyond the first " + std::to_string(kMaxTextEntries) + " dropped");
    texts.resize(kMaxTextEntries);
}

// The quality benchmark's pixel work, for bench/quality/run_quality.py:
//   quality_tool degradations [--held-out]     name<TAB>description per line
//   quality_tool prepare IN DIR [--held-out]   DIR/original.png and DIR/<name>.png per degradation
//   quality_tool difference ORIGINAL FILE...  mean CIE76 difference of each file to ORIGINAL
//   quality_tool montage OUT COLUMNS WIDTH FILE...
// Exit status 1 with a message on standard error when a file fails.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ColourDifference.h"
#include "Degradations.h"
#include "Montage.h"
#include "QualityImage.h"

namespace {

// Returns the exit status, so that callers can report and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "quality_tool: %s\n", message.c_str());
    return 1;
}

int ListDegradations(const std::vector<Degradation>& set)
{
    for (const Degradation& degradation : set) {
        std::printf("%s\t%s\n", degradation.name.c_str(), degradation.description.c_str());
    }
    return 0;
}

int Prepare(const std::string& input, const std::string& folder, const std::vector<Degradation>& set)
{
    QualityImage original;
    std::string error;
    // The save runs only if the load succeeded, so `error` belongs to the step that failed.
    if (!LoadQualityImage(input, original, error) || !SaveQualityImage(folder + "/original.png", original, error)) {
        return Fail(error);
    }
    for (const Degradation& degradation : set) {
        // Each map starts from a fresh copy; applied to the previous result, the faults would pile
        // up.
        QualityImage degraded = original;
        // Channels need no telling apart, since one map serves them all and no alpha byte is
        // stored.
        for (unsigned char& byte : degraded.pixels) {
            byte = degradation.map[byte];
        }
        if (!SaveQualityImage(folder + "/" + degradation.name + ".png", degraded, error)) {
            return Fail(error);
        }
    }
    return 0;
}

// Files are loaded and reported one at a time, so lines printed before a failing file remain on
// standard output and only the exit status tells that the list is incomplete.
int Difference(const std::string& originalPath, const std::vector<std::string>& paths)
{
    QualityImage original;
    std::string error;
    if (!LoadQualityImage(originalPath, original, error)) {
        return Fail(error);
    }
    for (const std::string& path : paths) {
        QualityImage other;
        if (!LoadQualityImage(path, other, error)) {
            return Fail(error);
        }
        // MeanColourDifference walks both images by the first one's size, so a smaller second
        // image would be read past its end. Differing channel counts are allowed.
        if (other.width != original.width || other.height != original.height) {
            return Fail(path + ": not the size of " + originalPath);
        }
        std::printf("%.4f\t%s\n", MeanColourDifference(original, other), path.c_str());
    }
    return 0;
}

int Montage(const std::string& output, unsigned columns, unsigned width, const std::vector<std::string>& paths)
{
    // All cells are held at full size until the sheet is built, so memory grows with the number
    // and size of the files.
    std::vector<QualityImage> cells(paths.size());
    std::string error;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!LoadQualityImage(paths[i], cells[i], error)) {
            return Fail(error);
        }
    }
    if (!SaveQualityImage(output, BuildMontage(cells, columns, width), error)) {
        return Fail(error);
    }
    return 0;
}

// Returns 0 for a number outside 1..99999 or for text without one, which lets main use the result
// as a test as well as a value. Parsing stops at the first character that is not a digit, so
// "12abc" gives 12.
unsigned PositiveNumber(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value < 100000 ? static_cast<unsigned>(value) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // With fewer than two arguments after the program name both ends are argv + argc, giving an
    // empty list; a fixed argv + 2 would lie beyond the end when argc is 1.
    std::vector<std::string> rest(argv + (argc > 2 ? 2 : argc), argv + argc);
    // The flag counts only as the last argument of these two commands; elsewhere it stays an
    // ordinary argument. It has to be removed before the size tests: "prepare IN DIR --held-out"
    // leaves three entries, and prepare expects two.
    const bool heldOut = (command == "degradations" || command == "prepare") && !rest.empty() &&
                         rest.back() == "--held-out";
    if (heldOut) {
        rest.pop_back();
    }
    const std::vector<Degradation>& set = heldOut ? HeldOutDegradations() : Degradations();
    if (command == "degradations" && rest.empty()) {
        return ListDegradations(set);
    }
    if (command == "prepare" && rest.size() == 2) {
        return Prepare(rest[0], rest[1], set);
    }
    if (command == "difference" && rest.size() >= 2) {
        return Difference(rest[0], {rest.begin() + 1, rest.end()});
    }
    // argv[3] and argv[4] are rest[1] and rest[2]; the size test comes first so that both exist.
    // Files start at rest[3].
    if (command == "montage" && rest.size() >= 4 && PositiveNumber(argv[3]) && PositiveNumber(argv[4])) {
        return Montage(rest[0], PositiveNumber(argv[3]), PositiveNumber(argv[4]), {rest.begin() + 3, rest.end()});
    }
    // Unknown commands and wrong argument counts end here with status 2, apart from the 1 of a
    // failed file.
    std::fprintf(stderr,
                 "usage: quality_tool degradations [--held-out] | prepare IN DIR [--held-out] |\n"
                 "       difference ORIGINAL FILE... |\n"
                 "       montage OUT COLUMNS WIDTH FILE...\n");
    return 2;
}

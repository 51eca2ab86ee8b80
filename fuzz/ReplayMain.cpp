// Replays fuzz inputs through a target without libFuzzer, so that the
// corpora run in every ordinary test build (gcc, no clang needed).
//
//   <target>_replay PATH...
//
// A PATH that is a folder stands for its files (hidden ones skipped), in name
// order. Each input goes through LLVMFuzzerTestOneInput once, its name printed
// first, so that a crash or a sanitizer report names the file that caused it.
// A missing path or an unreadable file fails the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool CollectInputs(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    if (!std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "replay: %s: no such file or folder\n", path.c_str());
        return false;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return true;
}

bool ReadInput(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::filesystem::path> inputs;
    bool complete = argc > 1;
    for (int i = 1; i < argc; ++i) {
        complete = CollectInputs(argv[i], inputs) && complete;
    }
    for (const auto& path : inputs) {
        std::vector<std::uint8_t> bytes;
        if (!ReadInput(path, bytes)) {
            std::fprintf(stderr, "replay: %s: cannot read\n", path.c_str());
            complete = false;
            continue;
        }
        std::printf("replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        std::fflush(stdout);
        // A copy of exactly the input's size, so that reading past its end
        // is an overflow the sanitizers see, as under libFuzzer.
        std::vector<std::uint8_t> exact(bytes);
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    std::printf("replay: %zu inputs\n", inputs.size());
    return complete ? 0 : 1;
}

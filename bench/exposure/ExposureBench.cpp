// The speed yardstick of the module: every stage of a correction and the
// analysis over whole images of 1, 24 and 96 megapixels, in bands as the
// script functions cut them, next to a memcpy of the same image measured in
// the same run. bench/exposure_ratios.py turns the results into ratios.
//
// Names: <case>/<format>/<content>/<size>[/fast|/plain]. Each case puts the
// digest of its output in its label, so a faster path that changes a byte
// shows up as a changed digest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchImages.h"
#include "DefineExpcorrParams.h"
#include "ExpcorrFilter.h"
#include "FilterPathChoice.h"

namespace {

struct ImageSize {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
};

// At a fiftieth of the height these give bands of 16, 80 and 160 rows; 816 rows make 51 bands of
// 16.
const ImageSize kSizes[] = {{"1MP", 1224, 816}, {"24MP", 6000, 4000}, {"96MP", 12000, 8000}};

enum class Format { Rgb, Gray };

const char* FormatName(Format format) { return format == Format::Rgb ? "rgb" : "gray"; }
const char* ContentName(BenchContent content) { return content == BenchContent::Photo ? "photo" : "smooth"; }

const std::vector<unsigned char>& Pixels(const BenchImage& image, Format format)
{
    return format == Format::Rgb ? image.rgb : image.gray;
}

// The planes of BenchImage are packed, so the stride is exactly the row's bytes: 18000 for 6000
// RGB pixels, 6000 for gray.
tagECIMAGEINFO ImageInfo(const BenchImage& image, Format format)
{
    tagECIMAGEINFO info{};
    info.format = format == Format::Rgb ? EC_FORMAT_RGB24 : EC_FORMAT_GRAY8;
    info.width = image.width;
    info.height = image.height;
    info.stride = image.width * (format == Format::Rgb ? 3 : 1);
    return info;
}

// Fields not set here stay 0 from the value initialisation. Without shadowHighlight that includes
// shadows and highlights, which is the difference between the tone and the full cases.
tagECFILTERINFO Record(bool shadowHighlight)
{
    tagECFILTERINFO info{};
    info.gamma = 1.0;
    for (double& g : info.channelGamma) {
        g = 1.0;
    }
    info.brightness = 10;
    info.contrast = 20;
    info.gamma = 1.2;
    if (shadowHighlight) {
        info.shadows = 30;
        info.highlights = 50;
    }
    return info;
}

// The bands of the script functions: a fiftieth of the height (the whole
// image below 400 rows), the remaining rows in the final band.
template <typename BandFunction>
void ForEachBand(std::uint32_t height, BandFunction band)
{
    // 399 rows give 7 and so a single band, 400 give 8 and so fifty. With 410 rows there are 51
    // bands of 8 and a last one of 2.
    std::uint32_t bandHeight = height / 50;
    if (bandHeight < 8) {
        bandHeight = height;
    }
    std::uint32_t row = 0;
    while (row < height) {
        const std::uint32_t rows = std::min(bandHeight, height - row);
        // The first test wins, so an image that fits in one band is sent as EC_STAGE_FIRST and
        // never gets EC_STAGE_LAST.
        band(row, rows, row == 0 ? EC_STAGE_FIRST : row + rows == height ? EC_STAGE_LAST : EC_STAGE_MIDDLE);
        row += rows;
    }
}

// Called after the timed loop, so hashing does not count towards the time. It covers the output of
// the last iteration, and the text of 23 characters fits the buffer.
void SetDigestLabel(benchmark::State& state, const unsigned char* bytes, std::size_t count)
{
    char label[40];
    std::snprintf(label, sizeof(label), "digest=%016" PRIx64, Digest(bytes, count));
    state.SetLabel(label);
}

// The byte count is passed in because it depends on the format: three per pixel for RGB, one for
// gray. ns_per_pixel is the inverted pixel rate, in seconds, so the same value can be compared
// across sizes and formats.
void SetPixelCounters(benchmark::State& state, const BenchImage& image, std::size_t bytes)
{
    const double pixels = static_cast<double>(image.width) * image.height;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Copies the same plane that the other cases read at this size and format, so their times can be
// divided by this one.
void RunMemcpy(benchmark::State& state, ImageSize size, Format format)
{
    const BenchImage& image = GetBenchImage(BenchContent::Photo, size.width, size.height);
    const std::vector<unsigned char>& source = Pixels(image, format);
    // Filling the destination writes to all of it once, so the first timed copy does not pay for
    // touching fresh memory.
    std::vector<unsigned char> destination(source.size(), 1);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    SetDigestLabel(state, destination.data(), destination.size());
    SetPixelCounters(state, image, source.size());
}

// Runs whole corrections, from table building to the last band, on the path that plain selects.
// The image and both buffers are prepared outside the timed loop.
void RunCorrection(benchmark::State& state, ImageSize size, Format format, BenchContent content, bool shadowHighlight,
                   bool plain)
{
    const BenchImage& image = GetBenchImage(content, size.width, size.height);
    const std::vector<unsigned char>& source = Pixels(image, format);
    std::vector<unsigned char> destination(source.size(), 1);
    tagECIMAGEINFO imageInfo = ImageInfo(image, format);
    tagECFILTERINFO filterInfo = Record(shadowHighlight);
    // The choice is not tied to the filter object and lasts until it is changed, so it has to be
    // set before the loop and put back after it.
    ForcePlainFilterPath(plain);
    for (auto _ : state) {
        // As SetExposure: a filter and its tables per image, then the bands.
        CExpcorrFilter filter;
        // Create reports success as 1; any other value ends the case with an error.
        if (filter.Create(&filterInfo, &imageInfo, 0, 0) != 1) {
            state.SkipWithError("Create failed");
            break;
        }
        bool failed = false;
        ForEachBand(image.height, [&](std::uint32_t row, std::uint32_t rows, FilterStage stage) {
            // Source and destination share one stride, so the same offset finds the band in both.
            const std::size_t offset = std::size_t{row} * imageInfo.stride;
            // Apply returns the number of rows it handled. The |= remembers a short count from any
            // band, since the callback cannot stop ForEachBand.
            failed |= filter.Apply(rows, source.data() + offset, stage, destination.data() + offset) !=
                      static_cast<unsigned long>(rows);
        });
        if (failed) {
            state.SkipWithError("Apply failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    // Both error exits leave the loop with break rather than return, so this line is reached and
    // the next case starts on the default path.
    ForcePlainFilterPath(false);
    SetDigestLabel(state, destination.data(), destination.size());
    SetPixelCounters(state, image, source.size());
}

// Each iteration starts a new analysis, feeds it the bands from top to bottom and asks for the
// suggestion only after the last one. The suggestion lives outside the loop so that its digest can
// be taken afterwards.
void RunAnalysis(benchmark::State& state, ImageSize size, Format format, bool plain)
{
    const BenchImage& image = GetBenchImage(BenchContent::Photo, size.width, size.height);
    const std::vector<unsigned char>& source = Pixels(image, format);
    tagECIMAGEINFO imageInfo = ImageInfo(image, format);
    tagECFILTERINFO suggestion{};
    ForcePlainFilterPath(plain);
    for (auto _ : state) {
        CDefineExpcorrParams analysis;
        analysis.Create(&imageInfo, 0, 0);
        ForEachBand(image.height, [&](std::uint32_t row, std::uint32_t rows, FilterStage stage) {
            analysis.AddData(rows, source.data() + std::size_t{row} * imageInfo.stride, stage);
        });
        analysis.GetFilterInfo(&suggestion);
        // Nothing in the loop reads the suggestion, so the compiler has to be told that it is
        // needed.
        benchmark::DoNotOptimize(suggestion);
    }
    ForcePlainFilterPath(false);
    // Hashes eight bytes starting at brightness, so contrast must follow it directly in the
    // record. Other fields of the suggestion do not enter the digest.
    SetDigestLabel(state, reinterpret_cast<const unsigned char*>(&suggestion.brightness),
                   sizeof(std::int32_t) * 2);  // brightness and contrast
    SetPixelCounters(state, image, source.size());
}

// Times Create alone, again and again on one filter. It needs only the dimensions of a 24
// megapixel image, so no pixels are built for it.
void RunCreate(benchmark::State& state)
{
    tagECIMAGEINFO imageInfo{};
    imageInfo.format = EC_FORMAT_RGB24;
    imageInfo.width = 6000;
    imageInfo.height = 4000;
    imageInfo.stride = 18000;
    tagECFILTERINFO filterInfo = Record(true);
    CExpcorrFilter filter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.Create(&filterInfo, &imageInfo, 0, 0));
    }
    // The tables as the shadow/highlight stage sees them: one pixel of
    // every value on a surround of its own value.
    std::vector<unsigned char> pixels(256 * 3);
    for (int v = 0; v < 256; ++v) {
        pixels[v * 3] = pixels[v * 3 + 1] = pixels[v * 3 + 2] = static_cast<unsigned char>(v);
    }
    std::vector<unsigned char> out(pixels.size());
    // The record is reused for a single row of 256 pixels, and Create has to run again so that the
    // filter knows the new size before Apply.
    imageInfo.width = 256;
    imageInfo.height = 1;
    imageInfo.stride = 256 * 3;
    filter.Create(&filterInfo, &imageInfo, 0, 0);
    // One row is the whole image, so it goes in as EC_STAGE_FIRST, just as ForEachBand sends a
    // single band.
    filter.Apply(1, pixels.data(), EC_STAGE_FIRST, out.data());
    SetDigestLabel(state, out.data(), out.size());
}

// Builds names such as full/rgb/photo/24MP/fast; a null path leaves out the last part, as for
// memcpy.
std::string Name(const char* stage, Format format, const char* content, const ImageSize& size, const char* path)
{
    std::string name = std::string(stage) + "/" + FormatName(format) + "/" + content + "/" + size.name;
    if (path) {
        name += std::string("/") + path;
    }
    return name;
}

// Ordered so that each image is built once: the cases of one content and
// size run one after the other.
void RegisterAll()
{
    benchmark::RegisterBenchmark("create/rgb/tables/0MP", RunCreate)->Unit(benchmark::kMicrosecond);
    for (const ImageSize& size : kSizes) {
        // Takes any benchmark function with its own arguments, so all whole-image cases share the
        // same unit and are measured by wall clock time.
        const auto add = [](const std::string& name, auto&&... arguments) {
            benchmark::RegisterBenchmark(name.c_str(), arguments...)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        for (Format format : {Format::Rgb, Format::Gray}) {
            add(Name("memcpy", format, "photo", size, nullptr), RunMemcpy, size, format);
        }
        // The default path under the name it always had, the reference loops beside it.
        add(Name("analysis", Format::Rgb, "photo", size, nullptr), RunAnalysis, size, Format::Rgb, false);
        add(Name("analysis", Format::Rgb, "photo", size, "plain"), RunAnalysis, size, Format::Rgb, true);
        // Photo comes first because the memcpy and analysis cases above have already built that
        // image; the smooth one replaces it once per size.
        for (BenchContent content : {BenchContent::Photo, BenchContent::Smooth}) {
            for (bool plain : {false, true}) {
                const char* path = plain ? "plain" : "fast";
                // The tone cases run on the RGB photograph only, while the full ones cover both
                // contents and both formats. That makes 14 cases per size, 43 in all with create.
                if (content == BenchContent::Photo) {
                    add(Name("tone", Format::Rgb, "photo", size, path), RunCorrection, size, Format::Rgb, content,
                        false, plain);
                }
                for (Format format : {Format::Rgb, Format::Gray}) {
                    add(Name("full", format, ContentName(content), size, path), RunCorrection, size, format, content,
                        true, plain);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Must precede the run, because the context is printed ahead of the results. Asking for the
    // source also loads the photographs here, before the first case starts.
    benchmark::AddCustomContext("photographs", BenchPhotoSource());
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

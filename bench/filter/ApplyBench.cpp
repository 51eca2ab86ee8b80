// Apply over a whole image in bands of 60 rows, plain loops against the
// faster ones, in the same process. Reported per pixel (items = pixels).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ExpcorrFilter.h"
#include "FilterPathChoice.h"

namespace {

const std::uint32_t kWidth = 4000;
const std::uint32_t kHeight = 3000;
// 3000 / 60 gives 50 whole bands. RunApply asks for this many rows on each call without trimming
// the last one, so kHeight has to stay a multiple of it or the final band would reach past the end
// of both buffers.
const unsigned long kBandRows = 60;

// A smooth gradient with noise: deterministic and not constant, so the
// range weights vary as in a photograph.
std::vector<unsigned char> MakeImage(std::uint32_t stride, unsigned bytesPerPixel)
{
    std::vector<unsigned char> image(static_cast<std::size_t>(stride) * kHeight);
    // A fixed seed gives the plain and the fast run of one benchmark the same bytes, so their
    // times can be compared.
    std::mt19937 engine(12345);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            for (unsigned c = 0; c < bytesPerPixel; ++c) {
                // The x term reaches 199, the y term 39, the noise 12 and the channel offset 21
                // (fourth byte), so levels run from -12 to 271. Both ends need clamping before the
                // cast, or 271 would wrap round to 15.
                const int level = static_cast<int>((x * 200u) / kWidth + (y * 40u) / kHeight) + noise(engine) +
                                  static_cast<int>(c * 7);
                image[static_cast<std::size_t>(y) * stride + x * bytesPerPixel + c] =
                    static_cast<unsigned char>(level < 0     ? 0
                                               : level > 255 ? 255
                                                             : level);
            }
        }
    }
    return image;
}

// `bytesPerPixel` must agree with `format`: it sets the stride and the buffer sizes, while the
// filter is told only the format and the stride.
void RunApply(benchmark::State& state, std::uint32_t format, unsigned bytesPerPixel, int shadows, int brightness)
{
    // Chosen before Create and the first Apply, so that setup and timing run under the same
    // setting.
    ForcePlainFilterPath(state.range(0) == 0);
    const std::uint32_t stride = kWidth * bytesPerPixel;
    const std::vector<unsigned char> source = MakeImage(stride, bytesPerPixel);
    std::vector<unsigned char> destination(source.size());

    tagECFILTERINFO info = DefaultFilterInfo();
    info.shadows = shadows;
    info.brightness = brightness;
    tagECIMAGEINFO image{};
    image.format = format;
    image.width = kWidth;
    image.height = kHeight;
    image.stride = stride;
    CExpcorrFilter filter;
    if (filter.Create(&info, &image, 0, 0) != 1) {
        state.SkipWithError("Create failed");
        return;
    }
    for (auto _ : state) {
        // Bands go from top to bottom, and row 0 alone carries EC_STAGE_FIRST, which marks the
        // start of a new image each time the one filter object is reused.
        for (unsigned long row = 0; row < kHeight; row += kBandRows) {
            const std::size_t offset = static_cast<std::size_t>(row) * stride;
            const unsigned long done =
                filter.Apply(kBandRows, source.data() + offset, row == 0 ? EC_STAGE_FIRST : EC_STAGE_MIDDLE,
                             destination.data() + offset);
            benchmark::DoNotOptimize(done);
        }
        // Makes the compiler treat the writes to `destination` as observed, so it cannot drop
        // them.
        benchmark::ClobberMemory();
    }
    ForcePlainFilterPath(false);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
    state.SetLabel(state.range(0) == 0 ? "plain" : "fast");
    // The rate is pixels per second and kInvert turns it into seconds per pixel: 12,000,000 pixels
    // in 0.012 s give 1e-9, which the console shows with the suffix n.
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ApplyRgbShadows30(benchmark::State& state) { RunApply(state, 3, 3, 30, 0); }
void BM_ApplyGrayShadows30(benchmark::State& state) { RunApply(state, 5, 1, 30, 0); }
void BM_ApplyXrgbShadows30Brightness10(benchmark::State& state) { RunApply(state, 0, 4, 30, 10); }
// With shadows at 0, brightness is the one setting given a non-zero value here.
void BM_ApplyRgbToneOnly(benchmark::State& state) { RunApply(state, 3, 3, 0, 10); }

BENCHMARK(BM_ApplyRgbShadows30)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyGrayShadows30)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyXrgbShadows30Brightness10)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRgbToneOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

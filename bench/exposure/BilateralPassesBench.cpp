// The two smoothing passes on their own, over the gray value plane of a
// 24 MP image in bands as the script functions cut them: the row pass into
// the work plane, then the column pass into the output, on the vector or
// the plain passes. A focused view of the largest share of a correction.
//
// Names: passes/<row|column|both>/<photo|smooth>/24MP/<fast|plain>.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchImages.h"
#include "BilateralPasses.h"
#if defined(KIV_FILTER_VECTOR_KERNELS)
#include "fast/BilateralPassesFast.h"
#endif

namespace {

const std::uint32_t kWidth = 6000;
// Must divide evenly into bands of kHeight / 50 rows, because RunPasses hands over full bands
// only: 4000 gives 50 bands of 80.
const std::uint32_t kHeight = 4000;
const std::size_t kTaps = 9;

// The default range weights (sigma 25, exponent 3), centred on 0.
struct DefaultWeights {
    // Holds the weight of difference d at index d + 255, for d from -255 to 255.
    std::int32_t table[511];
    DefaultWeights()
    {
        for (int d = -255; d <= 255; ++d) {
            // A difference of 0 weighs 1000, 25 weighs 707 (1000 / sqrt(2)) and 50 weighs 333
            // (1000 / sqrt(9)). The fabs makes the table symmetric.
            table[d + 255] = static_cast<std::int32_t>(1000.0 / std::sqrt(std::pow(std::fabs(d / 25.0), 3.0) + 1.0));
        }
    }
    // Lets a pass index with the signed difference itself. The pointer is into this object, so the
    // object must outlive its use.
    const std::int32_t* centred() const { return table + 255; }
};

enum class Which { Row, Column, Both };

// Times the chosen passes band by band. A pass run alone reads the image and writes the output
// directly, so the digest covers its result too; only Both goes through the work plane.
void RunPasses(benchmark::State& state, Which which, BenchContent content, bool plain)
{
#if defined(KIV_FILTER_VECTOR_KERNELS)
    const BilateralPassLoops& passes = plain ? PlainBilateralPassLoops() : FastBilateralPassLoops();
#else
    const BilateralPassLoops& passes = PlainBilateralPassLoops();
    // The fast names are registered in every build, so without the vector kernels they report an
    // error instead of timing the plain loops under the wrong name.
    if (!plain) {
        state.SkipWithError("built without the vector kernels");
        return;
    }
#endif
    static const DefaultWeights weights;
    const BenchImage& image = GetBenchImage(content, kWidth, kHeight);
    const std::uint32_t bandRows = kHeight / 50;
    // One band large and overwritten by each band in turn, so for Both the column pass must run
    // before the next row pass.
    std::vector<unsigned char> work(std::size_t{kWidth} * bandRows);
    std::vector<unsigned char> output(image.gray.size(), 0);
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kHeight; row += bandRows) {
            const unsigned char* band = image.gray.data() + std::size_t{row} * kWidth;
            unsigned char* out = output.data() + std::size_t{row} * kWidth;
            if (which != Which::Column) {
                passes.rowPass(band, which == Which::Row ? out : work.data(), kWidth, bandRows, weights.centred(),
                               kTaps);
            }
            if (which != Which::Row) {
                passes.columnPass(which == Which::Column ? band : work.data(), out, kWidth, bandRows, weights.centred(),
                                  kTaps);
            }
        }
        // Makes the compiler treat the written pixels as used, so the passes cannot be dropped
        // from the loop.
        benchmark::ClobberMemory();
    }
    char label[40];
    std::snprintf(label, sizeof(label), "digest=%016" PRIx64, Digest(output.data(), output.size()));
    state.SetLabel(label);
    const double pixels = static_cast<double>(kWidth) * kHeight;
    // The rate is pixels per second, and inverting it gives seconds per pixel: 24 million pixels
    // in 48 ms are 2e-9, printed with the suffix n.
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RegisterAll()
{
    const struct {
        Which which;
        const char* name;
    } kinds[] = {{Which::Row, "row"}, {Which::Column, "column"}, {Which::Both, "both"}};
    // Content is the outer loop because GetBenchImage keeps one image: the six cases of a content
    // share it before the other is built.
    for (BenchContent content : {BenchContent::Photo, BenchContent::Smooth}) {
        for (const auto& kind : kinds) {
            for (bool plain : {false, true}) {
                const std::string name = std::string("passes/") + kind.name + "/" +
                                         (content == BenchContent::Photo ? "photo" : "smooth") + "/24MP/" +
                                         (plain ? "plain" : "fast");
                benchmark::RegisterBenchmark(name.c_str(), RunPasses, kind.which, content, plain)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so whatever is left afterwards is unknown and
    // ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

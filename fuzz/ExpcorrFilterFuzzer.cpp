// CExpcorrFilter: Create with arbitrary records and image descriptions, then
// Apply over arbitrary band splits and stages.
//
// Every band is its own allocation of exactly rows x stride bytes, source
// and destination alike, so a read or write outside the band is an overflow
// the sanitizers report. Checked beyond them:
// - the faster loops and the plain reference loops give the same bytes and
//   the same result;
// - the source band is never written;
// - a known format corrects the band (the result is its row count), an
//   unknown one is copied or refused with -1, the destination then holding
//   its old bytes or the plain copy;
// - with gamma 1.0 the tone stage maps a gray ramp to the exact integer
//   curve, composed with the pre-adjustment, for any 32-bit brightness and
//   contrast;
// - engine memory: every block the filter takes is returned.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "EngineTesting.h"
#include "ExactToneCurve.h"
#include "ExpcorrFilter.h"
#include "FilterPathChoice.h"
#include "FuzzCheck.h"
#include "FuzzImageInfo.h"
#include "FuzzInput.h"

namespace {

constexpr std::uint32_t kMaxWidth = 80;
constexpr std::uint32_t kMaxBandRows = 40;
constexpr unsigned kMaxBands = 6;

struct Setup {
    tagECFILTERINFO record;
    int preBrightness;
    int preContrast;
};

Setup ReadSetup(FuzzInput& in)
{
    Setup s{};
    tagECFILTERINFO& r = s.record;
    r.brightness = in.Int32();
    r.contrast = in.Int32();
    r.gamma = in.Double();
    r.invert = in.Int32();
    r.shadows = in.Int32();
    r.highlights = in.Int32();
    const bool channels = in.Flag();
    for (int c = 0; c < 3; ++c) {
        r.channelBrightness[c] = channels ? in.Int32() : 0;
        r.channelContrast[c] = channels ? in.Int32() : 0;
        r.channelGamma[c] = channels ? in.Double() : 1.0;
        r.channelShadows[c] = channels ? in.Int32() : 0;
        r.channelHighlights[c] = channels ? in.Int32() : 0;
    }
    s.preBrightness = in.Int32();
    s.preContrast = in.Int32();
    return s;
}

// Storage of exactly `bytes` bytes, not null even for 0.
using Band = std::unique_ptr<std::uint8_t[]>;
Band NewBand(std::size_t bytes) { return Band(new std::uint8_t[bytes]); }

bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes)
{
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

// The master curve's "tone stage runs" rule of Create.
bool MasterCurveRuns(const tagECFILTERINFO& r)
{
    bool channels = false;
    for (int c = 0; c < 3; ++c) {
        channels = channels || r.channelBrightness[c] != 0 || r.channelContrast[c] != 0 || r.channelGamma[c] != 1.0;
    }
    return r.brightness != 0 || r.contrast != 0 || r.gamma != 1.0 || r.invert == 1 || channels;
}

// A gray ramp through the tone stage alone (shadow/highlight amounts
// cleared) against the exact curve. Gray never uses the channel tables.
void CheckToneCurve(const Setup& setup)
{
    tagECFILTERINFO record = setup.record;
    const bool master = MasterCurveRuns(record);
    if (master && record.gamma != 1.0) {
        return;  // the power curve has no exact integer reference
    }
    record.shadows = 0;
    record.highlights = 0;
    for (int c = 0; c < 3; ++c) {
        record.channelShadows[c] = 0;
        record.channelHighlights[c] = 0;
    }
    unsigned char expected[256];
    for (int k = 0; k < 256; ++k) {
        int v = k;
        if (setup.preBrightness != 0 || setup.preContrast != 0) {
            v = exact_tone::Entry(setup.preBrightness, setup.preContrast, v);
        }
        if (master) {
            v = exact_tone::Entry(record.brightness, record.contrast, v);
            if (record.invert != 0) {
                v = 255 - v;
            }
        }
        expected[k] = static_cast<unsigned char>(v);
    }
    tagECIMAGEINFO gray{EC_FORMAT_GRAY8, 256, 1, 256};
    unsigned char ramp[256];
    unsigned char out[256];
    for (int k = 0; k < 256; ++k) {
        ramp[k] = static_cast<unsigned char>(k);
    }
    CExpcorrFilter filter;
    FUZZ_CHECK(filter.Create(&record, &gray, setup.preBrightness, setup.preContrast) == 1, "Create failed");
    FUZZ_CHECK(filter.Apply(1, ramp, EC_STAGE_FIRST, out) == 1, "Apply of the gray ramp failed");
    for (int k = 0; k < 256; ++k) {
        FUZZ_CHECK(out[k] == expected[k],
                   "tone entry %d is %d, the exact curve gives %d (brightness %d, contrast %d, invert %d, "
                   "pre-adjustment %d, %d)",
                   k, out[k], expected[k], record.brightness, record.contrast, record.invert, setup.preBrightness,
                   setup.preContrast);
    }
}

void ApplyBands(FuzzInput& in, CExpcorrFilter& filter, const tagECIMAGEINFO& image, bool faultsInjected)
{
    const bool knownFormat = ECBytesPerPixel(image.format) != 0;
    const unsigned bands = 1 + in.Below(kMaxBands - 1);
    for (unsigned b = 0; b < bands; ++b) {
        const unsigned long rows = 1 + in.Below(kMaxBandRows - 1);
        const auto stage = static_cast<FilterStage>(in.Below(3));
        const bool nullDestination = in.Byte() == 0xff;
        const std::size_t bytes = std::size_t(image.stride) * rows;

        Band source = NewBand(bytes);
        in.Fill(source.get(), bytes);
        const std::vector<std::uint8_t> sourceBefore(source.get(), source.get() + bytes);
        Band fast = NewBand(bytes);
        Band plain = NewBand(bytes);
        std::memset(fast.get(), 0xa5, bytes);
        std::memset(plain.get(), 0xa5, bytes);

        const unsigned long failed = static_cast<unsigned long>(-1);
        const unsigned long fastResult =
            filter.Apply(rows, source.get(), stage, nullDestination ? nullptr : fast.get());
        ForcePlainFilterPath(true);
        const unsigned long plainResult =
            filter.Apply(rows, source.get(), stage, nullDestination ? nullptr : plain.get());
        ForcePlainFilterPath(false);

        FUZZ_CHECK(SameBytes(source.get(), sourceBefore.data(), bytes), "Apply wrote into its source band");
        FUZZ_CHECK(fastResult == rows || fastResult == failed, "Apply returned %lu for %lu rows", fastResult, rows);
        if (nullDestination) {
            FUZZ_CHECK(fastResult == rows && plainResult == rows, "null destination: %lu, %lu for %lu rows", fastResult,
                       plainResult, rows);
            continue;
        }
        if (faultsInjected) {
            continue;  // the two paths may meet the failing allocation at different calls
        }
        FUZZ_CHECK(fastResult == plainResult, "fast path returned %lu, plain path %lu", fastResult, plainResult);
        FUZZ_CHECK(SameBytes(fast.get(), plain.get(), bytes),
                   "fast and plain paths differ (format %u, width %u, stride %u, %lu rows)", image.format, image.width,
                   image.stride, rows);
        if (knownFormat) {
            FUZZ_CHECK(fastResult == rows, "format %u, %lu rows: Apply failed", image.format, rows);
        } else if (fastResult == failed) {
            // Refused by the tone stage before writing, or by the
            // shadow/highlight stage after the plain copy.
            bool untouched = true;
            for (std::size_t i = 0; i < bytes; ++i) {
                untouched = untouched && fast[i] == 0xa5;
            }
            FUZZ_CHECK(untouched || SameBytes(fast.get(), source.get(), bytes),
                       "unknown format %u refused, leaving neither the old bytes nor a copy", image.format);
        } else {
            FUZZ_CHECK(SameBytes(fast.get(), source.get(), bytes), "unknown format %u: accepted but not a plain copy",
                       image.format);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const long liveBefore = EngineTesting::LiveGlobalBlocks();
    // 1..4: that GlobalAlloc from now on fails; anything else: none does.
    unsigned failAt = in.Byte();
    failAt = failAt >= 1 && failAt <= 4 ? failAt : 0;
    EngineTesting::FailGlobalAllocAt(failAt);
    {
        CExpcorrFilter filter;
        const unsigned images = 1 + in.Below(1);
        for (unsigned i = 0; i < images; ++i) {
            Setup setup = ReadSetup(in);
            tagECIMAGEINFO image = ReadImageInfo(in, kMaxWidth);
            const int created = filter.Create(&setup.record, &image, setup.preBrightness, setup.preContrast);
            FUZZ_CHECK(created == 1 || (created == -1 && failAt != 0), "Create returned %d", created);
            if (created == 1) {
                ApplyBands(in, filter, image, failAt != 0);
            }
            if (failAt == 0) {
                CheckToneCurve(setup);
            }
        }
    }
    EngineTesting::FailGlobalAllocAt(0);
    FUZZ_CHECK(EngineTesting::LiveGlobalBlocks() == liveBefore, "%ld engine blocks left over",
               EngineTesting::LiveGlobalBlocks() - liveBefore);
    return 0;
}

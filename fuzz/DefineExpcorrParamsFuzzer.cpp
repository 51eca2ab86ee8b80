// CDefineExpcorrParams: AddData over arbitrary bands, stages and pixel
// formats, then GetFilterInfo.
//
// Every band is its own allocation of exactly rows x stride bytes, so a read
// outside it is an overflow the sanitizers report. Checked beyond them:
// - AddData counts formats 0, 1, 3 and 5 and refuses the others with 0;
// - the suggestion has the form the analysis promises (gamma 1.0, shadows
//   0, 30, 50 or 70, no highlights, no inversion, no per-channel values,
//   brightness -3..100 and contrast 0 or 2..99 as the stretch gives them),
//   is the same when asked twice and from a copy of the object;
// - the pre-adjustment: counting with brightness B and contrast C gives the
//   histograms (and so the suggestion) that counting the bands mapped
//   through the exact integer curve of B and C gives without one, for any
//   32-bit B and C.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "DefineExpcorrParams.h"
#include "ExactToneCurve.h"
#include "FuzzCheck.h"
#include "FuzzImageInfo.h"
#include "FuzzInput.h"

// The analysis grants its test access class a look at the histograms.
class CDefineExpcorrParamsTestAccess {
public:
    static bool SameCounts(const CDefineExpcorrParams& a, const CDefineExpcorrParams& b)
    {
        return a.m_rowCount == b.m_rowCount && std::memcmp(a.m_histogram, b.m_histogram, sizeof a.m_histogram) == 0;
    }
};

namespace {

constexpr std::uint32_t kMaxWidth = 96;
constexpr std::uint32_t kMaxBandRows = 48;
constexpr unsigned kMaxBands = 6;

struct BandData {
    unsigned long rows;
    FilterStage stage;
    std::vector<std::uint8_t> bytes;
};

// Storage of exactly `bytes` bytes, not null even for 0.
std::unique_ptr<std::uint8_t[]> ExactCopy(const std::vector<std::uint8_t>& bytes)
{
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

bool Counted(std::uint32_t format)
{
    return format == EC_FORMAT_XRGB32 || format == EC_FORMAT_BGRX32 || format == EC_FORMAT_RGB24 ||
           format == EC_FORMAT_GRAY8;
}

tagECFILTERINFO Analyse(CDefineExpcorrParams& analysis, tagECIMAGEINFO image, int preBrightness, int preContrast,
                        bool viaSetImageInfo, const std::vector<BandData>& bands)
{
    FUZZ_CHECK(
        (viaSetImageInfo ? analysis.SetImageInfo(&image) : analysis.Create(&image, preBrightness, preContrast)) == 1,
        "Create did not return 1");
    for (const BandData& band : bands) {
        const auto data = ExactCopy(band.bytes);
        const int counted = analysis.AddData(band.rows, data.get(), band.stage);
        FUZZ_CHECK(counted == (Counted(image.format) ? 1 : 0), "AddData returned %d for format %u", counted,
                   image.format);
    }
    tagECFILTERINFO first{};
    tagECFILTERINFO second{};
    analysis.GetFilterInfo(&first);
    analysis.GetFilterInfo(&second);
    CDefineExpcorrParams copy;
    copy = analysis;
    tagECFILTERINFO copied{};
    copy.GetFilterInfo(&copied);
    for (const tagECFILTERINFO* other : {&second, &copied}) {
        FUZZ_CHECK(other->brightness == first.brightness && other->contrast == first.contrast &&
                       other->shadows == first.shadows,
                   "GetFilterInfo is not repeatable: %d %d %d, then %d %d %d", first.brightness, first.contrast,
                   first.shadows, other->brightness, other->contrast, other->shadows);
    }
    return first;
}

void CheckSuggestionForm(const tagECFILTERINFO& r)
{
    FUZZ_CHECK(r.gamma == 1.0 && r.highlights == 0 && r.invert == 0, "gamma %g, highlights %d, invert %d", r.gamma,
               r.highlights, r.invert);
    FUZZ_CHECK(r.shadows == 0 || r.shadows == 30 || r.shadows == 50 || r.shadows == 70, "shadows %d", r.shadows);
    FUZZ_CHECK((r.contrast == 0 || (r.contrast >= 2 && r.contrast <= 99)) && r.brightness >= -3 && r.brightness <= 100,
               "brightness %d, contrast %d outside the stretch's range", r.brightness, r.contrast);
    for (int c = 0; c < 3; ++c) {
        FUZZ_CHECK(r.channelBrightness[c] == 0 && r.channelContrast[c] == 0 && r.channelGamma[c] == 1.0 &&
                       r.channelShadows[c] == 0 && r.channelHighlights[c] == 0,
                   "per-channel values in the suggestion (channel %d)", c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const tagECIMAGEINFO image = ReadImageInfo(in, kMaxWidth);
    const int preBrightness = in.Int32();
    const int preContrast = in.Int32();
    const bool viaSetImageInfo = in.Byte() == 0xff;

    std::vector<BandData> bands(1 + in.Below(kMaxBands - 1));
    for (BandData& band : bands) {
        band.rows = in.Below(kMaxBandRows);
        band.stage = static_cast<FilterStage>(in.Below(3));
        band.bytes.resize(std::size_t(image.stride) * band.rows);
        if (!band.bytes.empty()) {
            in.Fill(band.bytes.data(), band.bytes.size());
        }
    }

    CDefineExpcorrParams analysis;
    const tagECFILTERINFO suggestion = Analyse(analysis, image, preBrightness, preContrast, viaSetImageInfo, bands);
    CheckSuggestionForm(suggestion);

    if (viaSetImageInfo || (preBrightness == 0 && preContrast == 0) || !Counted(image.format)) {
        return 0;
    }
    unsigned char curve[256];
    for (int k = 0; k < 256; ++k) {
        curve[k] = exact_tone::Entry(preBrightness, preContrast, k);
    }
    std::vector<BandData> mapped = bands;
    for (BandData& band : mapped) {
        for (std::uint8_t& byte : band.bytes) {
            byte = curve[byte];
        }
    }
    CDefineExpcorrParams plain;
    const tagECFILTERINFO reference = Analyse(plain, image, 0, 0, false, mapped);
    FUZZ_CHECK(CDefineExpcorrParamsTestAccess::SameCounts(analysis, plain),
               "pre-adjustment %d, %d: the histograms differ from those of the exactly mapped bands", preBrightness,
               preContrast);
    FUZZ_CHECK(suggestion.brightness == reference.brightness && suggestion.contrast == reference.contrast &&
                   suggestion.shadows == reference.shadows,
               "pre-adjustment %d, %d: suggestion %d %d %d, counting the exactly mapped bands gives %d %d %d",
               preBrightness, preContrast, suggestion.brightness, suggestion.contrast, suggestion.shadows,
               reference.brightness, reference.contrast, reference.shadows);
    return 0;
}

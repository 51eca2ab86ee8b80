// Texts and comments between loads and saves: whatever a load keeps, a
// save writes without failing and the next load reads back the same, or the
// save says what it left out. Files are built byte by byte with the
// MetadataTestSupport splicers and read back with its scanners.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "CodecTestSupport.h"
#include "ImageFiles.h"
#include "JpegMetadata.h"
#include "MetadataTestSupport.h"

namespace {

constexpr unsigned kW = 16;
constexpr unsigned kH = 8;

Bytes PlainFile(const ScratchDir& dir, const std::string& type)
{
    const std::string path = dir.File("plain." + type);
    WritePlainFile(path, kW, kH);
    return ReadBytes(path);
}

RawChunk TextChunk(const std::string& keyword, const std::string& text)
{
    RawChunk chunk{"tEXt", Bytes(keyword.begin(), keyword.end())};
    chunk.data.push_back(0);
    chunk.data.insert(chunk.data.end(), text.begin(), text.end());
    return chunk;
}

RawChunk ZtxtChunk(const std::string& keyword, const std::string& text)
{
    Bytes packed(compressBound(text.size()));
    uLongf size = packed.size();
    compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    RawChunk chunk{"zTXt", Bytes(keyword.begin(), keyword.end())};
    chunk.data.insert(chunk.data.end(), {0, 0});
    chunk.data.insert(chunk.data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return chunk;
}

RawSegment Comment(const std::string& text) { return {0xFE, Bytes(text.begin(), text.end())}; }

DecodedImage Load(const std::string& path)
{
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(LoadImageFile(path, image, error)) << error;
    return image;
}

// Saves `image` with its own metadata (or `metadata`) and returns the warnings.
std::vector<std::string> SaveWithMetadata(const DecodedImage& image, const std::string& path,
                                          const ImageMetadata* metadata = nullptr)
{
    SaveOptions options;
    options.metadata = metadata ? metadata : &image.metadata;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(SaveImageFile(path, image.pixels.data(), image.width, image.height, image.stride, image.format,
                              options, warnings, error))
        << error;
    return warnings;
}

bool Mentions(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::vector<std::pair<std::string, std::string>> KeywordsAndTexts(const ImageMetadata& metadata)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TextEntry& entry : metadata.texts) {
        pairs.emplace_back(entry.keyword, entry.text);
    }
    return pairs;
}

// Keywords that libpng's writer refuses (the save failed) or rewrites (the
// text came back under another name) are dropped when loading, each with a
// warning; what is kept saves and reloads unchanged.
TEST(TextKeywords, ThoseAWriterWouldRefuseOrRenameAreDroppedAtLoad)
{
    ScratchDir dir;
    const std::vector<RawChunk> chunks = {
        TextChunk("", "empty keyword"),
        ItxtChunk(" ", "one space"),
        ZtxtChunk("\x01", "control character"),
        TextChunk("Ti\x01tle", "inner control character"),
        TextChunk("My  Title", "two spaces"),
        TextChunk(std::string(80, 'K'), "80 characters"),
        TextChunk(" Lead", "leading space"),
        TextChunk("Title", "kept"),
        ZtxtChunk(std::string(79, 'L') , "79 characters, kept"),
    };
    WriteBytes(dir.File("keywords.png"), SplicePngChunks(PlainFile(dir, "png"), chunks));
    const DecodedImage image = Load(dir.File("keywords.png"));
    const std::vector<std::pair<std::string, std::string>> kept = {{"Title", "kept"},
                                                                   {std::string(79, 'L'), "79 characters, kept"}};
    EXPECT_EQ(KeywordsAndTexts(image.metadata), kept);
    EXPECT_EQ(image.warnings.size(), 7u) << ::testing::PrintToString(image.warnings);
    EXPECT_TRUE(Mentions(image.warnings, "'Ti\\x01tle'")) << ::testing::PrintToString(image.warnings);

    EXPECT_TRUE(SaveWithMetadata(image, dir.File("out.png")).empty());
    const DecodedImage again = Load(dir.File("out.png"));
    EXPECT_TRUE(again.warnings.empty()) << ::testing::PrintToString(again.warnings);
    ASSERT_EQ(KeywordsAndTexts(again.metadata), kept);
    EXPECT_TRUE(again.metadata.texts[1].compressed);
}

// Metadata handed to the saver directly may hold any keyword: neither
// writer fails because of it, and both say that they left it out.
TEST(TextKeywords, ASaveLeavesOutABadKeywordWithAWarningAndNeverFails)
{
    ScratchDir dir;
    const DecodedImage image = Load((WriteBytes(dir.File("p.png"), PlainFile(dir, "png")), dir.File("p.png")));
    ImageMetadata metadata;
    metadata.texts.push_back({});
    metadata.texts.back().text = "no keyword";
    for (const char* type : {"png", "jpg"}) {
        const std::vector<std::string> warnings = SaveWithMetadata(image, dir.File(std::string("out.") + type), &metadata);
        ASSERT_EQ(warnings.size(), 1u) << type;
        EXPECT_NE(warnings[0].find("dropped"), std::string::npos) << warnings[0];
        EXPECT_TRUE(Load(dir.File(std::string("out.") + type)).metadata.texts.empty()) << type;
    }
}

// The loaders keep at most 64 texts or comments; a save of more writes the
// first 64 and says so, so that the next load needs to trim nothing.
TEST(TextLimit, SixtyFourOnBothSidesWithAWarningAtTheSave)
{
    ScratchDir dir;
    std::vector<RawSegment> comments;
    for (int i = 0; i < 70; ++i) {
        comments.push_back(Comment("note " + std::to_string(i)));
    }
    WriteBytes(dir.File("many.jpg"), SpliceJpegSegments(PlainFile(dir, "jpg"), comments));
    const DecodedImage jpeg = Load(dir.File("many.jpg"));
    ASSERT_EQ(jpeg.metadata.texts.size(), 64u);
    EXPECT_EQ(jpeg.metadata.texts.back().text, "note 63");
    EXPECT_TRUE(Mentions(jpeg.warnings, "beyond the first 64 dropped")) << ::testing::PrintToString(jpeg.warnings);

    ImageMetadata seventy = jpeg.metadata;
    for (int i = 64; i < 70; ++i) {
        seventy.texts.push_back(seventy.texts.front());
    }
    // A profile and XMP take places of libpng's chunk cache too.
    seventy.icc = MakeIcc(300);
    seventy.xmp = MakeXmp();
    for (const char* type : {"png", "jpg"}) {
        const std::string path = dir.File(std::string("seventy.") + type);
        const std::vector<std::string> warnings = SaveWithMetadata(jpeg, path, &seventy);
        ASSERT_EQ(warnings.size(), 1u) << type << ::testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find("beyond the first 64 dropped"), std::string::npos) << warnings[0];
        const DecodedImage again = Load(path);
        EXPECT_TRUE(again.warnings.empty()) << type << ::testing::PrintToString(again.warnings);
        EXPECT_EQ(again.metadata.texts.size(), 64u) << type;
        EXPECT_EQ(again.metadata.icc, seventy.icc) << type;
        EXPECT_EQ(again.metadata.xmp, seventy.xmp) << type;
    }
}

// One rule for empty comments: kept, as empty, on every path. A comment is
// cut at its first NUL, with a warning when more than padding followed.
TEST(EmptyComments, AreKeptAsEmptyThroughJpegAndPng)
{
    ScratchDir dir;
    WriteBytes(dir.File("c.jpg"), SpliceJpegSegments(PlainFile(dir, "jpg"),
                                                     {Comment(""), Comment(std::string("\0after nul", 10)),
                                                      Comment(std::string("padded\0\0", 8)), Comment("plain")}));
    const DecodedImage jpeg = Load(dir.File("c.jpg"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Comment", ""}, {"Comment", ""}, {"Comment", "padded"}, {"Comment", "plain"}};
    EXPECT_EQ(KeywordsAndTexts(jpeg.metadata), expected);
    ASSERT_EQ(jpeg.warnings.size(), 1u) << ::testing::PrintToString(jpeg.warnings);
    EXPECT_NE(jpeg.warnings[0].find("cut at a NUL byte"), std::string::npos) << jpeg.warnings[0];

    for (const char* type : {"jpg", "png"}) {
        const std::string path = dir.File(std::string("out.") + type);
        EXPECT_TRUE(SaveWithMetadata(jpeg, path).empty()) << type;
        const DecodedImage again = Load(path);
        EXPECT_TRUE(again.warnings.empty()) << type << ::testing::PrintToString(again.warnings);
        EXPECT_EQ(KeywordsAndTexts(again.metadata), expected) << type;
    }

    // An empty PNG comment becomes an empty COM segment and comes back.
    WriteBytes(dir.File("c.png"), SplicePngChunks(PlainFile(dir, "png"), {TextChunk("Comment", "")}));
    const DecodedImage png = Load(dir.File("c.png"));
    ASSERT_EQ(png.metadata.texts.size(), 1u);
    EXPECT_TRUE(SaveWithMetadata(png, dir.File("from-png.jpg")).empty());
    const auto segments = JpegSegmentsOf(ReadBytes(dir.File("from-png.jpg")));
    EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                            [](const RawSegment& s) { return s.marker == 0xFE && s.payload.empty(); }),
              1);
    EXPECT_EQ(KeywordsAndTexts(Load(dir.File("from-png.jpg")).metadata),
              (std::vector<std::pair<std::string, std::string>>{{"Comment", ""}}));
}

}  // namespace

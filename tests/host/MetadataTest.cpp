// Metadata carried from loaded files into saved ones: every pair of types
// with EXIF + ICC + XMP present, absent and damaged, multi-piece profiles,
// text chunks, and the structural checks on their own. What a written file
// holds is read back with the scanners of MetadataTestSupport, not with the
// codecs under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CodecTestSupport.h"
#include "ImageFiles.h"
#include "JpegMetadata.h"
#include "MetadataTestSupport.h"

namespace {

// Some tests below pass these to SaveImageFile in place of the loaded image's own size, which
// holds because their sources are spliced from PlainFile's output.
constexpr unsigned kW = 24;
constexpr unsigned kH = 16;

// A plain file of `type` ("png" or "jpg") written by the codecs, no metadata.
Bytes PlainFile(const ScratchDir& dir, const std::string& type)
{
    // The name depends on the type alone, so a second call in the same directory overwrites the
    // first file. Callers get the bytes and are not affected.
    const std::string path = dir.File("plain." + type);
    WritePlainFile(path, kW, kH);
    return ReadBytes(path);
}

// The state applies to EXIF, ICC and XMP together; no case mixes a good blob with a damaged one.
enum class State { Present, Absent, Damaged };

// An empty member means that the blob is absent, both in what is put into a file and in what is
// found there.
struct Blobs {
    Bytes exif;
    Bytes icc;
    std::string xmp;
};

// Absent gives three empty blobs, the other states three filled ones. SourceFile relies on this
// all-or-nothing rule.
Blobs BlobsFor(State state)
{
    if (state == State::Absent) {
        return {};
    }
    Blobs blobs{MakeExif(), MakeIcc(600), MakeXmp()};
    // One small change per blob, each breaking a different structural check, so that loading gives
    // exactly one warning for each. The EXIF change sets the low byte of the little-endian IFD0
    // offset, moving the directory from 8 to 240.
    if (state == State::Damaged) {
        blobs.exif[4] = 0xF0;  // IFD0 beyond the block
        blobs.icc[36] = 'x';   // no signature
        blobs.xmp += "\xFF";   // not UTF-8
    }
    return blobs;
}

// A source file of `type` holding `blobs`, written byte by byte here.
Bytes SourceFile(const ScratchDir& dir, const std::string& type, const Blobs& blobs)
{
    const Bytes plain = PlainFile(dir, type);
    // The blobs are ignored here, which is why AllCarries pairs a ppm source with Absent only.
    if (type == "ppm") {
        return plain;
    }
    if (type == "jpg") {
        std::vector<RawSegment> segments;
        // EXIF stands for all three: BlobsFor fills every blob or none. A set with only ICC or XMP
        // filled would be written as a plain file.
        if (!blobs.exif.empty()) {
            segments.push_back(ExifSegment(blobs.exif));
            segments.push_back(XmpSegment(blobs.xmp));
            for (RawSegment& piece : IccSegments(blobs.icc)) {
                segments.push_back(std::move(piece));
            }
        }
        return SpliceJpegSegments(plain, segments);
    }
    std::vector<RawChunk> chunks;
    if (!blobs.exif.empty()) {
        // The profile goes first because PNG wants iCCP ahead of the palette and the image data.
        chunks.push_back(IccpChunk(blobs.icc));
        chunks.push_back({"eXIf", blobs.exif});
        chunks.push_back(ItxtChunk("XML:com.adobe.xmp", blobs.xmp));
    }
    return SplicePngChunks(plain, chunks);
}

// The blobs a written file holds, as the scanners find them.
Blobs BlobsInFile(const Bytes& file, const std::string& type)
{
    // Nothing is validated or repaired while scanning, so a comparison with the expected blobs
    // sees the bytes as they were written.
    Blobs found;
    if (type == "jpg") {
        std::vector<RawSegment> pieces;
        for (const RawSegment& s : JpegSegmentsOf(file)) {
            // 29 bytes is the longest identifier compared below, the XMP one with its NUL. A
            // shorter payload gives a shorter head, which then cannot equal it.
            const std::string head(s.payload.begin(), s.payload.begin() + std::min<std::size_t>(s.payload.size(), 29));
            // The length is passed because the identifier contains NULs, at which a plain C string
            // would end. The blob itself starts after these six bytes.
            if (s.marker == 0xE1 && head.compare(0, 6, std::string("Exif\0\0", 6)) == 0) {
                found.exif.assign(s.payload.begin() + 6, s.payload.end());
            } else if (s.marker == 0xE1 && head == std::string("http://ns.adobe.com/xap/1.0/\0", 29)) {
                found.xmp.assign(s.payload.begin() + 29, s.payload.end());
            } else if (s.marker == 0xE2 && head.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0) {
                // After the 12-byte identifier come the piece's number, counted from 1, and the
                // total, so profile data starts at 14. Pieces are joined in file order, without
                // sorting: a writer that put them out of order fails here, although a reader may
                // accept such a file.
                EXPECT_EQ(s.payload[12], pieces.size() + 1) << "pieces are written in order";
                found.icc.insert(found.icc.end(), s.payload.begin() + 14, s.payload.end());
                pieces.push_back(s);
            }
        }
        return found;
    }
    for (const RawChunk& c : PngChunksOf(file)) {
        if (c.type == "eXIf") {
            found.exif = c.data;
        } else if (c.type == "iCCP") {
            found.icc = InflateIccp(c.data);
        } else if (c.type == "iTXt") {
            // Stops at the NUL that ends the keyword, which every iTXt chunk has.
            const std::string keyword(reinterpret_cast<const char*>(c.data.data()));
            if (keyword == "XML:com.adobe.xmp") {
                // The five bytes skipped are the keyword's NUL, the compression flag, the
                // compression method and the NULs of an empty language tag and an empty translated
                // keyword. With the 17-character XMP keyword the packet starts at 22. This fits
                // only uncompressed text with both of those fields empty.
                found.xmp.assign(c.data.begin() + static_cast<std::ptrdiff_t>(keyword.size()) + 5, c.data.end());
            }
        }
    }
    return found;
}

// Uses EXPECT, not ASSERT, so that one run reports every blob that differs.
void ExpectSameBlobs(const Blobs& actual, const Blobs& expected)
{
    EXPECT_EQ(actual.exif, expected.exif);
    EXPECT_EQ(actual.icc, expected.icc);
    EXPECT_EQ(actual.xmp, expected.xmp);
}

// One case of the parameterized test: the source's type, the target's type and the condition of
// the source's metadata.
struct Carry {
    std::string from;
    std::string to;
    State state;
};

class CarriesMetadata : public ::testing::TestWithParam<Carry> {};

// Checks the metadata at three points: after loading the source, in the raw bytes of the saved
// file, and after loading that file again. Damaged metadata must never make the load itself fail.
TEST_P(CarriesMetadata, FromLoadedFileToSavedFile)
{
    const Carry c = GetParam();
    ScratchDir dir;
    const Blobs blobs = BlobsFor(c.state);
    const std::string source = dir.File("source." + c.from);
    WriteBytes(source, SourceFile(dir, c.from, blobs));

    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(source, image, error)) << error;
    // Damaged blobs are expected to vanish on loading, exactly as if they had been absent, so
    // nothing broken can reach the saved file.
    const Blobs kept = c.state == State::Present ? blobs : Blobs{};
    ExpectSameBlobs({image.metadata.exif, image.metadata.icc, image.metadata.xmp}, kept);
    if (c.state == State::Damaged) {
        // One line for each of the three, naming it.
        ASSERT_EQ(image.warnings.size(), 3u) << ::testing::PrintToString(image.warnings);
        for (const char* name : {"EXIF", "ICC", "XMP"}) {
            EXPECT_TRUE(std::any_of(image.warnings.begin(), image.warnings.end(), [name](const std::string& w) {
                return w.find(name) != std::string::npos && w.find("dropped") != std::string::npos;
            })) << name;
        }
    } else {
        EXPECT_TRUE(image.warnings.empty()) << ::testing::PrintToString(image.warnings);
    }

    const std::string target = dir.File("target." + c.to);
    SaveOptions options;
    // The options hold a pointer, so the image must stay alive and unmoved until the save returns.
    options.metadata = &image.metadata;
    std::vector<std::string> warnings;
    ASSERT_TRUE(SaveImageFile(target, image.pixels.data(), image.width, image.height, image.stride, image.format,
                              options, warnings, error))
        << error;
    // A PPM target has no place for any of the three, so the save gives one warning listing them
    // all. After Damaged it is silent, since loading already dropped and reported them.
    if (c.to == "ppm") {
        if (c.state == State::Present) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("EXIF, ICC profile, XMP"), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        // The remaining checks look for metadata in the file, and a PPM holds none.
        return;
    }
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    // The scanners come before the second load on purpose: a reader and a writer that agreed on a
    // wrong layout would pass the load alone.
    ExpectSameBlobs(BlobsInFile(ReadBytes(target), c.to), kept);

    DecodedImage again;
    ASSERT_TRUE(LoadImageFile(target, again, error)) << error;
    ExpectSameBlobs({again.metadata.exif, again.metadata.icc, again.metadata.xmp}, kept);
}

// For each of three targets there are two sources in three states and one ppm source: 3 * (2 * 3 +
// 1) = 21 cases.
std::vector<Carry> AllCarries()
{
    std::vector<Carry> all;
    for (const char* to : {"jpg", "png", "ppm"}) {
        for (const char* from : {"jpg", "png"}) {
            for (State state : {State::Present, State::Absent, State::Damaged}) {
                all.push_back({from, to, state});
            }
        }
        // A PNM file has nothing to carry.
        all.push_back({"ppm", to, State::Absent});
    }
    return all;
}

// GoogleTest requires unique names made of letters, digits and underscores, hence
// "jpg_to_png_Damaged" with no dots or dashes. A new State value would be named Damaged here until
// it gets its own branch.
std::string CarryName(const ::testing::TestParamInfo<Carry>& info)
{
    const char* state = info.param.state == State::Present  ? "Present"
                        : info.param.state == State::Absent ? "Absent"
                                                            : "Damaged";
    return info.param.from + "_to_" + info.param.to + "_" + state;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, CarriesMetadata, ::testing::ValuesIn(AllCarries()), CarryName);

TEST(IccPieces, LargeProfileIsSplitAndReassembledInAnyOrder)
{
    ScratchDir dir;
    const Bytes icc = MakeIcc(150000);  // three pieces
    // Split into 60000, 60000 and 30000 bytes, then reversed, so the file holds pieces 3, 2, 1 and
    // the loader has to order them by number.
    std::vector<RawSegment> pieces = IccSegments(icc, 60000);
    std::reverse(pieces.begin(), pieces.end());
    const std::string source = dir.File("reversed.jpg");
    WriteBytes(source, SpliceJpegSegments(PlainFile(dir, "jpg"), pieces));

    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(source, image, error)) << error;
    EXPECT_EQ(image.metadata.icc, icc);
    EXPECT_TRUE(image.warnings.empty());

    const std::string target = dir.File("target.jpg");
    SaveOptions options;
    options.metadata = &image.metadata;
    std::vector<std::string> warnings;
    ASSERT_TRUE(
        SaveImageFile(target, image.pixels.data(), kW, kH, image.stride, image.format, options, warnings, error));
    const Bytes written = ReadBytes(target);
    const auto segments = JpegSegmentsOf(written);
    // A segment's 16-bit length counts its own two bytes, and the identifier, number and total
    // take 14 more, leaving at most 65519 profile bytes per piece. 150000 bytes therefore need at
    // least three; the writer must not use more.
    EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](const RawSegment& s) { return s.marker == 0xE2; }), 3);
    // BlobsInFile also expects ascending numbers, so the reversed order of the source must not
    // survive into the saved file.
    EXPECT_EQ(BlobsInFile(written, "jpg").icc, icc);
}

TEST(IccPieces, MissingDuplicateOrMisnumberedPiecesDropTheProfile)
{
    ScratchDir dir;
    const Bytes icc = MakeIcc(150000);
    const std::vector<RawSegment> pieces = IccSegments(icc, 60000);
    RawSegment misnumbered = pieces[1];
    // Index 13 is the total number of pieces, which is 3 in the others.
    misnumbered.payload[13] = 4;  // a count differing from the others
    // In order: piece 2 missing, piece 2 present twice, piece 2 disagreeing about the total, and a
    // piece that ends right after the identifier, with neither number nor total.
    const std::vector<std::vector<RawSegment>> damaged = {
        {pieces[0], pieces[2]},
        {pieces[0], pieces[1], pieces[1], pieces[2]},
        {pieces[0], misnumbered, pieces[2]},
        {pieces[0], {0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}}, pieces[2]},
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        const std::string source = dir.File("damaged" + std::to_string(i) + ".jpg");
        WriteBytes(source, SpliceJpegSegments(PlainFile(dir, "jpg"), damaged[i]));
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(source, image, error)) << error;
        // A profile is kept whole or not at all, and one warning covers it however many pieces are
        // wrong. The picture still loads.
        EXPECT_TRUE(image.metadata.icc.empty()) << i;
        ASSERT_EQ(image.warnings.size(), 1u) << i;
        EXPECT_NE(image.warnings[0].find("ICC profile dropped"), std::string::npos) << image.warnings[0];
    }
}

// XMP extended beyond one JPEG segment: the main packet stays, the rest is
// named as dropped.
TEST(MetadataQuirks, ExtendedXmpIsNamedAsDropped)
{
    ScratchDir dir;
    DecodedImage image;
    std::string error;
    const char id[] = "http://ns.adobe.com/xmp/extension/";
    // sizeof counts the string's closing NUL, which belongs to the identifier in the file.
    RawSegment extension{0xE1, Bytes(id, id + sizeof id)};
    extension.payload.resize(extension.payload.size() + 40, 'x');
    WriteBytes(dir.File("extended.jpg"), SpliceJpegSegments(PlainFile(dir, "jpg"), {XmpSegment(MakeXmp()), extension}));
    ASSERT_TRUE(LoadImageFile(dir.File("extended.jpg"), image, error)) << error;
    // The main packet must come through unchanged, and the one warning is for the extension only.
    EXPECT_EQ(image.metadata.xmp, MakeXmp());
    ASSERT_EQ(image.warnings.size(), 1u);
    EXPECT_NE(image.warnings[0].find("extended XMP"), std::string::npos) << image.warnings[0];
}

// PNG to PNG has to keep number, order and bytes of the chunks. A JPEG takes the Comment entry as
// its comment segment, and the other entries are named in a warning.
TEST(TextChunks, KeptFromPngToPngAndOnlyTheCommentInJpeg)
{
    ScratchDir dir;
    // A tEXt chunk is keyword, NUL, text. The Author entry uses iTXt because its text is UTF-8,
    // with a two-byte character at the end.
    std::vector<RawChunk> chunks = {
        {"tEXt", Bytes{'T', 'i', 't', 'l', 'e', 0, 'R', 'o', 'o', 'm'}},
        {"tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}},
        ItxtChunk("Author", "Zo\xC3\xA9"),
    };
    const std::string source = dir.File("texts.png");
    WriteBytes(source, SplicePngChunks(PlainFile(dir, "png"), chunks));
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(source, image, error)) << error;
    ASSERT_EQ(image.metadata.texts.size(), 3u);

    SaveOptions options;
    options.metadata = &image.metadata;
    std::vector<std::string> warnings;
    const std::string png = dir.File("texts-out.png");
    ASSERT_TRUE(SaveImageFile(png, image.pixels.data(), kW, kH, image.stride, image.format, options, warnings, error));
    EXPECT_TRUE(warnings.empty());
    // Gathered in file order, so the comparisons by index below also check that the order was
    // kept.
    std::vector<RawChunk> written;
    for (const RawChunk& c : PngChunksOf(ReadBytes(png))) {
        if (c.type == "tEXt" || c.type == "iTXt") {
            written.push_back(c);
        }
    }
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].data, chunks[0].data);
    EXPECT_EQ(written[1].data, chunks[1].data);
    EXPECT_EQ(written[2].type, "iTXt");
    EXPECT_EQ(written[2].data, chunks[2].data);

    const std::string jpeg = dir.File("texts-out.jpg");
    ASSERT_TRUE(SaveImageFile(jpeg, image.pixels.data(), kW, kH, image.stride, image.format, options, warnings, error));
    // The vector is the one used for the PNG save, which left it empty, so this single warning
    // comes from the JPEG save.
    ASSERT_EQ(warnings.size(), 1u);
    // Comment is not in the list because it is kept; the others appear in the order they had in
    // the PNG.
    EXPECT_NE(warnings[0].find("text (Title, Author) dropped"), std::string::npos) << warnings[0];
    const auto segments = JpegSegmentsOf(ReadBytes(jpeg));
    const auto comment =
        std::find_if(segments.begin(), segments.end(), [](const RawSegment& s) { return s.marker == 0xFE; });
    ASSERT_NE(comment, segments.end());
    // Only the text goes into the segment, without the keyword or a closing NUL.
    EXPECT_EQ(comment->payload, (Bytes{'h', 'i'}));
}

// A JPEG segment's 16-bit length allows 65533 bytes of payload, identifier included, so 70000
// bytes of EXIF or XMP cannot fit in one. The save must still succeed and keep the ICC profile.
// The metadata is built by hand here, so only the saving side is tested.
TEST(MetadataLimits, WhatAJpegCannotHoldIsDroppedWithAWarning)
{
    ScratchDir dir;
    ImageMetadata metadata;
    metadata.exif = MakeExif();
    metadata.exif.resize(70000, 0);  // a valid block with a long tail
    metadata.xmp = std::string(70000, 'x');
    metadata.icc = MakeIcc(600);
    const Bytes pixels = PatternImage(kW, kH, kW * 3, IF_RGB24);
    SaveOptions options;
    options.metadata = &metadata;
    std::vector<std::string> warnings;
    std::string error;
    const std::string path = dir.File("big.jpg");
    ASSERT_TRUE(SaveImageFile(path, pixels.data(), kW, kH, kW * 3, IF_RGB24, options, warnings, error)) << error;
    // The order matters to the checks below: EXIF is reported before XMP.
    ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("EXIF data of 70000 bytes does not fit"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("XMP of 70000 bytes does not fit"), std::string::npos) << warnings[1];
    const Blobs found = BlobsInFile(ReadBytes(path), "jpg");
    EXPECT_TRUE(found.exif.empty());
    EXPECT_TRUE(found.xmp.empty());
    EXPECT_EQ(found.icc, metadata.icc);
}

// A profile that inflates beyond the limit, or claims far more than it
// holds, is dropped without the reader taking that much memory.
TEST(MetadataLimits, OversizedPngProfilesAreDropped)
{
    ScratchDir dir;
    Bytes claimsTwoGigabytes = MakeIcc(600);
    // The declared size is big-endian in the first four bytes, so 600 (0x00000258) becomes
    // 0x7F000258, about 2.1 GB, while the data stays at 600 bytes.
    claimsTwoGigabytes[0] = 0x7F;
    const std::vector<std::pair<Bytes, const char*>> cases = {
        {Bytes(kMaxMetadataBlobBytes + 1, 0), "too large"},
        {claimsTwoGigabytes, "declared size"},
    };
    for (const auto& [profile, reason] : cases) {
        WriteBytes(dir.File("big.png"), SplicePngChunks(PlainFile(dir, "png"), {IccpChunk(profile)}));
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(dir.File("big.png"), image, error)) << error;
        EXPECT_TRUE(image.metadata.icc.empty());
        ASSERT_EQ(image.warnings.size(), 1u);
        EXPECT_NE(image.warnings[0].find("ICC profile dropped"), std::string::npos) << image.warnings[0];
        // The reason is checked as well, so that neither case can pass by being dropped on the
        // other's grounds.
        EXPECT_NE(image.warnings[0].find(reason), std::string::npos) << image.warnings[0];
    }
}

// A text chunk claiming 1.8 GB in a small file: refused as cut short
// before libpng reserves the claimed size.
TEST(MetadataLimits, ChunkClaimingMoreThanTheFileHoldsIsRefused)
{
    ScratchDir dir;
    Bytes file = SplicePngChunks(PlainFile(dir, "png"), {{"tEXt", Bytes{'A', 0, 'b'}}});
    // The spliced chunk follows the 8-byte signature and IHDR, which is 12 bytes of length, type
    // and CRC around 13 of data. Its length field therefore starts at 33. This offset depends on
    // SplicePngChunks inserting right after IHDR.
    const std::size_t length = 8 + 12 + 13;
    // The length goes from 3 to 0x6F000003. That is still below PNG's limit of 2^31 - 1, so the
    // length is not invalid in itself, only larger than the file. The CRC does not cover the
    // length field.
    file[length] = 0x6F;  // the length's top byte
    WriteBytes(dir.File("claims.png"), file);
    DecodedImage image;
    std::string error;
    // Unlike a damaged blob, this makes the whole load fail, since the chunks after it can no
    // longer be located.
    EXPECT_FALSE(LoadImageFile(dir.File("claims.png"), image, error));
    EXPECT_NE(error.find("truncated PNG data"), std::string::npos) << error;
}

// Of Note0 to Note69 the first 64 stay, ending with Note63; the six left over share one warning.
TEST(MetadataLimits, PngKeepsAtMost64TextChunks)
{
    ScratchDir dir;
    std::vector<RawChunk> chunks;
    for (int i = 0; i < 70; ++i) {
        const std::string keyword = "Note" + std::to_string(i);
        RawChunk chunk{"tEXt", Bytes(keyword.begin(), keyword.end())};
        // The NUL that ends the keyword, then a text of one character.
        chunk.data.insert(chunk.data.end(), {0, 'x'});
        chunks.push_back(chunk);
    }
    WriteBytes(dir.File("notes.png"), SplicePngChunks(PlainFile(dir, "png"), chunks));
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(dir.File("notes.png"), image, error)) << error;
    EXPECT_EQ(image.metadata.texts.size(), 64u);
    EXPECT_EQ(image.metadata.texts.back().keyword, "Note63");
    ASSERT_EQ(image.warnings.size(), 1u) << ::testing::PrintToString(image.warnings);
    EXPECT_NE(image.warnings[0].find("text chunks beyond the first 64 dropped"), std::string::npos)
        << image.warnings[0];
}

TEST(MetadataLimits, ProfileThatPngRefusesIsDroppedWithAWarning)
{
    ScratchDir dir;
    ImageMetadata metadata;
    metadata.icc = MakeIcc(600);  // an RGB profile, which a gray PNG may not carry
    const Bytes gray = PatternImage(kW, kH, kW, IF_GRAY8);
    SaveOptions options;
    options.metadata = &metadata;
    std::vector<std::string> warnings;
    std::string error;
    const std::string path = dir.File("gray.png");
    // The refused profile must not cost the picture: the save succeeds and the file simply has no
    // iCCP chunk.
    ASSERT_TRUE(SaveImageFile(path, gray.data(), kW, kH, kW, IF_GRAY8, options, warnings, error)) << error;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("ICC profile dropped"), std::string::npos) << warnings[0];
    EXPECT_TRUE(BlobsInFile(ReadBytes(path), "png").icc.empty());
}

// Each damage the checks must see, and a valid blob they must accept.
TEST(MetadataChecks, RefuseDamagedBlobsAndAcceptGoodOnes)
{
    const Bytes exif = MakeExif();
    EXPECT_EQ(CheckExif(exif.data(), exif.size()), "");
    // Works on a fresh copy each time, so every call has exactly one changed byte and the expected
    // message belongs to that change alone.
    const auto damagedExif = [&exif](std::size_t at, unsigned char value) {
        Bytes copy = exif;
        copy[at] = value;
        return CheckExif(copy.data(), copy.size());
    };
    EXPECT_EQ(damagedExif(0, 'X'), "no TIFF byte-order mark");
    // The TIFF magic number is 42; 43 breaks it and leaves the byte-order mark valid.
    EXPECT_EQ(damagedExif(2, 43), "no TIFF header");
    EXPECT_EQ(damagedExif(4, 200), "a directory lies outside the block");
    // Byte 8 is the low byte of IFD0's entry count. 200 entries of 12 bytes would need 2400 bytes,
    // far more than the block has.
    EXPECT_EQ(damagedExif(8, 200), "a directory runs past the end of the block");
    // The sums below are an entry's position plus 8, where its value or offset field lies. IFD0
    // starts at 8 with a two-byte count, so its entries are at 10 and 22, and the second one's
    // value is at 30. The directory at 38 and the one at 76 are reached the same way, with 2 for
    // the count.
    EXPECT_EQ(damagedExif(22 + 8, 8), "its directories form a loop");           // EXIF IFD pointer back to IFD0
    EXPECT_EQ(damagedExif(38 + 2 + 8, 250), "a value lies outside the block");  // date offset
    EXPECT_EQ(damagedExif(76 + 2 + 8, 250), "the thumbnail lies outside the block");
    // A TIFF header takes 8 bytes, so 7 cannot hold even that.
    EXPECT_EQ(CheckExif(exif.data(), 7), "too short");
    // Cut short: IFD1 and the thumbnail are gone.
    EXPECT_NE(CheckExif(exif.data(), 80), "");

    const Bytes icc = MakeIcc(300);
    EXPECT_EQ(CheckIcc(icc.data(), icc.size()), "");
    // The profile declares 300 bytes and only 299 are passed.
    EXPECT_EQ(CheckIcc(icc.data(), 299), "its declared size differs from its length");
    Bytes badTag = icc;
    // The tag count is at 128 and the first entry at 132: signature, offset, then size in bytes
    // 140 to 143. Setting the last of these makes the size at least 255, too much for tag data
    // starting after that entry in a 300-byte profile.
    badTag[143] = 0xFF;  // tag size past the end
    EXPECT_EQ(CheckIcc(badTag.data(), badTag.size()), "a tag lies outside the profile");
    Bytes manyTags = icc;
    // The top byte of the big-endian tag count, which now claims more than 268 million entries.
    manyTags[128] = 0x10;
    EXPECT_EQ(CheckIcc(manyTags.data(), manyTags.size()), "its tag table runs past the end");

    EXPECT_EQ(CheckXmp(MakeXmp()), "");
    EXPECT_EQ(CheckXmp(""), "empty");
    // The length is given because of the NUL inside. A NUL within the packet is refused with the
    // same message as bad UTF-8.
    EXPECT_EQ(CheckXmp(std::string("<x\0>", 4)), "not UTF-8 text");
    // 0xC3 starts a two-byte character, but the byte after it is '<' and not a continuation byte.
    EXPECT_EQ(CheckXmp("<x>\xC3</x>"), "not UTF-8 text");
    EXPECT_EQ(CheckXmp("<x>\xED\xA0\x80</x>"), "not UTF-8 text");  // a surrogate
}

// The fuzzing entry point on its own: whatever the bytes, it returns, and
// what it keeps passes the checks.
TEST(MetadataChecks, SegmentBytesOfAnyShapeGiveCheckedMetadata)
{
    Bytes stream;
    // Writes the layout the entry point reads: the marker's second byte without its 0xFF, a
    // big-endian length that counts its own two bytes, then the payload. A payload of 700 bytes
    // gets length 702, stored as 0x02 0xBE.
    const auto add = [&stream](const RawSegment& s) {
        const std::size_t length = s.payload.size() + 2;
        stream.push_back(static_cast<unsigned char>(s.marker));
        stream.push_back(static_cast<unsigned char>(length >> 8));
        stream.push_back(static_cast<unsigned char>(length));
        stream.insert(stream.end(), s.payload.begin(), s.payload.end());
    };
    add(ExifSegment(MakeExif()));
    add(XmpSegment(MakeXmp()));
    // Three pieces of 700, 700 and 600 bytes, so that many cuts fall between or inside pieces of
    // one profile.
    for (const RawSegment& s : IccSegments(MakeIcc(2000), 700)) {
        add(s);
    }
    // Cuts in steps of 7 land in markers, lengths and payloads alike. Warnings are not checked in
    // this loop, because a cut stream may rightly give some.
    for (std::size_t cut = 0; cut <= stream.size(); cut += 7) {
        ImageMetadata metadata;
        std::vector<std::string> warnings;
        CollectMetadataFromSegmentBytes(stream.data(), cut, metadata, warnings);
        if (!metadata.exif.empty()) {
            EXPECT_EQ(CheckExif(metadata.exif.data(), metadata.exif.size()), "");
        }
        if (!metadata.icc.empty()) {
            // Only the complete profile will do; a cut that loses any part of a piece must leave
            // it empty.
            EXPECT_EQ(metadata.icc, MakeIcc(2000));
        }
    }
    // The steps of 7 need not reach the exact end, so the uncut stream gets its own run, which
    // must find everything and warn of nothing.
    ImageMetadata whole;
    std::vector<std::string> warnings;
    CollectMetadataFromSegmentBytes(stream.data(), stream.size(), whole, warnings);
    EXPECT_EQ(whole.exif, MakeExif());
    EXPECT_EQ(whole.xmp, MakeXmp());
    EXPECT_EQ(whole.icc, MakeIcc(2000));
    EXPECT_TRUE(warnings.empty());
}

}  // namespace

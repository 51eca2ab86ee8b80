// TIFF metadata both ways, see TiffMetadata.h.
#include "TiffMetadata.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "PhotoshopResources.h"
#include "TiffIo.h"
#include "TiffResolution.h"

namespace {

constexpr std::uint16_t kIccTag = 34675;
constexpr std::uint16_t kXmpTag = 700;
constexpr std::uint16_t kIptcTag = 33723;        // IPTC-IIM records
constexpr std::uint16_t kPhotoshopTag = 34377;   // an image resource block, IPTC in it

// A tag the file's reader takes apart from the EXIF entries.
bool IsMetadataTag(std::uint16_t tag)
{
    return tag == kIccTag || tag == kXmpTag || tag == kIptcTag || tag == kPhotoshopTag;
}

std::uint32_t Big32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A checked resource block split into the IPTC-IIM records of its resource
// 0x0404 and its other resources.
void SplitResources(const std::vector<unsigned char>& block, std::vector<unsigned char>& records,
                    std::vector<unsigned char>& others)
{
    std::size_t at = 0;
    while (at + 8 <= block.size()) {
        const std::size_t name = (std::size_t(block[at + 6]) + 2) & ~std::size_t(1);
        const std::size_t header = 6 + name + 4;
        if (at + header > block.size()) {
            break;
        }
        const std::size_t size = std::min<std::size_t>(Big32(&block[at + 6 + name]), block.size() - at - header);
        const std::size_t end = std::min(block.size(), at + header + size + (size & 1));
        const auto from = block.begin() + static_cast<std::ptrdiff_t>(at);
        if (block[at + 4] == 0x04 && block[at + 5] == 0x04 && records.empty()) {
            records.assign(from + static_cast<std::ptrdiff_t>(header),
                           from + static_cast<std::ptrdiff_t>(header + size));
        } else {
            others.insert(others.end(), from, block.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
}

// IPTC-IIM records without the zeros that pad them to whole LONG values in
// tag 33723: the bytes after the last whole record, when all are zero.
void TrimRecordPadding(std::vector<unsigned char>& records)
{
    std::size_t at = 0;
    while (at + 5 <= records.size() && records[at] == 0x1C && !(records[at + 3] & 0x80)) {
        const std::size_t length = std::size_t(records[at + 3]) << 8 | records[at + 4];
        if (at + 5 + length > records.size()) {
            return;
        }
        at += 5 + length;
    }
    if (std::all_of(records.begin() + static_cast<std::ptrdiff_t>(at), records.end(),
                    [](unsigned char b) { return b == 0; })) {
        records.resize(at);
    }
}

bool IsImageOrMetadataTag(std::uint16_t tag) { return IsTiffImageTag(tag) || IsMetadataTag(tag); }

TiffEntry BytesEntry(std::uint16_t tag, std::uint16_t type, const unsigned char* bytes, std::size_t size)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = static_cast<std::uint32_t>(size);
    entry.value.assign(bytes, bytes + size);
    return entry;
}

}  // namespace

bool IsTiffImageTag(std::uint16_t tag)
{
    switch (tag) {
    case 254:  // NewSubfileType
    case 255:  // SubfileType
    case 256:  // ImageWidth
    case 257:  // ImageLength
    case 258:  // BitsPerSample
    case 259:  // Compression
    case 262:  // PhotometricInterpretation
    case 263:  // Threshholding
    case 264:  // CellWidth
    case 265:  // CellLength
    case 266:  // FillOrder
    case 273:  // StripOffsets
    case 277:  // SamplesPerPixel
    case 278:  // RowsPerStrip
    case 279:  // StripByteCounts
    case 280:  // MinSampleValue
    case 281:  // MaxSampleValue
    case 284:  // PlanarConfiguration
    case 288:  // FreeOffsets
    case 289:  // FreeByteCounts
    case 290:  // GrayResponseUnit
    case 291:  // GrayResponseCurve
    case 292:  // T4Options
    case 293:  // T6Options
    case 301:  // TransferFunction
    case 317:  // Predictor
    case 320:  // ColorMap
    case 322:  // TileWidth
    case 323:  // TileLength
    case 324:  // TileOffsets
    case 325:  // TileByteCounts
    case 330:  // SubIFDs
    case 332:  // InkSet
    case 338:  // ExtraSamples
    case 339:  // SampleFormat
    case 340:  // SMinSampleValue
    case 341:  // SMaxSampleValue
    case 347:  // JPEGTables
    case 530:  // YCbCrSubSampling
    case 532:  // ReferenceBlackWhite
    case 32995:  // Matteing
    case 32996:  // DataType
    case 32997:  // ImageDepth
    case 32998:  // TileDepth
        return true;
    default:
        // The old-style JPEG tags, which also lead to a thumbnail's data.
        return tag >= 512 && tag <= 521;
    }
}

void CollectTiffMetadata(const TiffSource& file, std::uint64_t ifd0, ImageMetadata& metadata,
                         std::vector<std::string>& warnings)
{
    std::vector<TiffEntry> entries;
    std::uint32_t next = 0;
    std::uint64_t budget = 3 * kMaxMetadataBlobBytes;
    std::string reason;
    if (!ReadTiffDirectory(file, ifd0, TiffRead::Values, IsTiffImageTag, entries, next, budget, reason)) {
        warnings.push_back("damaged TIFF metadata dropped (" + reason + ")");
        return;
    }
    metadata.density = TiffDensityOf(file, entries);
    std::vector<unsigned char> records;
    std::vector<TiffEntry> exif;
    for (TiffEntry& entry : entries) {
        if (entry.value.size() > kMaxMetadataBlobBytes) {
            warnings.push_back("TIFF tag " + std::to_string(entry.tag) + " of more than " +
                               std::to_string(kMaxMetadataBlobBytes) + " bytes dropped");
        } else if (entry.tag == kIccTag) {
            metadata.icc = std::move(entry.value);
        } else if (entry.tag == kXmpTag) {
            metadata.xmp.assign(entry.value.begin(), entry.value.end());
        } else if (entry.tag == kPhotoshopTag) {
            metadata.iptc = std::move(entry.value);
        } else if (entry.tag == kIptcTag) {
            records = std::move(entry.value);
        } else {
            exif.push_back(std::move(entry));
        }
    }
    // The records join the other resources, unless the block holds its own.
    TrimRecordPadding(records);
    std::vector<unsigned char> inBlock;
    std::vector<unsigned char> others;
    SplitResources(metadata.iptc, inBlock, others);
    if (!records.empty() && inBlock.empty()) {
        const std::vector<unsigned char> resource = ResourcesHoldingIptc(records.data(), records.size());
        metadata.iptc.insert(metadata.iptc.end(), resource.begin(), resource.end());
    }
    // Every TIFF file states a resolution, which the density carries: alone
    // it makes no EXIF block.
    const bool resolutionOnly = std::all_of(exif.begin(), exif.end(), [](const TiffEntry& e) {
        return e.tag == 282 || e.tag == 283 || e.tag == 296;
    });
    if (resolutionOnly) {
        return;
    }
    std::vector<unsigned char> block = TiffHeader(file.bigEndian);
    if (!WriteTiffDirectory(std::move(exif), file.bigEndian, 8, 0, block) || block.size() > kMaxMetadataBlobBytes) {
        warnings.push_back("TIFF EXIF tags of more than " + std::to_string(kMaxMetadataBlobBytes) + " bytes dropped");
        return;
    }
    metadata.exif = std::move(block);
}

bool ExifIsBigEndian(const std::vector<unsigned char>& exif) { return exif.size() >= 2 && exif[0] == 'M'; }

bool ExifHasResolution(const std::vector<unsigned char>& exif)
{
    if (exif.size() < 8) {
        return false;
    }
    TiffSource block;
    block.bytes = exif.data();
    block.size = exif.size();
    block.bigEndian = ExifIsBigEndian(exif);
    std::vector<TiffEntry> entries;
    std::uint32_t next = 0;
    std::uint64_t budget = 0;
    std::string reason;
    if (!ReadTiffDirectory(block, block.U32(&exif[4]), TiffRead::InPlace, nullptr, entries, next, budget, reason)) {
        return false;
    }
    return std::any_of(entries.begin(), entries.end(), [](const TiffEntry& e) { return e.tag == 282; });
}

bool AddTiffMetadata(int fd, std::uint64_t size, const ImageMetadata& metadata, std::vector<std::string>& warnings,
                     std::string& reason)
{
    unsigned char header[8];
    if (!ReadAt(fd, 0, header, sizeof header)) {
        reason = "read error on the written TIFF file";
        return false;
    }
    TiffSource file;
    file.fd = fd;
    file.size = size;
    file.bigEndian = header[0] == 'M';
    std::vector<TiffEntry> entries;
    std::uint32_t next = 0;
    std::uint64_t budget = 0;
    if (!ReadTiffDirectory(file, file.U32(header + 4), TiffRead::InPlace, nullptr, entries, next, budget, reason)) {
        reason = "the written TIFF file's directory: " + reason;
        return false;
    }
    const auto present = [&entries](std::uint16_t tag) {
        return std::any_of(entries.begin(), entries.end(), [tag](const TiffEntry& e) { return e.tag == tag; });
    };
    // TIFF readers expect a resolution: the source's density, else an EXIF
    // block's (which comes with its other tags), else a default.
    if (metadata.density.Present() || !ExifHasResolution(metadata.exif)) {
        AddTiffResolution(metadata.density, file.bigEndian, entries);
    }
    if (!metadata.exif.empty()) {
        // The block was checked when it was read; its byte order is the file's.
        TiffSource block;
        block.bytes = metadata.exif.data();
        block.size = metadata.exif.size();
        block.bigEndian = ExifIsBigEndian(metadata.exif);
        std::vector<TiffEntry> exif;
        std::uint32_t thumbnail = 0;
        std::uint64_t exifBudget = kMaxMetadataBlobBytes;
        std::string problem;
        if (block.bigEndian != file.bigEndian ||
            !ReadTiffDirectory(block, block.U32(&metadata.exif[4]), TiffRead::Values, IsImageOrMetadataTag, exif,
                               thumbnail, exifBudget, problem)) {
            warnings.push_back("EXIF data dropped: it cannot be read as a TIFF directory (" + problem + ")");
        } else {
            for (TiffEntry& entry : exif) {
                if (!present(entry.tag)) {
                    entries.push_back(std::move(entry));
                }
            }
            if (thumbnail != 0) {
                warnings.push_back("the EXIF thumbnail is left out: a TIFF file holds no EXIF thumbnail");
            }
        }
    }
    if (!metadata.icc.empty()) {
        entries.push_back(BytesEntry(kIccTag, 7, metadata.icc.data(), metadata.icc.size()));
    }
    if (!metadata.xmp.empty()) {
        entries.push_back(BytesEntry(kXmpTag, 1, reinterpret_cast<const unsigned char*>(metadata.xmp.data()),
                                     metadata.xmp.size()));
    }
    if (!metadata.iptc.empty()) {
        // The IPTC records where TIFF readers look for them, as whole LONG
        // values; the block's other resources in the Photoshop tag.
        std::vector<unsigned char> records;
        std::vector<unsigned char> others;
        SplitResources(metadata.iptc, records, others);
        if (!records.empty()) {
            records.resize((records.size() + 3) / 4 * 4, 0);
            TiffEntry entry = BytesEntry(kIptcTag, 4, records.data(), records.size());
            entry.count = static_cast<std::uint32_t>(records.size() / 4);
            entries.push_back(std::move(entry));
        }
        if (!others.empty()) {
            entries.push_back(BytesEntry(kPhotoshopTag, 1, others.data(), others.size()));
        }
    }
    if (!metadata.texts.empty()) {
        warnings.push_back("a TIFF file cannot hold text entries; dropped: " + std::to_string(metadata.texts.size()) +
                           " text entries");
    }
    const std::uint64_t at = size + (size & 1);
    std::vector<unsigned char> directory(static_cast<std::size_t>(at - size), 0);
    if (!WriteTiffDirectory(std::move(entries), file.bigEndian, at, next, directory)) {
        reason = "the TIFF file would pass 4 GB";
        return false;
    }
    // `directory` starts with the padding byte that makes its offset even.
    unsigned char offset[4];
    for (int i = 0; i < 4; ++i) {
        offset[i] = static_cast<unsigned char>(at >> (file.bigEndian ? 24 - 8 * i : 8 * i));
    }
    if (!WriteAt(fd, size, directory.data(), directory.size()) || !WriteAt(fd, 4, offset, 4)) {
        reason = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    return true;
}

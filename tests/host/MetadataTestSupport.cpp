/*
 * Builds metadata blobs byte by byte, wraps them as JPEG segments or PNG chunks, and splices these
 * into image files held in memory. The scanners go the other way, walking a written file by its
 * length fields and handing back the same raw structs the splicers take. Everything works on byte
 * vectors passed in and returned, with no shared state; WritePlainFile is the one function that
 * touches the disk. TIFF and JPEG ICC tests depend on exact offsets and numbering, so the sizes
 * here must stay in step with the bytes written.
 */
#include "MetadataTestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "CodecTestSupport.h"
#include "ImageFiles.h"

namespace {

void Le16(Bytes& b, unsigned v)
{
    // The casts keep the low 16 bits of v and drop anything above them.
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Le32(Bytes& b, std::uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Be32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<unsigned char>(v >> shift));
    }
}
std::uint32_t ReadBe32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void Entry(Bytes& b, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value)
{
    // An entry takes 2 + 2 + 4 + 4 = 12 bytes, which is what the offsets in MakeExif are computed
    // from.
    Le16(b, tag);
    Le16(b, type);
    Le32(b, count);
    Le32(b, value);
}

}  // namespace

Bytes MakeExif(unsigned orientation)
{
    // Layout: header 8 | IFD0 (2 entries) 30 at 8 | EXIF IFD (1 entry) 18 at
    // 38 | date 20 at 56 | IFD1 (2 entries) 30 at 76 | thumbnail 16 at 106.
    Bytes b = {'I', 'I', 42, 0};
    Le32(b, 8);
    Le16(b, 2);
    // Type 3 is a 16-bit value, which TIFF stores at the start of the four-byte field.
    // Little-endian order puts it there even when written as 32 bits: 6 becomes 06 00 00 00.
    Entry(b, 0x0112, 3, 1, orientation);
    Entry(b, 0x8769, 4, 1, 38);
    // Offset of the next IFD. The first one ends at 8 + 2 + 2 * 12 + 4 = 38, where the EXIF IFD
    // starts.
    Le32(b, 76);
    Le16(b, 1);
    Entry(b, 0x9003, 2, 20, 56);
    Le32(b, 0);
    // Nineteen characters and the terminating NUL fill the array, matching the count of 20 in the
    // entry above.
    const char date[20] = "2024:01:02 03:04:05";
    b.insert(b.end(), date, date + 20);
    Le16(b, 2);
    Entry(b, 0x0201, 4, 1, 106);
    Entry(b, 0x0202, 4, 1, 16);
    Le32(b, 0);
    const unsigned char thumbnail[16] = {0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF, 0xD9};
    b.insert(b.end(), thumbnail, thumbnail + 16);
    return b;
}

Bytes MakeIcc(std::size_t size)
{
    Bytes b;
    Be32(b, static_cast<std::uint32_t>(size));
    // Zero-fills the rest of the header after the four size bytes, so the copies below write into
    // existing elements.
    b.resize(128, 0);
    std::memcpy(&b[12], "mntrRGB XYZ ", 12);
    std::memcpy(&b[36], "acsp", 4);
    // The D50 illuminant, which PNG readers check.
    const unsigned char d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    std::memcpy(&b[68], d50, 12);
    // The tag table is a count and one 12-byte entry, so the tag's data starts at 128 + 4 + 12 =
    // 144. A smaller `size` would make the subtraction below wrap around.
    Be32(b, 1);
    b.insert(b.end(), {'d', 'e', 's', 'c'});
    Be32(b, 144);
    Be32(b, static_cast<std::uint32_t>(size - 144));
    while (b.size() < size) {
        // i * 31 alone repeats every 256 bytes; the i / 251 term breaks that, so misplaced pieces
        // show. Bytes 144 and 400 become 112 and 113 instead of being equal.
        b.push_back(static_cast<unsigned char>(b.size() * 31 + b.size() / 251));
    }
    return b;
}

std::string MakeXmp()
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:creator=\"Zo\xC3\xA9\"/>"
           "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

Bytes SpliceJpegSegments(const Bytes& file, const std::vector<RawSegment>& segments)
{
    Bytes out(file.begin(), file.begin() + 2);
    for (const RawSegment& s : segments) {
        // The length field counts its own two bytes but not the marker, so a 6-byte payload is
        // written as 8. It has 16 bits, which limits a payload to 65533 bytes.
        const std::size_t length = s.payload.size() + 2;
        out.insert(out.end(), {0xFF, static_cast<unsigned char>(s.marker), static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length)});
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

std::vector<RawSegment> JpegSegmentsOf(const Bytes& file)
{
    std::vector<RawSegment> segments;
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const int marker = file[at + 1];
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        // Compressed data without length fields follows the scan header, so the walk ends there. A
        // segment running past the end of the file also ends it, keeping those found so far.
        if (marker == 0xDA || at + 2 + length > file.size()) {
            break;
        }
        segments.push_back({marker, Bytes(file.begin() + at + 4, file.begin() + at + 2 + length)});
        // The length leaves out the two marker bytes. A segment at 2 with length 8 has its payload
        // at 6 to 11, and the next one starts at 12.
        at += 2 + length;
    }
    return segments;
}

RawSegment ExifSegment(const Bytes& exif)
{
    RawSegment s{0xE1, {'E', 'x', 'i', 'f', 0, 0}};
    s.payload.insert(s.payload.end(), exif.begin(), exif.end());
    return s;
}

RawSegment XmpSegment(const std::string& xmp)
{
    const char id[] = "http://ns.adobe.com/xap/1.0/";
    // sizeof includes the terminating NUL, which is part of the identifier: 29 bytes in all.
    RawSegment s{0xE1, Bytes(id, id + sizeof id)};
    s.payload.insert(s.payload.end(), xmp.begin(), xmp.end());
    return s;
}

std::vector<RawSegment> IccSegments(const Bytes& icc, std::size_t piece)
{
    // Rounds up, so 301 bytes in pieces of 100 give 4 segments and an empty profile gives none.
    // `piece` must not be zero, and the count must fit the single byte stored below.
    const std::size_t count = (icc.size() + piece - 1) / piece;
    std::vector<RawSegment> segments;
    for (std::size_t i = 0; i < count; ++i) {
        const char id[] = "ICC_PROFILE";
        RawSegment s{0xE2, Bytes(id, id + sizeof id)};
        // Numbering starts at 1. With the 12-byte identifier these two bytes make 14, so the
        // default piece of 65519 fills a payload to exactly 65533.
        s.payload.push_back(static_cast<unsigned char>(i + 1));
        s.payload.push_back(static_cast<unsigned char>(count));
        const std::size_t end = std::min(icc.size(), (i + 1) * piece);
        s.payload.insert(s.payload.end(), icc.begin() + i * piece, icc.begin() + end);
        segments.push_back(std::move(s));
    }
    return segments;
}

Bytes SplicePngChunks(const Bytes& file, const std::vector<RawChunk>& chunks)
{
    // The signature takes 8 bytes, a chunk's length, type and CRC take 12, and the IHDR data takes
    // 13.
    const std::size_t afterHeader = 8 + 12 + 13;
    Bytes out(file.begin(), file.begin() + afterHeader);
    for (const RawChunk& c : chunks) {
        Be32(out, static_cast<std::uint32_t>(c.data.size()));
        // The CRC covers the type and the data but not the length, so these two are joined before
        // it is computed.
        Bytes typeAndData(c.type.begin(), c.type.end());
        typeAndData.insert(typeAndData.end(), c.data.begin(), c.data.end());
        out.insert(out.end(), typeAndData.begin(), typeAndData.end());
        Be32(out, PngCrc(typeAndData.data(), typeAndData.size()));
    }
    out.insert(out.end(), file.begin() + afterHeader, file.end());
    return out;
}

std::vector<RawChunk> PngChunksOf(const Bytes& file)
{
    std::vector<RawChunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = ReadBe32(&file[at]);
        if (at + 12 + length > file.size()) {
            break;
        }
        chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                          Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)});
        // Steps over the CRC without comparing it. The 12 bytes are the length, type and CRC
        // around the data.
        at += 12 + length;
    }
    return chunks;
}

RawChunk IccpChunk(const Bytes& icc)
{
    RawChunk c{"iCCP", {'i', 'c', 'c', 0, 0}};
    // Holds the buffer's capacity going in and the packed size coming out, which is why the insert
    // below uses it rather than packed.size().
    uLongf size = compressBound(icc.size());
    Bytes packed(size);
    if (compress(packed.data(), &size, icc.data(), icc.size()) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    c.data.insert(c.data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return c;
}

RawChunk ItxtChunk(const std::string& keyword, const std::string& text)
{
    RawChunk c{"iTXt", Bytes(keyword.begin(), keyword.end())};
    c.data.insert(c.data.end(), {0, 0, 0, 0, 0});  // NUL, uncompressed, method, empty language, empty translation
    c.data.insert(c.data.end(), text.begin(), text.end());
    return c;
}

Bytes InflateIccp(const Bytes& data)
{
    const std::size_t name = std::find(data.begin(), data.end(), 0) - data.begin();
    // The chunk doesn't record the inflated size, so the buffer is allotted up front; a profile
    // above 64 MiB fails to inflate and throws.
    Bytes out(std::size_t(64) << 20);
    uLongf size = out.size();
    // The name's NUL and the compression method byte precede the zlib stream. For a chunk from
    // IccpChunk the NUL is at 3 and the stream at 5.
    if (uncompress(out.data(), &size, data.data() + name + 2, data.size() - name - 2) != Z_OK) {
        throw std::runtime_error("cannot inflate iCCP");
    }
    out.resize(size);
    return out;
}

void WritePlainFile(const std::string& path, unsigned width, unsigned height)
{
    const Bytes pixels = PatternImage(width, height, width * 3, IF_RGB24, true);
    std::string error;
    if (!SaveImageFile(path, pixels.data(), width, height, width * 3, IF_RGB24, 0, error)) {
        throw std::runtime_error(error);
    }
}

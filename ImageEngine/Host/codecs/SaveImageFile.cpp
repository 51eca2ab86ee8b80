// SaveImageFile: checks the image and the path, picks the writer by the
// extension and commits the file only when the writer succeeded.
#include <cctype>
#include <cstdint>
#include <new>

#include "AtomicFileWriter.h"
#include "Codecs.h"
#include "MetadataTexts.h"
#include "TiffWebpHeifCodecs.h"

namespace {

// Checks a save request in full, encodes it into the stream of an AtomicFileWriter, and commits
// the file only if the encoder succeeded. The extension alone decides the type, and that type then
// steers the checks, the notes on dropped data and the choice of encoder. The public overloads
// fill a SaveOptions and end in Save, with running out of memory turned into an ordinary error.
// SaveTypeOf uses these enumerators as indexes into its name table, so the order here and there
// must agree, with Unknown last.
enum class TargetType { Png, Jpeg, Pgm, Ppm, Pnm, Tiff, Webp, Unknown };

// Goes by the last dot of the file name, ignoring case: "photo.JPG" is Jpeg, "a.png.tif" is Tiff,
// and "photo." has an empty extension and so is Unknown.
TargetType TargetTypeOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "shots.png/one" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return TargetType::Unknown;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        // The inner cast is needed because tolower is undefined for negative values, which a plain
        // char above 127 may have.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension == "png") {
        return TargetType::Png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return TargetType::Jpeg;
    }
    if (extension == "pgm") {
        return TargetType::Pgm;
    }
    if (extension == "ppm") {
        return TargetType::Ppm;
    }
    if (extension == "pnm") {
        return TargetType::Pnm;
    }
    if (extension == "tif" || extension == "tiff") {
        return TargetType::Tiff;
    }
    if (extension == "webp") {
        return TargetType::Webp;
    }
    return TargetType::Unknown;
}

const char kUnknownType[] = "unknown file type (the name must end in .png, .jpg, .jpeg, .tif, .tiff, .webp, .pgm, .ppm or .pnm)";

// Everything that can be known wrong before a file is created.
std::string CheckText(TargetType type, const std::vector<ImageText>& text)
{
    // An empty list passes for every type; entries for another type are refused here, not dropped
    // with a warning.
    if (!text.empty() && type != TargetType::Png) {
        return "text entries can only be saved in a PNG file";
    }
    if (text.size() > kMaxTextEntries) {
        return std::to_string(text.size()) + " text entries given; a file keeps at most " +
               std::to_string(kMaxTextEntries);
    }
    for (const ImageText& entry : text) {
        const std::string problem = CheckPngKeyword(entry.key);
        if (!problem.empty()) {
            return "'" + entry.key + "' is no PNG text keyword (1 to 79 printable Latin-1 characters, single spaces " +
                   "between words): " + problem;
        }
        // A std::string can carry a NUL, but PNG text must not contain one.
        if (entry.value.find('\0') != std::string::npos) {
            return "the text of '" + entry.key + "' holds a NUL byte";
        }
    }
    return std::string();
}

// Returns the first problem found, or an empty string if there is none. The order counts: the
// format has to be known before its pixel size can be used to check the stride.
std::string CheckRequest(TargetType type, const unsigned char* pixels, unsigned width, unsigned height, unsigned stride,
                         ImageFormat format, const SaveOptions& options)
{
    const int quality = options.quality;
    if (type == TargetType::Unknown) {
        return kUnknownType;
    }
    const unsigned bytesPerPixel = BytesPerPixel(format);
    if (bytesPerPixel == 0) {
        return "unknown pixel format " + std::to_string(static_cast<int>(format));
    }
    std::string sizeProblem = CheckImageSize(width, height);
    if (!sizeProblem.empty()) {
        return sizeProblem;
    }
    if (!pixels) {
        return "no pixels given";
    }
    // The product is taken in 64 bits. In 32 bits, a width of 1073741824 at 4 bytes per pixel
    // would wrap to 0 and any stride would pass.
    if (static_cast<std::uint64_t>(stride) < static_cast<std::uint64_t>(width) * bytesPerPixel) {
        return "stride " + std::to_string(stride) + " is smaller than a row of " + std::to_string(width) + " pixels";
    }
    const bool gray = format == IF_GRAY8;
    if (type == TargetType::Pgm && !gray) {
        return "a colour image cannot be saved as PGM (use .ppm, .pnm, .png or .jpg)";
    }
    if (type == TargetType::Ppm && gray) {
        return "a gray image cannot be saved as PPM (use .pgm, .pnm, .png or .jpg)";
    }
    // Only the upper bound is tested, because the encoding step takes every value not above 0 as a
    // request for the default. The other types do not use the quality, so it is not checked for
    // them.
    if ((type == TargetType::Jpeg || type == TargetType::Webp || type == TargetType::Tiff) && (quality > 100)) {
        const char* kind = type == TargetType::Jpeg ? "JPEG" : type == TargetType::Webp ? "WebP" : "TIFF";
        return std::string(kind) + " quality " + std::to_string(quality) + " is out of range (1 to 100, 0 for the default)";
    }
    // The alpha plane has one byte per pixel, so its stride is compared with the width itself.
    // This is checked even for a type that will drop the alpha.
    if (options.alpha && options.alphaStride < width) {
        return "alpha stride " + std::to_string(options.alphaStride) + " is smaller than a row of " +
               std::to_string(width) + " pixels";
    }
    return std::string();
}

// What the target type cannot hold, one line each.
void NoteWhatIsLeftOut(TargetType type, const SaveOptions& options, std::vector<std::string>& warnings)
{
    const bool pnm = type == TargetType::Pgm || type == TargetType::Ppm || type == TargetType::Pnm;
    if (pnm && options.metadata && !options.metadata->Empty()) {
        warnings.push_back("a PNM file cannot hold metadata; dropped: " + options.metadata->Describe());
    }
    // With PNG, TIFF and WebP excluded and Unknown refused earlier, what is not PNM here can only
    // be JPEG.
    if (options.alpha && type != TargetType::Png && type != TargetType::Tiff && type != TargetType::Webp) {
        warnings.push_back(std::string("a ") + (pnm ? "PNM" : "JPEG") + " file has no transparency; alpha dropped");
    }
}

// The source's own way of encoding where the target is of its kind: a
// lossless WebP stays lossless, a TIFF keeps its compression.
bool WriteTiffOrWebp(bool tiff, std::FILE* file, const SourceImage& source, const SaveOptions& options,
                     std::vector<std::string>& notes, std::string& reason)
{
    const SourceEncoding* encoding = options.encoding;
    if (tiff) {
        TiffSettings settings;
        settings.compression = encoding ? encoding->tiffCompression : 0;
        settings.quality = options.quality > 0 ? options.quality : kDefaultJpegQuality;
        return WriteTiff(file, source, settings, options.metadata, notes, reason);
    }
    WebpSettings settings;
    // An explicit quality wins over the source's encoding: quality 80 turns lossless off even for
    // a lossless WebP source. Lossless is set only when no quality is given and the source was
    // itself a lossless WebP.
    settings.lossless = options.quality <= 0 && encoding && encoding->webp && encoding->lossless;
    // Without a quality the default of WebpSettings stays in place.
    if (options.quality > 0) {
        settings.quality = options.quality;
    }
    return WriteWebp(file, source, settings, options.metadata, notes, reason);
}

// Runs the whole save: checks, open, encode, commit. Each failure sets `error` with the path in
// front and returns before any warning is handed out.
bool Save(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height, unsigned stride,
          ImageFormat format, const SaveOptions& options, std::vector<std::string>& warnings, std::string& error)
{
    const std::string prefix = "cannot save '" + path + "': ";
    const TargetType type = TargetTypeOf(path);
    std::string reason = CheckRequest(type, pixels, width, height, stride, format, options);
    // The text is looked at only once the request itself has passed, so `error` names a single
    // problem.
    if (reason.empty() && options.text) {
        reason = CheckText(type, *options.text);
    }
    if (!reason.empty()) {
        error = prefix + reason;
        return false;
    }
    AtomicFileWriter writer;
    // The file is opened after all the checks, so a refused request creates nothing on disk.
    if (!writer.Open(path, reason)) {
        error = prefix + reason;
        return false;
    }
    std::vector<std::string> notes;
    // Called before the encoder runs, so the notes on dropped data come ahead of those the encoder
    // adds.
    NoteWhatIsLeftOut(type, options, notes);
    // The alpha plane is not attached here; only the PNG, TIFF and WebP cases below add it, and
    // the other encoders are called without it.
    SourceImage source{pixels, width, height, stride, format};
    bool written = false;
    switch (type) {
    case TargetType::Png:
        source.alpha = options.alpha;
        source.alphaStride = options.alphaStride;
        written = WritePng(writer.Stream(), source, options.metadata, options.text, notes, reason);
        break;
    case TargetType::Jpeg: {
        // Held in a local so that the segments live until WriteJpeg returns; without metadata the
        // list is empty.
        const std::vector<OwnedJpegSegment> segments =
            options.metadata ? JpegSegmentsFor(*options.metadata, notes) : std::vector<OwnedJpegSegment>();
        written = WriteJpeg(writer.Stream(), source, options.quality > 0 ? options.quality : kDefaultJpegQuality,
                            options.subsampling, options.optimizeJpegCoding,
                            options.jpegScans == JpegScans::Progressive, segments, reason);
        break;
    }
    case TargetType::Pgm:
    case TargetType::Ppm:
    case TargetType::Pnm:
        // For .pnm the pixel format picks the kind: gray becomes P5, colour P6. For .pgm and .ppm
        // CheckRequest has already made sure that the two agree.
        written = WritePnm(writer.Stream(), source, format == IF_GRAY8, reason);
        break;
    case TargetType::Tiff:
    case TargetType::Webp:
        source.alpha = options.alpha;
        source.alphaStride = options.alphaStride;
        written = WriteTiffOrWebp(type == TargetType::Tiff, writer.Stream(), source, options, notes, reason);
        break;
    // CheckRequest has refused this type already; if it did get here, `written` would still be
    // false and nothing would be committed.
    case TargetType::Unknown:
        break;
    }
    // Commit is tried only after a successful encode. Whichever of the two fails, its text in
    // `reason` ends up in `error`.
    if (!written || !writer.Commit(reason)) {
        error = prefix + reason;
        return false;
    }
    // Warnings are appended to what the caller already has, and only for a file that was
    // committed.
    for (std::string& note : notes) {
        warnings.push_back("'" + path + "': " + note);
    }
    return true;
}

}  // namespace

std::string SaveTypeOf(const std::string& path, std::string& error)
{
    // Indexed by TargetType, so a new type needs its name at the same place in this list. Unknown
    // has no name and must return before the lookup.
    static const char* const kNames[] = {"PNG", "JPEG", "PGM", "PPM", "PNM", "TIFF", "WEBP"};
    const TargetType type = TargetTypeOf(path);
    if (type == TargetType::Unknown) {
        error = "cannot save '" + path + "': " + kUnknownType;
        return std::string();
    }
    return kNames[static_cast<int>(type)];
}

bool SaveImageFile(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height,
                   unsigned stride, ImageFormat format, const SaveOptions& options, std::vector<std::string>& warnings,
                   std::string& error)
{
    // Strings and vectors may fail to grow; no codec frame is active then, and
    // the writer's destructor has already removed its temporary file.
    try {
        return Save(path, pixels, width, height, stride, format, options, warnings, error);
    } catch (const std::bad_alloc&) {
        error = "cannot save '" + path + "': out of memory";
        return false;
    }
}

bool SaveImageFile(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height,
                   unsigned stride, ImageFormat format, int quality, const std::vector<ImageText>& text,
                   std::string& error)
{
    SaveOptions options;
    options.quality = quality;
    // Only a pointer is kept; the caller's list outlives this call, so no copy is needed.
    options.text = &text;
    // This overload has no way to return warnings, so they are collected here and dropped.
    std::vector<std::string> warnings;
    return SaveImageFile(path, pixels, width, height, stride, format, options, warnings, error);
}

bool SaveImageFile(const std::string& path, const unsigned char* pixels, unsigned width, unsigned height,
                   unsigned stride, ImageFormat format, int quality, std::string& error)
{
    SaveOptions options;
    options.quality = quality;
    // As in the overload above, the warnings end with this call.
    std::vector<std::string> warnings;
    return SaveImageFile(path, pixels, width, height, stride, format, options, warnings, error);
}

// LoadImageFile: opens the file, recognises its type by its first bytes and
// hands it to the matching reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "Codecs.h"
#include "TiffWebpHeifCodecs.h"

namespace {

enum class FileType { Png, Jpeg, Pnm, Tiff, Webp, Heif, Unknown };

FileType Recognise(const unsigned char* head, std::size_t size)
{
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(head, kPng, 8) == 0) {
        return FileType::Png;
    }
    if (size >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
        return FileType::Jpeg;
    }
    // Classic TIFF and BigTIFF, either byte order.
    if (size >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                      (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)))) {
        return FileType::Tiff;
    }
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        return FileType::Webp;
    }
    if (size >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0) {
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
            if (std::memcmp(head + 8, brand, 4) == 0) {
                return FileType::Heif;
            }
        }
    }
    // Every netpbm type, so that the other ones get a message of their own.
    if (size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && std::strchr(" \t\n\r\v\f#", head[2]) &&
        head[2] != '\0') {
        return FileType::Pnm;
    }
    return FileType::Unknown;
}

// The readers that fill the caller's storage and report the rest.
bool Decode(FileType type, std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason)
{
    switch (type) {
    case FileType::Png:
        return ReadPng(file, storage, extras, reason);
    case FileType::Jpeg:
        return ReadJpeg(file, storage, extras, reason);
    case FileType::Tiff:
        return ReadTiff(file, storage, extras, reason);
    case FileType::Webp:
        return ReadWebp(file, storage, extras, reason);
    case FileType::Heif:
        return ReadHeif(file, storage, extras, reason);
    default:
        return false;
    }
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser() { std::fclose(file); }
};

// Opens `path` for reading only when it is a regular file. The type is
// checked on the open descriptor, and opening does not wait: a plain open of
// a FIFO blocks until some process writes to it.
std::FILE* OpenRegularFile(const std::string& path, struct stat& info, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        // The readers seek back to the start, which pipes and devices cannot do.
        reason = S_ISDIR(info.st_mode) ? "it is a folder" : "not a regular file";
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = ::fdopen(fd, "rb");
    }
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

// Storage of the DecodedImage form: the pixels go to its vector.
class DecodedImageStorage final : public ImageStorage {
public:
    unsigned char* Allocate(unsigned width, unsigned height, unsigned stride, ImageFormat format) override
    {
        std::string reason;
        if (!ResizeBuffer(m_image.pixels, static_cast<std::size_t>(stride) * height, reason)) {
            return nullptr;
        }
        m_image.width = width;
        m_image.height = height;
        m_image.stride = stride;
        m_image.format = format;
        return m_image.pixels.data();
    }
    DecodedImage m_image;
};

bool Load(const std::string& path, ImageStorage& storage, DecodedImageStorage* whole, ImageFileExtras* extras,
          std::string& error)
{
    const std::string prefix = "cannot read '" + path + "': ";
    struct stat info {};
    std::string reason;
    std::FILE* file = OpenRegularFile(path, info, reason);
    if (!file) {
        error = prefix + reason;
        return false;
    }
    FileCloser closer{file};
    if (info.st_size == 0) {
        error = prefix + "the file is empty";
        return false;
    }

    unsigned char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
        error = prefix + "read error";
        return false;
    }
    bool loaded = false;
    const FileType type = Recognise(head, got);
    // What the file carries besides its pixels goes where the caller wants
    // it: the DecodedImage form keeps it with the pixels.
    ImageFileExtras unwanted;
    ImageFileExtras& carried = whole ? whole->m_image : extras ? *extras : unwanted;
    if (type == FileType::Pnm) {
        loaded = ReadPnm(file, storage, reason);
    } else if (type != FileType::Unknown) {
        ImageFileExtras found;
        loaded = Decode(type, file, storage, found, reason);
        for (std::string& warning : found.warnings) {
            warning = "'" + path + "': " + warning;
        }
        if (loaded) {
            carried = std::move(found);
        }
    } else {
        reason = "not a PNG, JPEG, TIFF, WebP, HEIC, AVIF, PGM or PPM file";
    }
    if (!loaded) {
        error = prefix + reason;
    }
    return loaded;
}

}  // namespace

// The readers catch failed allocations of pixel storage themselves; the
// handlers below are for the small strings and buffers around them.
bool LoadImageFile(const std::string& path, DecodedImage& image, std::string& error)
{
    try {
        DecodedImageStorage storage;
        if (!Load(path, storage, &storage, nullptr, error)) {
            return false;
        }
        image = std::move(storage.m_image);
        return true;
    } catch (const std::bad_alloc&) {
        error = "cannot read '" + path + "': out of memory";
        return false;
    }
}

bool LoadImageFile(const std::string& path, ImageStorage& storage, std::string& error, ImageFileExtras* extras)
{
    try {
        return Load(path, storage, nullptr, extras, error);
    } catch (const std::bad_alloc&) {
        error = "cannot read '" + path + "': out of memory";
        return false;
    }
}

/*
 * Finds the zlib stream behind the profile name and inflates it in 16 KB steps, checking the
 * running total before each append. `profile` is replaced only after the whole stream has been
 * read.
 */
#include "PngIccChunk.h"

#include <zlib.h>

#include <cstring>

#include "ImageMetadata.h"

std::string InflateIccpChunk(const unsigned char* data, std::size_t size, std::vector<unsigned char>& profile)
{
    const void* nul = std::memchr(data, 0, size < 81 ? size : 81);
    if (!nul) {
        return "no profile name";
    }
    // Skips the NUL and the method byte: with the NUL at 3, the method is at 4 and the stream
    // starts at 5.
    const std::size_t start = static_cast<const unsigned char*>(nul) - data + 2;
    if (start > size || data[start - 1] != 0) {
        return "unknown compression method";
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return "cannot inflate";
    }
    stream.next_in = const_cast<Bytef*>(data + start);
    stream.avail_in = static_cast<uInt>(size - start);
    std::vector<unsigned char> out;
    unsigned char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - stream.avail_out;
        if (out.size() + produced > kMaxMetadataBlobBytes) {
            inflateEnd(&stream);
            return "too large";
        }
        out.insert(out.end(), buffer, buffer + produced);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break;  // the stream ends early
        }
    }
    inflateEnd(&stream);
    // zlib reports the end only after the stream's checksum has matched, so cut-off and corrupt
    // data both fail here.
    if (status != Z_STREAM_END) {
        return "its compressed data is damaged";
    }
    profile = std::move(out);
    return std::string();
}

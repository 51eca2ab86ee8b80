/*
 * Turns messages into bytes on a pipe and back. Send writes a whole frame; on the other side Fill
 * appends whatever one read returns to the Reader's buffer, and Next cuts complete frames from its
 * front. Receive joins the two into a blocking call, while EncodeJob and DecodeJob lay out the
 * payload of a job message.
 */
#include "WorkerChannel.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace channel {

namespace {

void PutU32(std::string& out, std::uint32_t value)
{
    // Lowest byte first: 300 becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

std::uint32_t GetU32(const std::string& in, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // Without the cast a byte of 0x80 or more could be sign-extended and spoil the higher
        // bits.
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

constexpr std::size_t kHeader = 5;

}  // namespace

bool Send(int fd, Kind kind, const std::string& payload)
{
    std::string frame(1, static_cast<char>(kind));
    PutU32(frame, static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t written = write(fd, frame.data() + sent, frame.size() - sent);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

bool Reader::Fill(int fd)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // True means the pipe is still open, not that bytes arrived.
            return true;
        }
        if (got <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

bool Reader::Next(Message& message)
{
    if (m_buffer.size() < kHeader) {
        return false;
    }
    const std::size_t length = GetU32(m_buffer, 1);
    // A partial frame stays buffered: a payload of 300 bytes is taken only once 305 are there.
    if (m_buffer.size() < kHeader + length) {
        return false;
    }
    message.kind = static_cast<Kind>(m_buffer[0]);
    message.payload.assign(m_buffer, kHeader, length);
    m_buffer.erase(0, kHeader + length);
    return true;
}

bool Receive(int fd, Reader& reader, Message& message)
{
    // Next goes first because one read may bring several messages, and reading again could block
    // while one is waiting.
    while (!reader.Next(message)) {
        if (!reader.Fill(fd)) {
            return false;
        }
    }
    return true;
}

std::string EncodeJob(std::uint32_t index, const std::string& input, const std::string& output)
{
    std::string payload;
    PutU32(payload, index);
    PutU32(payload, static_cast<std::uint32_t>(input.size()));
    payload += input;
    // The output needs no length, being whatever follows the input; an empty one adds nothing.
    payload += output;
    return payload;
}

bool DecodeJob(const std::string& payload, std::uint32_t& index, std::string& input, std::string& output)
{
    if (payload.size() < 8) {
        return false;
    }
    index = GetU32(payload, 0);
    const std::size_t length = GetU32(payload, 4);
    // The stated length is checked before it is used as an offset. With an input of 5 bytes the
    // output starts at 13.
    if (payload.size() < 8 + length) {
        return false;
    }
    input.assign(payload, 8, length);
    output.assign(payload, 8 + length, std::string::npos);
    return true;
}

}  // namespace channel

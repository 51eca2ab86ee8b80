// The wire format between a batch controller and its workers: one pipe each
// way, at fixed descriptors in the worker; each message a kind byte, a
// 32-bit little-endian length and that many bytes.
//
// Controller to worker: kJob (the job's index, input and output). Closing
// the pipe ends the worker. Worker to controller: kReady once it serves,
// then for each job any number of kProgress (a CallBack string) and kOutput
// (what the work printed), and one of kDone, kFailed (the reason) or
// kStopped (the work ended because the worker was interrupted).
#pragma once

#include <cstdint>
#include <string>

namespace channel {

// Where a worker finds its ends of the pipes.
constexpr int kWorkerCommandsFd = 3;  // jobs, read
constexpr int kWorkerMessagesFd = 4;  // reports, written

enum Kind : char {
    kJob = 'J',
    kReady = 'R',
    kProgress = 'P',
    kOutput = 'O',
    kDone = 'D',
    kFailed = 'F',
    kStopped = 'S',
};

struct Message {
    Kind kind = kReady;
    std::string payload;
};

// Whole-message write, retried over EINTR and short writes. False when the
// other end is gone.
bool Send(int fd, Kind kind, const std::string& payload);

// Collects bytes from a non-blocking or readable pipe and cuts them into messages.
class Reader {
public:
    // Reads what is there now (one read); false at end of file or on an error.
    bool Fill(int fd);
    // Takes the next complete message, if one has arrived.
    bool Next(Message& message);

private:
    std::string m_buffer;
};

// Blocking read of one message; false at end of file.
bool Receive(int fd, Reader& reader, Message& message);

std::string EncodeJob(std::uint32_t index, const std::string& input, const std::string& output);
bool DecodeJob(const std::string& payload, std::uint32_t& index, std::string& input, std::string& output);

}  // namespace channel

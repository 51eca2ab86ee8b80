// What the batch tests share: inputs, the processes under a controller and
// the traces they leave.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostProcess.h"

// Small inputs of every readable kind, each a little different.
inline std::vector<std::string> MakeInputs(const ScratchDir& dir, const std::vector<std::string>& names)
{
    std::vector<std::string> paths;
    unsigned size = 40;
    for (const std::string& name : names) {
        const bool gray = name.find(".pgm") != std::string::npos;
        Save(Scene(size, size * 3 / 4, gray ? IF_GRAY8 : IF_RGB24), dir.File(name));
        paths.push_back(dir.File(name));
        size += 8;
    }
    return paths;
}

// The processes whose parent is `parent`.
inline std::set<pid_t> ChildrenOf(pid_t parent)
{
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // /proc/PID/stat: pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
        const std::string stat = ReadText(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent) {
            children.insert(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

// Where the event object of process `pid` lives while it exists.
inline std::string EventObjectOf(pid_t pid)
{
    return "/dev/shm/imageeng-event-Local%5CIMAGEENG_CANCELED_EVENT_" + std::to_string(pid);
}

// Waits until stderr holds `text`.
inline bool WaitForErrors(Host& host, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.Stderr().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The names in `folder`, hidden ones included, sorted.
inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gone, or a zombie that nobody reaps (the worker's new parent may not).
inline bool Ended(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// Waits until `pid` has ended (see Ended).
inline bool WaitUntilEnded(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until `pid` has `count` children, and returns them.
inline std::set<pid_t> WaitForChildren(pid_t pid, std::size_t count)
{
    std::set<pid_t> children;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (children.size() < count && std::chrono::steady_clock::now() < deadline) {
        children = ChildrenOf(pid);
    }
    return children;
}

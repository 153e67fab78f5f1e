// Reading a port under test and the pseudo-terminal's master at its other end, with deadlines
// that only stop a hang; and the check that frames of two writers reach the line whole.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "port/common/serial_port.h"

namespace brindle::testing {

using Bytes = std::vector<std::uint8_t>;

// Reads from the master until count bytes have arrived or the deadline passes.
inline Bytes read_master(int fd, std::size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

// What the port reads within the deadline, until count bytes have come.
inline Bytes read_port(SerialPort& port, std::size_t count,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        const Bytes chunk = port.read(count - got.size());
        got.insert(got.end(), chunk.begin(), chunk.end());
    }
    return got;
}

// Two threads write frames_each frames of 265 bytes, each frame all first_tag or all
// second_tag; every frame must reach the master whole, never mixed with the other's.
inline void expect_frames_of_two_writers_whole(SerialPort& port, int master, int frames_each,
                                               std::uint8_t first_tag, std::uint8_t second_tag) {
    constexpr std::size_t kFrameSize = 265;
    const auto frames = static_cast<std::size_t>(frames_each);
    auto writer = [&](std::uint8_t tag) {
        const Bytes frame(kFrameSize, tag);
        for (int i = 0; i < frames_each; ++i) {
            port.write(frame);
        }
    };
    Bytes received;
    std::thread reader(
        [&] { received = read_master(master, 2 * frames * kFrameSize, std::chrono::seconds(60)); });
    std::thread first(writer, first_tag);
    std::thread second(writer, second_tag);
    first.join();
    second.join();
    reader.join();
    ASSERT_EQ(received.size(), 2 * frames * kFrameSize);
    std::map<std::uint8_t, int> counted;
    for (std::size_t at = 0; at < received.size(); at += kFrameSize) {
        const Bytes frame(received.begin() + static_cast<long>(at),
                          received.begin() + static_cast<long>(at + kFrameSize));
        ASSERT_EQ(frame, Bytes(kFrameSize, frame[0])) << "frame at offset " << at << " is mixed";
        ++counted[frame[0]];
    }
    EXPECT_EQ(counted[first_tag], frames_each);
    EXPECT_EQ(counted[second_tag], frames_each);
}

}  // namespace brindle::testing

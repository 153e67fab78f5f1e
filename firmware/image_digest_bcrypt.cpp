/*
 * Computes a SHA-256 through Windows CNG and returns it as lower-case hex. A call opens a
 * provider, creates a hash from it, feeds the bytes in pieces, finishes the hash and spells out
 * the digest. A step that fails throws from check, and the Handles object then releases what was
 * opened so far.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "firmware/image_digest.h"

namespace brindle {
namespace {

// Warnings and errors have the top bit of the NTSTATUS set and so are negative; other values pass.
void check(NTSTATUS status, const char* step) {
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string("the system could not compute the SHA-256 of the "
                                             "image: ") +
                                 step + " failed with status " + code);
    }
}

// The algorithm's and the hash's handles, closed however the computation ends.
struct Handles {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Handles() {
        // The hash goes before the provider it came from; a handle still null was never opened.
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    Handles handles;
    check(BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    check(BCryptCreateHash(handles.algorithm, &handles.hash, nullptr, 0, nullptr, 0, 0),
          "BCryptCreateHash");
    // The call takes a 32-bit length.
    constexpr std::size_t kChunk = 1U << 30;
    // 2.5 GiB go in as 1 GiB, 1 GiB and 0.5 GiB; empty input skips the loop and gets the digest of
    // no bytes.
    for (std::size_t done = 0; done < bytes.size(); done += kChunk) {
        const std::size_t size = std::min(kChunk, bytes.size() - done);
        check(BCryptHashData(handles.hash, const_cast<PUCHAR>(bytes.data() + done),
                             static_cast<ULONG>(size), 0),
              "BCryptHashData");
    }
    std::array<UCHAR, 32> digest{};
    check(BCryptFinishHash(handles.hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
          "BCryptFinishHash");
    std::string text;
    for (const UCHAR byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

}  // namespace brindle

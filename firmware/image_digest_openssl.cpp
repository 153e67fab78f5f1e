/*
 * Hashes the bytes in a single OpenSSL EVP_Digest call and spells the digest as lower-case hex; a
 * failure throws with the text of the earliest error in OpenSSL's queue.
 */
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "firmware/image_digest.h"

namespace brindle {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1) {
        std::array<char, 256> reason{};
        ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
        throw std::runtime_error(std::string("cannot compute the SHA-256 of the image: ") +
                                 reason.data());
    }
    std::string text;
    // The buffer has room for the largest digest; length says how much was written, 32 bytes for
    // SHA-256.
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

}  // namespace brindle

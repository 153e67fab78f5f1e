/*
 * Keeps one agreed pair of file digest and port, and computes such digests.
 */
#include "ui/image_agreement.h"

#include "base/file_bytes.h"
#include "firmware/firmware_image.h"
#include "firmware/image_digest.h"

namespace brindle {

bool ImageAgreement::covers(const std::string& file_sha256, const std::string& port) const {
    // An unreadable file has an empty digest, which never matches here, even after agree() stored
    // one: the question is asked again.
    return !file_sha256_.empty() && file_sha256 == file_sha256_ && port == port_;
}

void ImageAgreement::agree(std::string file_sha256, std::string port) {
    file_sha256_ = std::move(file_sha256);
    port_ = std::move(port);
}

void ImageAgreement::withdraw() {
    file_sha256_.clear();
    port_.clear();
}

std::string file_sha256(const std::string& path) {
    const FileRead read = read_bounded_file(path, kMaxRecordFileSize);
    return read.end == FileRead::End::Read ? sha256_hex(read.bytes) : std::string();
}

}  // namespace brindle

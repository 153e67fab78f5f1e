// The operator's agreement to send the image read from a file of records (Intel HEX, S-records):
// asked once for a file's content and a port, so that at a bench, device after device, the
// question does not turn into a reflex; asked again when the file's content or the port changes.
#pragma once

#include <string>

namespace brindle {

class ImageAgreement {
  public:
    // Whether sending the image read from a file whose bytes have this SHA-256 to port was agreed.
    bool covers(const std::string& file_sha256, const std::string& port) const;
    void agree(std::string file_sha256, std::string port);
    // A Cancel: the next Start asks again.
    void withdraw();

  private:
    std::string file_sha256_;  // empty: nothing agreed
    std::string port_;
};

// The SHA-256 of the file's bytes as sha256sum prints it; empty when the file cannot be read.
std::string file_sha256(const std::string& path);

}  // namespace brindle

// One JSON object a line, for programs that read brindle-flash's standard output. Flat objects of
// texts and numbers are all the output needs, so no JSON library is pulled in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle {

// text as a JSON string, quotes included: quotes, backslashes and control characters escaped.
// A byte that is not part of UTF-8 (a file name may hold any), 0x80-0xFF, is written as the lone
// surrogate escape "\udc80"-"\udcff", which no character is: a reader gets the bytes back
// (Python: os.fsencode of the string), while valid UTF-8 stays as it is.
std::string json_string(std::string_view text);

// Builds one object, fields in the order added.
class JsonObject {
  public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& integer(std::string_view key, std::int64_t value);
    // Fixed-point with the given decimals; a value that is no finite number becomes null.
    JsonObject& number(std::string_view key, double value, int decimals = 2);

    // "{"type":"log",...}", no line break.
    std::string str() const;

  private:
    void key(std::string_view name);
    std::string body_;
};

}  // namespace brindle

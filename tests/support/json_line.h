// brindle-flash's JSON output, one flat object a line, read with Qt's JSON reader.
#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindle::testing {

class JsonLine {
  public:
    // The line's object; nothing unless the line is one JSON object whose values are all texts,
    // numbers or null.
    static std::optional<JsonLine> read(std::string_view line);
    // An object as a test builds it, to stand in for one that is missing.
    explicit JsonLine(QJsonObject object) : object_(std::move(object)) {}

    bool contains(const char* key) const;
    // A text field's text; "<none>" for a field that is missing or no text.
    std::string text(const char* key) const;
    // A text field's bytes: UTF-8, with each lone surrogate U+DC80-U+DCFF (how the output keeps a
    // byte that is not UTF-8) the byte 0x80-0xFF again; "<none>" for a field that is missing or
    // no text.
    std::string bytes(const char* key) const;
    // A number field's value; NaN for a field that is missing or no number.
    double number(const char* key) const;
    bool is_null(const char* key) const;

  private:
    QJsonObject object_;
};

}  // namespace brindle::testing

// A strict reader of the flat JSON objects brindle-flash writes, one a line: texts, numbers and
// null as values, no nesting. Enough to check the output without a JSON library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brindle::testing {

struct JsonValue {
    enum class Kind { Text, Number, Null } kind;
    std::string text;  // the decoded text, or the number as written
    double number = 0;
};

using JsonFields = std::map<std::string, JsonValue>;

// The object's fields, or nothing when line is not exactly one well-formed flat object (a key
// given twice included).
std::optional<JsonFields> parse_flat_object(std::string_view line);

}  // namespace brindle::testing

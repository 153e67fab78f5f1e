// The computer's name, as a record of the devices it flashed says where they were flashed.
#pragma once

#include <string>

namespace brindle {

// "" when the system gives none.
std::string host_name();

}  // namespace brindle

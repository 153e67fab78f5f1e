// What a POSIX file status names, in the words of FileKind: for the firmware file, the port and
// the command line's log file alike.
#pragma once

#include <sys/types.h>

#include "base/file_bytes.h"

namespace brindle {

FileKind kind_of(mode_t mode);

}  // namespace brindle

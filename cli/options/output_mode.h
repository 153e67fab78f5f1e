// What the command line's outputs show, as the options and the terminal decide it.
#pragma once

namespace brindle::cli {

struct OutputMode {
    bool json = false;      // JSON lines on standard output
    bool quiet = false;     // nothing on standard error but the reason of a failure
    bool terminal = false;  // standard error is a terminal: the progress bar
    bool verbose = false;   // the per-package lines on a terminal too
    bool colour = false;    // colours on standard error (a terminal without NO_COLOR)
};

}  // namespace brindle::cli

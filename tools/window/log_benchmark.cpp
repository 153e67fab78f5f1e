// Appends 100,000 coloured lines to the window's log through its display and prints the cost per
// line of each 10,000, so that the first and the last can be compared; the window repaints every
// 100 lines, as it would between an operation's reports. Runs offscreen unless told otherwise.
#include <QApplication>
#include <QMainWindow>
#include <chrono>
#include <cstdio>
#include <string>

#include "ui/flasher_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration spent) {
    return std::chrono::duration<double, std::micro>(spent).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QMainWindow root;
    brindle::FlasherWindow gui(&root, brindle::Dialogs::system(),
                               [] { return std::vector<brindle::PortRecord>{}; });
    root.show();
    QApplication::processEvents();

    constexpr int lines = 100'000;
    constexpr int block = 10'000;
    using brindle::Tone;
    const Tone tones[] = {Tone::plain, Tone::success, Tone::error,
                          Tone::info,  Tone::warning, Tone::command};
    std::printf("lines            us/line  of which repainting\n");
    double first = 0;
    double last = 0;
    for (int start = 0; start < lines; start += block) {
        Clock::duration repainting{};
        const Clock::time_point begin = Clock::now();
        for (int i = start; i < start + block; ++i) {
            gui.display().log(
                "Sent package " + std::to_string(i + 1) + " of " + std::to_string(lines),
                tones[i % 6]);
            if (i % 100 == 99) {
                const Clock::time_point painting = Clock::now();
                QApplication::processEvents();
                repainting += Clock::now() - painting;
            }
        }
        const double per_line = microseconds(Clock::now() - begin) / block;
        std::printf("%6d-%-6d  %9.1f  %9.1f\n", start + 1, start + block, per_line,
                    microseconds(repainting) / block);
        (start == 0 ? first : last) = per_line;
    }
    std::printf("first 10,000: %.1f us/line; last 10,000: %.1f us/line; last/first %.2f\n", first,
                last, last / first);
    return 0;
}

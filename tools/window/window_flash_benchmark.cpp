// How long a flash takes through the window, next to the line's own time for the same bytes
// (10 bits a byte): the window's share of the work must not slow the line.
// Usage: brindle-window-flash-benchmark [SIZE_BYTES] [RATE...]  (default: 1 MiB at 115200, 921600)
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "testing/window_flash.h"

int main(int argc, char** argv) {
    // The offscreen platform warns on every change of the window's size hints; keep the figures
    // readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains("propagateSizeHints")) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    QApplication app(argc, argv);
    const int size = argc > 1 ? std::atoi(argv[1]) : 1024 * 1024;
    std::vector<QString> rates;
    for (int i = 2; i < argc; ++i) {
        rates.emplace_back(argv[i]);
    }
    if (rates.empty()) {
        rates = {"115200", "921600"};
    }
    int status = 0;
    for (const QString& rate : rates) {
        try {
            const brindle::testing::WindowFlashResult result =
                brindle::testing::flash_through_window(
                    {brindle::testing::test_image(size), rate, std::chrono::seconds(3600)},
                    [](QMainWindow&) {});
            if (!result.completed || !result.image_matches) {
                std::fprintf(stderr, "flash at %s did not complete with the right image\n",
                             qPrintable(rate));
                status = 1;
                continue;
            }
            std::printf(
                "%10d bytes at %6s through the window: Start to completion %7.2f s; line "
                "time of the image %7.2f s\n",
                size, qPrintable(rate), result.seconds_to_completion,
                size * 10.0 / rate.toDouble());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "flash at %s: %s\n", qPrintable(rate), error.what());
            status = 1;
        }
    }
    return status;
}

// Renders the operator window to a PNG file: as it opens, or after a whole flash of a 1000-byte
// image into the simulated device of brindle-gui --demo, driven through the window's own controls
// with the engine's real timings; under the toolkit's light palette, or a dark one.
// With --hex the file is Intel HEX: the window's question is rendered to DIALOG.png and the window
// after the flash to OUTPUT.png. With --placed the window opens sized and placed on the screen as
// brindle-gui places it, so that the screen and the scale factor given to the toolkit show; with
// --during-flash it is placed so too and rendered while a flash of a 64 KiB image runs, at the
// pace of a real line at 115200 baud.
// With --done-question the question Done asks half-way through a flash is rendered.
// Usage: brindle-window-shot [--after-flash | --placed | --during-flash] [--dark] OUTPUT.png
//        brindle-window-shot --hex DIALOG.png OUTPUT.png
//        brindle-window-shot --done-question DIALOG.png
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "testing/record_writer.h"
#include "testing/window_flash.h"
#include "ui/flasher_window.h"
#include "ui/window_placement.h"

namespace {

bool save(QMainWindow& root, const char* output) {
    if (!root.grab().save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", output);
        return false;
    }
    return true;
}

// The window as it opens, rendered once the shown window has had its layout.
int shoot_as_opened(const char* output, bool placed) {
    QMainWindow root;
    brindle::FlasherWindow gui(&root);
    if (placed) {
        root.layout()->activate();
        brindle::place_on_screen(root);
    }
    root.show();
    int status = 1;
    QTimer::singleShot(0, &root, [&] {
        status = save(root, output) ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}

int shoot_after_flash(const char* output) {
    bool saved = false;
    const brindle::testing::WindowFlashResult result = brindle::testing::flash_through_window(
        {brindle::testing::test_image(1000)},
        [&](QMainWindow& root) { saved = save(root, output); });
    if (!result.completed || !result.image_matches) {
        std::fprintf(stderr, "the flash did not %s; log:\n%s\n",
                     result.completed ? "install the image" : "finish", qPrintable(result.log));
        return 1;
    }
    return saved ? 0 : 1;
}

// The window as an operator watches a flash, placed on the screen as brindle-gui places it.
int shoot_during_flash(const char* output) {
    brindle::testing::WindowFlash flash{brindle::testing::test_image(64 * 1024)};
    flash.placed = true;
    bool saved = false;
    flash.midway = [&](QMainWindow& root) { saved = save(root, output); };
    const brindle::testing::WindowFlashResult result =
        brindle::testing::flash_through_window(flash, [](QMainWindow&) {});
    if (!result.completed || !result.image_matches) {
        std::fprintf(stderr, "the flash did not %s; log:\n%s\n",
                     result.completed ? "install the image" : "finish", qPrintable(result.log));
        return 1;
    }
    return saved ? 0 : 1;
}

// Done pressed half-way through a flash of a 64 KiB image: the question as the window asks it,
// answered "Continue flashing", and the flash then run to its end.
int shoot_done_question(const char* output) {
    brindle::testing::WindowFlash flash{brindle::testing::test_image(64 * 1024)};
    bool saved = false;
    flash.midway = [&](QMainWindow& root) {
        root.findChild<QPushButton*>("stop_btn")->click();
        auto* box = root.findChild<QMessageBox*>("done_question");
        if (box == nullptr) {
            return;
        }
        QApplication::processEvents();
        saved = box->grab().save(QString::fromLocal8Bit(output), "PNG");
        box->findChild<QPushButton*>("continue_button")->click();
    };
    const brindle::testing::WindowFlashResult result =
        brindle::testing::flash_through_window(flash, [](QMainWindow&) {});
    if (!result.completed || !result.image_matches) {
        std::fprintf(stderr, "the flash did not %s after the question; log:\n%s\n",
                     result.completed ? "install the image" : "finish", qPrintable(result.log));
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "Done asked no question, or %s could not be written\n", output);
    }
    return saved ? 0 : 1;
}

// A flash of a 1000-byte image from an Intel HEX file: the question as the window asks it, then
// the window once the flash is done.
int shoot_hex(const char* dialog_output, const char* output) {
    brindle::testing::WindowFlash flash{brindle::testing::test_image(1000)};
    const std::vector<std::uint8_t> image(flash.image.begin(), flash.image.end());
    const std::string hex = brindle::testing::intel_hex_of(0x08004000, image);
    flash.file_name = "firmware.hex";
    flash.file = QByteArray(hex.data(), static_cast<qsizetype>(hex.size()));
    bool dialog_saved = false;
    flash.confirm = [&](QWidget* parent, const QString& title, const QString& text,
                        const QString& accept) {
        // The box the window shows, laid out and rendered, then answered as the operator would.
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.addButton(accept, QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.show();
        QApplication::processEvents();
        dialog_saved = box.grab().save(QString::fromLocal8Bit(dialog_output), "PNG");
        return true;
    };
    bool saved = false;
    const brindle::testing::WindowFlashResult result =
        brindle::testing::flash_through_window(flash, [&](QMainWindow& root) {
            // The log from the flash's start, where the lines of what was read show.
            auto* log = root.findChild<QPlainTextEdit*>("log_text");
            const QTextCursor start = log->document()->find("Starting Firmware Flash");
            log->verticalScrollBar()->setValue(start.blockNumber());
            saved = save(root, output);
        });
    if (!result.completed || !result.image_matches) {
        std::fprintf(stderr, "the flash did not %s; log:\n%s\n",
                     result.completed ? "install the image" : "finish", qPrintable(result.log));
        return 1;
    }
    return saved && dialog_saved ? 0 : 1;
}

// A dark desktop theme: light text on dark grey, the log darker still.
QPalette dark_palette() {
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x23, 0x23, 0x23);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabled(0x80, 0x80, 0x80);
    QPalette dark(text, window, window.lighter(130), window.darker(150), window.darker(120), text,
                  text, base, window);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, disabled);
    }
    return dark;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool after_flash = false;
    bool placed = false;
    bool during_flash = false;
    bool dark = false;
    const char* output = nullptr;
    if (argc == 4 && std::string(argv[1]) == "--hex") {
        try {
            return shoot_hex(argv[2], argv[3]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    if (argc == 3 && std::string(argv[1]) == "--done-question") {
        try {
            return shoot_done_question(argv[2]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--after-flash") {
            after_flash = true;
        } else if (arg == "--placed") {
            placed = true;
        } else if (arg == "--during-flash") {
            during_flash = true;
        } else if (arg == "--dark") {
            dark = true;
        } else if (output == nullptr && !arg.starts_with("-")) {
            output = argv[i];
        } else {
            output = nullptr;
            break;
        }
    }
    if (output == nullptr || int{after_flash} + int{placed} + int{during_flash} > 1) {
        std::fprintf(stderr,
                     "usage: %s [--after-flash | --placed | --during-flash] [--dark] OUTPUT.png\n"
                     "       %s --hex DIALOG.png OUTPUT.png\n"
                     "       %s --done-question DIALOG.png\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    if (dark) {
        QApplication::setPalette(dark_palette());
    }
    try {
        if (during_flash) {
            return shoot_during_flash(output);
        }
        return after_flash ? shoot_after_flash(output) : shoot_as_opened(output, placed);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

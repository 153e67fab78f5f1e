// A window whose system parts are the test's: the ports are whatever the test lists, and the
// dialogs record what they were asked and answer at once.
#pragma once

#include <QApplication>
#include <QColor>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/flasher_window.h"
#include "ui/palette_colors.h"

struct DialogRequest {
    QString title;
    QString text;  // the message, or the file filters
};

struct FakeSystem {
    std::vector<brindle::PortRecord> ports;
    std::string scan_error;  // when set, listing the ports fails with this text
    QString file_to_choose;  // the file dialog's answer; empty for Cancel
    std::vector<DialogRequest> messages;
    std::vector<DialogRequest> file_dialogs;
    std::vector<DialogRequest> questions;     // asked through confirm
    std::vector<QString> accept_labels;       // each question's accepting button
    bool accept = true;                       // the answer to every question
    QString file_to_save;                     // the save dialog's answer; empty for Cancel
    std::vector<DialogRequest> save_dialogs;  // text: the suggested name
    int attention = 0;                        // times the window asked the desktop for attention
    QString settings_file;                    // where the window keeps its choices; empty: nowhere
};

// "name|description|manufacturer|hardware id"
inline brindle::PortRecord port_from(const QString& fields) {
    const QStringList parts = fields.split('|');
    return {parts.value(0).toStdString(), parts.value(1).toStdString(),
            parts.value(2).toStdString(), parts.value(3).toStdString()};
}

template <class Window = brindle::FlasherWindow>
class TestWindowOf {
  public:
    // offer, when given, builds the window's port list from the fake system's, as a front end
    // that offers ports of its own does.
    explicit TestWindowOf(std::shared_ptr<FakeSystem> fake = std::make_shared<FakeSystem>(),
                          const std::function<brindle::PortLister(brindle::PortLister)>& offer = {})
        : system(std::move(fake)), root(std::make_unique<QMainWindow>()) {
        const std::shared_ptr<FakeSystem> s = system;
        brindle::Dialogs dialogs{
            [s](QWidget*, const QString& title, const QString& text) {
                s->messages.push_back({title, text});
            },
            [s](QWidget*, const QString& title, const QString& filters) {
                s->file_dialogs.push_back({title, filters});
                return s->file_to_choose;
            },
            [s](QWidget*, const QString& title, const QString& text, const QString& accept) {
                s->questions.push_back({title, text});
                s->accept_labels.push_back(accept);
                return s->accept;
            },
            [s](QWidget*, const QString& title, const QString& suggested, const QString&) {
                s->save_dialogs.push_back({title, suggested});
                return s->file_to_save;
            },
            [s](QWidget*) { ++s->attention; },
        };
        // The window belongs to root, which deletes it.
        brindle::PortLister system_ports = [s] {
            if (!s->scan_error.empty()) {
                throw std::runtime_error(s->scan_error);
            }
            return s->ports;
        };
        gui = new Window(root.get(), std::move(dialogs),
                         offer ? offer(std::move(system_ports)) : std::move(system_ports),
                         system->settings_file);
    }

    bool show() {
        root->show();
        return QTest::qWaitForWindowExposed(root.get());
    }

    // The control of that object name; fails the test when there is none.
    template <class T>
    T* child(const char* name) const {
        T* found = root->findChild<T*>(name);
        if (found == nullptr) {
            throw std::logic_error(std::string("no control named ") + name);
        }
        return found;
    }

    QPlainTextEdit* log_view() const { return child<QPlainTextEdit>("log_text"); }

    // Answers the question Done asks during a transfer with that button ("stop_button",
    // "continue_button"), as a click; false when no question is open.
    bool answer_done_question(const char* button) const {
        auto* question = root->findChild<QMessageBox*>("done_question");
        if (question == nullptr || !question->isVisible()) {
            return false;
        }
        QTest::mouseClick(question->findChild<QPushButton*>(button), Qt::LeftButton);
        return true;
    }

    QStringList log_lines() const {
        const QString text = log_view()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    // The log lines without their "[HH:MM:SS] " stamp; a line without a stamp stays whole.
    QStringList log_messages() const {
        static const QRegularExpression stamp(R"(^\[\d\d:\d\d:\d\d\] )");
        QStringList messages;
        for (QString line : log_lines()) {
            messages << line.remove(stamp);
        }
        return messages;
    }

    // The colour of a log line: "none" for the default colour, "mixed" when its parts differ,
    // otherwise the colour's name ("#ff0000").
    QString line_colour(int line) const {
        const QTextBlock block = log_view()->document()->findBlockByNumber(line);
        QStringList colours;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            colours << (format.hasProperty(QTextFormat::ForegroundBrush)
                            ? format.foreground().color().name()
                            : QString("none"));
        }
        colours.removeDuplicates();
        return colours.size() == 1 ? colours.front() : QString("mixed");
    }

    QString last_line_colour() const { return line_colour(log_lines().size() - 1); }

    std::shared_ptr<FakeSystem> system;
    std::unique_ptr<QMainWindow> root;
    Window* gui;
};

using TestWindow = TestWindowOf<>;

// The name line_colour() gives a log line of a tone: its shade on the log's background.
inline QString colour_name(brindle::Tone tone) {
    const QColor shade = brindle::text_color(
        brindle::tone_color(tone), QApplication::palette("QPlainTextEdit").color(QPalette::Base));
    return shade.isValid() ? shade.name() : QString("none");
}

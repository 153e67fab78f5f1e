// Saving the communication log: its lines as plain text, each with its time stamp, after a head
// line that says what the window was set to, from the log's context menu or with Ctrl+S.
#pragma once

#include <QString>
#include <functional>

class QMenu;
class QPlainTextEdit;

namespace brindle {

// Writes text, one log line a line, as UTF-8 to path, replacing the file whole or leaving it as it
// was. The system's reason when it cannot; empty when written.
QString write_log_file(const QString& text, const QString& path);

// The log's context menu: the text's own entries (Copy, Select All), then "Save Log…" (Ctrl+S),
// which runs save. The caller owns the menu.
QMenu* log_context_menu(QPlainTextEdit* log, const std::function<void()>& save);

// Shows that menu on the log's context-menu request, from the mouse or the keyboard (the Menu key,
// Shift+F10), and runs save on Ctrl+S anywhere in the log's window while the log holds a line.
void offer_log_saving(QPlainTextEdit* log, std::function<void()> save);

}  // namespace brindle

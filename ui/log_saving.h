// Saving the communication log: its lines as plain text, each with its time stamp, from the log's
// context menu.
#pragma once

#include <QString>
#include <functional>

class QMenu;
class QPlainTextEdit;

namespace brindle {

// Writes text, one log line a line, as UTF-8 to path, replacing the file whole or leaving it as it
// was. The system's reason when it cannot; empty when written.
QString write_log_file(const QString& text, const QString& path);

// The log's context menu: the text's own entries (Copy, Select All), then "Save Log…", which runs
// save. The caller owns the menu.
QMenu* log_context_menu(QPlainTextEdit* log, const std::function<void()>& save);

// Shows that menu on the log's context-menu request.
void offer_log_saving(QPlainTextEdit* log, std::function<void()> save);

}  // namespace brindle

/*
 * Holds one progress line per job and, on a terminal, keeps the running jobs' lines as a block at
 * the end of the output. The block is erased by moving the cursor up over the rows last drawn, and
 * redrawn after each change. Every public method takes the mutex before calling the Locked
 * helpers, which assume it is held.
 */
#include "BatchDisplay.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace brindle::cli {

namespace {

QStringList aligned(QStringList labels) {
    qsizetype width = 0;
    for (const auto& l : labels) width = std::max(width, l.size());
    for (auto& l : labels) l = l.leftJustified(width);
    return labels;
}

}  // namespace

BatchDisplay::BatchDisplay(std::FILE* out, bool terminal, const QStringList& labels, int width)
    : out_(out),
      terminal_(terminal),
      labels_(aligned(labels)),
      lines_(labels.size()),
      running_(labels.size(), false),
      width_(width) {
    winsize size = {};
    // The width is queried only for a terminal when none was given. If the query fails, it stays 0
    // and rows are not cut.
    if (terminal_ && width_ <= 0 && ioctl(fileno(out_), TIOCGWINSZ, &size) == 0)
        width_ = size.ws_col;
}

void BatchDisplay::setRunning(int index, bool running) {
    std::lock_guard lock(mutex_);
    running_[index] = running;
    if (!running) lines_[index].clear();
    redrawLocked();
}

void BatchDisplay::setLine(int index, const QString& line) {
    std::lock_guard lock(mutex_);
    if (lines_[index] == line) return;
    lines_[index] = line;
    redrawLocked();
}

void BatchDisplay::message(const QString& line) {
    std::lock_guard lock(mutex_);
    clearLocked();
    std::fprintf(out_, "%s\n", qPrintable(line));
    redrawLocked();
}

void BatchDisplay::close() {
    std::lock_guard lock(mutex_);
    clearLocked();
    std::fflush(out_);
}

void BatchDisplay::clearLocked() {
    // Standard terminal escapes: move the cursor up drawn_ lines, return to column 0, then erase
    // to the end of the screen. drawn_ counts only the rows redrawLocked printed.
    if (drawn_ > 0) std::fprintf(out_, "\033[%dA\r\033[J", drawn_);
    drawn_ = 0;
}

void BatchDisplay::redrawLocked() {
    if (!terminal_) return;
    clearLocked();
    for (qsizetype i = 0; i < labels_.size(); ++i) {
        if (!running_[i] || lines_[i].isEmpty()) continue;
        QString row = labels_[i] + QStringLiteral("  ") + lines_[i];
        // A line as wide as the terminal would wrap and break the count of
        // lines to go back up.
        if (width_ > 1 && row.size() > width_ - 1) row.truncate(width_ - 1);
        std::fprintf(out_, "%s\n", qPrintable(row));
        ++drawn_;
    }
    std::fflush(out_);
}

}  // namespace brindle::cli

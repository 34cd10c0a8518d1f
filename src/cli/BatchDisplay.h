#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <vector>

namespace brindle::cli {

// The running jobs' progress lines of a batch as one block at the bottom of
// a terminal, redrawn in place with cursor movement; whole lines (errors,
// notices) go above it. On anything else only the whole lines are written.
// Thread-safe: every job reports from its own threads.
class BatchDisplay {
  public:
    // `labels`: the name each job's line starts with, by job index.
    // `width`: the terminal's columns; 0 asks the terminal behind `out`.
    BatchDisplay(std::FILE* out, bool terminal, const QStringList& labels, int width = 0);

    bool terminal() const { return terminal_; }
    void setRunning(int index, bool running);
    void setLine(int index, const QString& line);
    void message(const QString& line);
    // Takes the block off the screen, for what follows it.
    void close();

  private:
    void clearLocked();
    void redrawLocked();

    std::mutex mutex_;
    std::FILE* const out_;
    const bool terminal_;
    const QStringList labels_;
    std::vector<QString> lines_;
    std::vector<bool> running_;
    int width_ = 0;
    int drawn_ = 0;
};

}  // namespace brindle::cli

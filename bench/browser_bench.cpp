// Paint time of the media browser with many tiles, offscreen: the whole strip
// rendered into one picture, and one window's width of it (what a scroll
// repaints), and the whole strip without covers. Prints the median, minimum and maximum of N runs
// in milliseconds.
//   QT_QPA_PLATFORM=offscreen bench_browser MEDIA_FILE [TILES] [RUNS]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BLBrowserView.h"
#include "BLModel.h"

using namespace brindle;

namespace {

// Serves a fixed list to the browser, refuses every move and ignores removal, selection and
// cut-range requests.
class ListDelegate : public BLBrowserViewDelegete {
  public:
    int numberOfItemsOf(BLBrowserView*) override { return static_cast<int>(list.size()); }
    std::vector<std::shared_ptr<BLModel>> itemsOf(BLBrowserView*) override { return list; }
    std::shared_ptr<BLModel> itemOf(int index, BLBrowserView*) override {
        // No bounds check; `index` must lie within the list.
        return list[static_cast<size_t>(index)];
    }
    bool moveAt(int, int, BLBrowserView*) override { return false; }
    void removeWithItem(const std::shared_ptr<BLModel>&, BLBrowserView*) override {}
    void changeSelectedPartOf(const std::shared_ptr<BLModel>&, BLBrowserView*) override {}
    void begin_adjust_cut_rangeOf(const std::shared_ptr<BLModel>&, BLBrowserView*) override {}
    std::vector<std::shared_ptr<BLModel>> list;
};

// A cover as big as covers get, different for every tile.
QImage cover(int i) {
    // Cover is kCoverSize wide and three quarters of that high. Hues step by 37° and 91° modulo
    // 360, so neighbouring tiles differ.
    QImage image(BLModel::kCoverSize, BLModel::kCoverSize * 3 / 4, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(i * 37 % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv(i * 91 % 360, 255, 90));
    painter.fillRect(image.rect(), gradient);
    return image;
}

struct Stats {
    double median, min, max;
};

// Needs runs > 0: with no samples, the indexing below would read an empty vector. main guarantees
// this.
template <typename F>
Stats timeRuns(int runs, F&& run) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // Upper middle: 21 runs give index 10.
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_browser MEDIA_FILE [TILES] [RUNS]\n");
        return 2;
    }
    const int tiles = argc > 2 ? std::atoi(argv[2]) : 500;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
    // atoi yields 0 for text that is not a number, so a bad count also exits with 2.
    if (tiles <= 0 || runs <= 0) return 2;

    ListDelegate delegate;
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    for (int i = 0; i < tiles; ++i) {
        BLError error;
        auto item =
            BLModel::create(url, i % 2 ? BLModelType::video : BLModelType::audio, false, &error);
        if (!item) {
            std::fprintf(stderr, "%s\n", error.summary().c_str());
            return 1;
        }
        item->image = cover(i);
        // Tiles 0, 50, 100, … are focused.
        item->focus = i % 50 == 0;
        delegate.list.push_back(item);
    }

    BLBrowserView view;
    view.resize(1000, 140);
    // The delegate is set before reload() so that the reload reads the list.
    view.setDelegete(&delegate);
    view.reload();

    QImage strip(view.size(), QImage::Format_ARGB32_Premultiplied);
    const Stats whole = timeRuns(runs, [&] { view.render(&strip); });
    QImage window(1000, view.height(), QImage::Format_ARGB32_Premultiplied);
    const QRect middle(view.width() / 2, 0, window.width(), window.height());
    // Renders only the region starting at half the view's width, 1000 px wide, into a picture of
    // that size at its origin.
    const Stats part = timeRuns(runs, [&] { view.render(&window, QPoint(), QRegion(middle)); });

    // The same strip without covers: what the pictures' scaling costs.
    for (auto& item : delegate.list) item->image = QImage();
    const Stats bare = timeRuns(runs, [&] { view.render(&strip); });

    std::printf("tiles %d  runs %d  strip %dx%d\n", tiles, runs, view.width(), view.height());
    std::printf("whole strip    median %8.2f ms  min %8.2f  max %8.2f\n", whole.median, whole.min,
                whole.max);
    std::printf("1000 px window median %8.2f ms  min %8.2f  max %8.2f\n", part.median, part.min,
                part.max);
    std::printf("no covers      median %8.2f ms  min %8.2f  max %8.2f\n", bare.median, bare.min,
                bare.max);
    return 0;
}

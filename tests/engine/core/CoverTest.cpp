/*
 * Tests how BLModel makes cover pictures: loadCover at the selection start, refreshCover after the
 * selection moves, the fallback from an undecodable movie to the freedesktop thumbnail cache and
 * then to a type icon, FileCover's icons, and loadCoverInBackground. Covers are compared with
 * frames that ffmpeg extracts and scales to the same size, using PSNR against kSameCover.
 * ThumbnailCache points XDG_CACHE_HOME at a scratch folder for the length of one case, so stored
 * thumbnails never touch the user's own cache.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

#include <QThread>

#include "BLModel.h"
#include "EventWait.h"
#include "FileCover.h"
#include "Fixtures.h"
#include "Pictures.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// A cover is a small scaled frame: it matches ffmpeg's frame scaled the same
// way far above this, and another frame of the test pattern far below.
constexpr double kSameCover = 28.0;

using brindle::test::urlOf;

// A failed load is reported as a non-fatal test failure, and whatever create returned is passed
// back.
std::shared_ptr<BLModel> item(const std::string& path, BLModelType type, bool withCover = false) {
    BLError error;
    auto model = BLModel::create(urlOf(path), type, withCover, &error);
    EXPECT_TRUE(model) << error.summary();
    return model;
}

// Stretches the frame at `t` to exactly `size`, ignoring aspect ratio, because the expected size
// already has the cover's proportions.
QImage ffmpegCover(const std::string& path, double t, QSize size) {
    return ffmpegPictureAt(path, t).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Counts pixels with any alpha above zero.
int opaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// Points the freedesktop thumbnail cache at a folder of the test's own.
class ThumbnailCache {
  public:
    // Clears the folder so no thumbnail from an earlier case remains, and keeps the old value for
    // the destructor to put back.
    ThumbnailCache() : dir_(scratchDir() + "/xdg-cache") {
        std::filesystem::remove_all(dir_);
        old_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir_));
    }
    ~ThumbnailCache() { qputenv("XDG_CACHE_HOME", old_); }
    // Stores `picture` as the large thumbnail of `file`, made at `mtime`.
    void store(const std::string& file, QImage picture, qint64 mtime) {
        // The key is the file's absolute path as an encoded file URL. The cache file is named by
        // the MD5 hex of that URI and carries Thumb::URI and Thumb::MTime text, following the
        // freedesktop thumbnail layout.
        const QByteArray uri =
            QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absoluteFilePath())
                .toEncoded();
        const QString folder = QString::fromStdString(dir_) + "/thumbnails/large";
        QDir().mkpath(folder);
        picture.setText("Thumb::URI", QString::fromLatin1(uri));
        picture.setText("Thumb::MTime", QString::number(mtime));
        // A failing ASSERT here returns from store only, not from the calling test.
        ASSERT_TRUE(picture.save(folder + "/" +
                                 QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() +
                                 ".png"));
    }

  private:
    std::string dir_;
    QByteArray old_;
};

TEST(Cover, LoadCoverIsTheFrameAtTheSelectionStartWithin256) {
    struct Case {
        Fixture fixture;
        double start;
        QSize size;
    };
    // The movie's cover is 256x192; the rotated fixture is sized upright at 144x256, its longer
    // side held to 256.
    const std::vector<Case> cases = {
        {Fixture::Movie, 0, QSize(256, 192)},
        {Fixture::Movie, 2.0, QSize(256, 192)},
        {Fixture::RotatedMovie, 1.0, QSize(144, 256)},  // upright
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fixtureName(c.fixture) + " at " + std::to_string(c.start));
        auto model = item(fixturePath(c.fixture), BLModelType::video, true);
        // Only the selection's start moves; its end stays where it was.
        model->cutRange =
            TimeRange::fromStartEnd(MediaTime::fromSeconds(c.start), model->cutRange.end());
        int calls = 0;
        model->loadCover([&] { ++calls; });
        // The callback runs exactly once, before loadCover returns.
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(model->image.size(), c.size);
        EXPECT_GT(psnr(model->image, ffmpegCover(fixturePath(c.fixture), c.start, c.size)),
                  kSameCover);
    }
}

TEST(Cover, RefreshCoverFollowsTheSelectionOfMoviesOnly) {
    const std::string movie = fixturePath(Fixture::Movie);
    auto video = item(movie, BLModelType::video);
    video->loadCover({});
    video->cutRange = TimeRange::fromStartEnd(MediaTime::fromSeconds(1.6), video->cutRange.end());
    video->refreshCover();
    EXPECT_GT(psnr(video->image, ffmpegCover(movie, 1.6, QSize(256, 192))), kSameCover);
    // The cover must also differ from the frame at zero, which shows it moved with the selection.
    EXPECT_LT(psnr(video->image, ffmpegCover(movie, 0, QSize(256, 192))), kSameCover);

    // A sound's title card stays as it is, whatever its selection.
    auto sound = item(fixturePath(Fixture::Wav), BLModelType::audio, true);
    const QImage card = sound->image;
    ASSERT_FALSE(card.isNull());
    sound->cutRange = TimeRange::fromStartEnd(MediaTime::fromSeconds(1), sound->cutRange.end());
    sound->refreshCover();
    EXPECT_EQ(sound->image, card);
    // So does a movie read as sound.
    auto movieAsSound = item(movie, BLModelType::audio);
    movieAsSound->refreshCover();
    // A movie read as sound, with no cover asked for, stays without an image after a refresh.
    EXPECT_TRUE(movieAsSound->image.isNull());

    // A movie whose frames cannot be made keeps the cover it has.
    auto broken = item(undecodableMovie(), BLModelType::video);
    broken->image = card;
    broken->refreshCover();
    EXPECT_EQ(broken->image, card);
}

TEST(Cover, UndecodableMovieFallsBackToThumbnailThenIcon) {
    const std::string movie = undecodableMovie();
    // The file's modification time in seconds: a thumbnail carrying this value counts as current.
    const qint64 mtime = QFileInfo(QString::fromStdString(movie)).lastModified().toSecsSinceEpoch();
    QImage thumbnail(256, 144, QImage::Format_RGB32);
    thumbnail.fill(QColor(200, 30, 40));

    struct Case {
        const char* name;
        bool store;
        qint64 madeAt;
        bool expectThumbnail;
    };
    // A thumbnail made 100 s before the file's modification time is stale and must be ignored.
    const std::vector<Case> cases = {
        {"no thumbnail", false, 0, false},
        {"thumbnail", true, mtime, true},
        {"stale thumbnail", true, mtime - 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailCache cache;
        if (c.store) cache.store(movie, thumbnail, c.madeAt);
        auto model = item(movie, BLModelType::video);
        int calls = 0;
        model->loadCover([&] { ++calls; });
        EXPECT_EQ(calls, 1);
        ASSERT_FALSE(model->image.isNull());
        EXPECT_LE(model->image.width(), 256);
        EXPECT_LE(model->image.height(), 256);
        // Whichever picture is used, more than a tenth of a 256x256 area must be opaque.
        EXPECT_GT(opaquePixels(model->image), 256 * 256 / 10);
        if (c.expectThumbnail)
            EXPECT_EQ(model->image.convertToFormat(QImage::Format_RGB32), thumbnail);
        else
            EXPECT_NE(model->image.pixel(128, 72), thumbnail.pixel(128, 72));
    }
}

TEST(Cover, TypeIconIsNeverEmpty) {
    // An extension that names no known type, with three bytes of content, for the icon fallback.
    const std::string unknown = scratchDir() + "/mystery.brindle-nothing";
    QFile file(QString::fromStdString(unknown));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02\x03");
    file.close();
    for (const std::string& path : {undecodableMovie(), fixturePath(Fixture::Wav), unknown}) {
        SCOPED_TRACE(path);
        const QImage icon = FileCover::typeIcon(QString::fromStdString(path), 256);
        ASSERT_FALSE(icon.isNull());
        EXPECT_GT(opaquePixels(icon), 256 * 256 / 10);
    }
    for (bool movie : {true, false}) {
        const QImage drawn = FileCover::drawnIcon(256, movie);
        EXPECT_EQ(drawn.size(), QSize(256, 256));
        // A drawn icon fills its full square and is more than a quarter opaque; the movie and
        // non-movie forms differ.
        EXPECT_GT(opaquePixels(drawn), 256 * 256 / 4);
    }
    EXPECT_NE(FileCover::drawnIcon(64, true), FileCover::drawnIcon(64, false));
}

}  // namespace

// The background form makes the same cover, assigns it on the context's thread
// only, and assigns nothing once the context has gone.
TEST(Cover, BackgroundFormAssignsOnTheContextThread) {
    const std::string movie = fixturePath(Fixture::Movie);
    auto model = item(movie, BLModelType::video);
    model->cutRange = TimeRange::fromStartEnd(MediaTime::fromSeconds(1.0), model->cutRange.end());
    // makeCover gives, on the calling thread, the picture the background form must assign.
    const QImage expected = model->makeCover();
    ASSERT_FALSE(expected.isNull());

    QObject context;
    bool done = false;
    QThread* assignedOn = nullptr;
    BLModel::loadCoverInBackground(model, &context, [&] {
        done = true;
        assignedOn = QThread::currentThread();
    });
    // Right after the call the image is still null, so the cover is assigned later.
    EXPECT_TRUE(model->image.isNull());  // not made on the calling thread
    ASSERT_TRUE(waitFor([&] { return done; }, 30));
    // The callback runs on the application's main thread, where `context` lives.
    EXPECT_EQ(assignedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(model->image, expected);

    auto orphan = item(movie, BLModelType::video);
    bool orphanDone = false;
    {
        // The context is destroyed before the cover can be finished.
        QObject gone;
        BLModel::loadCoverInBackground(orphan, &gone, [&] { orphanDone = true; });
    }
    // Let the pool finish: a cover made for a context that has gone is dropped.
    waitFor([] { return false; }, 2);
    // With the context gone, neither the callback nor the assignment happens.
    EXPECT_FALSE(orphanDone);
    EXPECT_TRUE(orphan->image.isNull());
}

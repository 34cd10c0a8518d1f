/*
 * Tests how BLModel::create builds an item from a file URL: the selection it starts with, the one
 * load error for inputs that are not media, and the 256-pixel title card drawn for sound items
 * that ask for a cover. Each test makes its own items from the fixture files. The title-card test
 * copies one fixture under two names in the scratch folder so that only the drawn name differs,
 * then uses whitePixels to compare how much text each card carries.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "BLModel.h"
#include "Fixtures.h"
#include "Probe.h"

using namespace brindle;
using namespace brindle::test;

namespace {

using brindle::test::urlOf;

// Counts fully opaque, near-white pixels inside `area`, with every edge included; the card test
// reads these as drawn text. A pixel counts only if its alpha is 255 and all three channels are
// above 235, so a tinted or half-transparent pixel is left out.
int whitePixels(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.red() > 235 && c.green() > 235 && c.blue() > 235) ++n;
        }
    return n;
}

TEST(BLModel, NewItemSelectsTheWholeFile) {
    // The movie fixture is read as an audio item too, so the checks hold for a file with pictures
    // as well as for three sound formats.
    for (Fixture f : {Fixture::Movie, Fixture::Wav, Fixture::Mp3, Fixture::M4a}) {
        SCOPED_TRACE(fixtureName(f));
        BLError error;
        auto model = BLModel::create(urlOf(fixturePath(f)), BLModelType::audio, false, &error);
        ASSERT_TRUE(model) << error.summary();
        // Starting at zero and ending at the asset's duration, the first selection is the whole
        // file.
        EXPECT_EQ(model->cutRange.start, MediaTime::zero());
        EXPECT_EQ(model->cutRange.end(), model->asset->duration());
        EXPECT_DOUBLE_EQ(model->duration, model->asset->duration().seconds());
        // The length itself is what an independent reader finds.
        EXPECT_NEAR(model->duration, probeDuration(ffprobe(fixturePath(f))), 0.04);
        EXPECT_EQ(model->url, urlOf(fixturePath(f)));
        EXPECT_EQ(model->type, BLModelType::audio);
        // No cover was asked for (third argument false), so the image stays null; focus and the
        // wave path also start unset.
        EXPECT_TRUE(model->image.isNull());
        EXPECT_FALSE(model->focus);
        EXPECT_TRUE(model->wave_path.isEmpty());
    }
}

TEST(BLModel, FilesThatAreNotMediaFailWithTheLoadError) {
    std::vector<std::pair<std::string, std::string>> inputs;
    // Broken fixtures, a missing path and a directory must all give the same domain, code and
    // reason.
    for (Fixture f : brokenFixtures()) inputs.emplace_back(fixtureName(f), fixturePath(f));
    inputs.emplace_back("missing", scratchDir() + "/no-such-file.mp4");
    inputs.emplace_back("directory", scratchDir());
    for (auto& [name, path] : inputs) {
        SCOPED_TRACE(name);
        BLError error;
        auto model = BLModel::create(urlOf(path), BLModelType::video, true, &error);
        EXPECT_FALSE(model);
        EXPECT_EQ(error.domain, "com.brindle");
        EXPECT_EQ(error.code, 4113);
        EXPECT_EQ(error.failureReason, "An error occurred, The media file could not be loaded.");
    }
}

TEST(BLModel, AudioTitleCardShowsPictureAndName) {
    // Same sound under a short and a long name: only the text differs.
    const QString dir = QString::fromStdString(scratchDir());
    const QString shortName = dir + "/a.wav";
    const QString longName = dir + "/a rather long name for a recording.wav";
    // Copies left by an earlier run are removed first, because QFile::copy does not overwrite an
    // existing file.
    QFile::remove(shortName);
    QFile::remove(longName);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixturePath(Fixture::Wav)), shortName));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fixturePath(Fixture::Wav)), longName));

    auto shortItem = BLModel::create(QUrl::fromLocalFile(shortName), BLModelType::audio, true);
    auto longItem = BLModel::create(QUrl::fromLocalFile(longName), BLModelType::audio, true);
    ASSERT_TRUE(shortItem && longItem);
    const QImage card = longItem->image;
    ASSERT_EQ(card.size(), QSize(256, 256));

    // The 10-point margin stays clear; the picture fills the inset square.
    for (QPoint p : {QPoint(2, 2), QPoint(253, 2), QPoint(2, 253), QPoint(253, 253), QPoint(5, 128)})
        EXPECT_EQ(qAlpha(card.pixel(p)), 0) << p.x() << "," << p.y();
    // These points lie inside the inset square, away from any text, where the picture's colour
    // must show with blue above green.
    for (QPoint p : {QPoint(20, 128), QPoint(236, 128), QPoint(128, 236)}) {
        const QColor c = card.pixelColor(p);
        EXPECT_EQ(c.alpha(), 255) << p.x() << "," << p.y();
        EXPECT_GT(c.blue(), c.green()) << "expected the picture's colour at " << p.x();
    }

    // The inset is 256 - 2 * 10 = 236 pixels on a side, starting after the 10-point margin.
    const QRect inset(10, 10, 236, 236);
    const int shortWhite = whitePixels(shortItem->image, inset);
    const int longWhite = whitePixels(card, inset);
    EXPECT_GT(shortWhite, 20);
    // The short name must draw some text (more than 20 white pixels) and the long name more than
    // three times as much, so the white count grows with the length of the name.
    EXPECT_GT(longWhite, shortWhite * 3);
    // The top 10-pixel band is margin, so no text may reach it.
    EXPECT_EQ(whitePixels(card, QRect(0, 0, 256, 10)), 0);
}

TEST(BLModel, CoverCardOnlyForAudioItemsAskedForIt) {
    // An audio item without a cover request and a video item with one both end with a null image:
    // only audio items that ask get a card.
    auto noCover = BLModel::create(urlOf(fixturePath(Fixture::Mp3)), BLModelType::audio, false);
    auto movie = BLModel::create(urlOf(fixturePath(Fixture::Movie)), BLModelType::video, true);
    ASSERT_TRUE(noCover && movie);
    EXPECT_TRUE(noCover->image.isNull());
    EXPECT_TRUE(movie->image.isNull());
}

}  // namespace

/*
 * Checks that BLPlayer is a brindle::Player and that each of its three constructors (none, a file
 * URL, a PlayerItem) sets the current item accordingly. It then plays the movie through a null
 * sound output until the item's forward end time at half a second, and checks that the player
 * stops exactly there.
 */
#include "BLPlayer.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Fixtures.h"

namespace brindle {
namespace {

// The tools' player is the platform player: each way of making one gives the
// item it was made with, and it plays like one.
TEST(BLPlayer, IsThePlatformPlayerWithItsThreeWaysOfMaking) {
    BLPlayer plain;
    EXPECT_EQ(plain.currentItem(), nullptr);
    // QObject::inherits goes by the meta-object class names, so this holds only if BLPlayer
    // derives from a QObject class registered as brindle::Player.
    EXPECT_TRUE(plain.inherits("brindle::Player"));

    const std::string path = test::fixturePath(test::Fixture::Movie);
    BLPlayer fromUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    ASSERT_NE(fromUrl.currentItem(), nullptr);
    // The URL constructor wraps the file in a FileAsset whose path is the given path unchanged.
    auto* file = dynamic_cast<const FileAsset*>(fromUrl.currentItem()->asset().get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), path);

    auto item = PlayerItem::create(FileAsset::open(path));
    BLPlayer fromItem(item);
    EXPECT_EQ(fromItem.currentItem(), item);

    // A null sound output lets playback run without an audio device.
    fromItem.setSoundOutput(SoundOutput::createNull());
    item->setForwardPlaybackEndTime(MediaTime::fromSeconds(0.5));
    bool ended = false;
    QObject::connect(item.get(), &PlayerItem::didPlayToEndTime, &fromItem, [&] { ended = true; });
    fromItem.play();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Events are handled in 5 ms slices with 2 ms sleeps for at most 10 s, so the didPlayToEndTime
    // signal can be delivered; the flag ends the loop early.
    while (!ended && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(fromItem.currentTime(), MediaTime::fromSeconds(0.5));
}

}  // namespace
}  // namespace brindle

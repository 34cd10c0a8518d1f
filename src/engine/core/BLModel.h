#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QUrl>

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "Asset.h"
#include "BLError.h"
#include "BLModelType.h"
#include "MediaTime.h"

namespace brindle {

// One imported media file as every tool and the media browser hold it. Shared
// by identity: the browser, the tool and the players see the same record.
// Used on the GUI thread.
class BLModel {
  public:
    static constexpr long kLoadErrorCode = 4113;
    static constexpr const char* kLoadErrorReason =
        QT_TRANSLATE_NOOP("BLError", "An error occurred, The media file could not be loaded.");
    static constexpr int kCoverSize = 256;
    static constexpr int kCardInset = 10;

    // Opens `url` as a media item, or returns null with `error` (4113) set when
    // the file is not readable media. `withCover` draws the title card of an
    // audio item.
    static std::shared_ptr<BLModel> create(const QUrl& url, BLModelType type, bool withCover,
                                           BLError* error = nullptr);

    // One file that did not open, and why.
    struct OpenFailure {
        QUrl url;
        BLError error;
    };
    using Opened = std::function<void(std::vector<std::shared_ptr<BLModel>> opened,
                                      std::vector<OpenFailure> failed)>;
    // Opens `urls` off the GUI thread, one after another on the engine's
    // pool, and runs `done` once on the GUI thread with the items in the
    // order given and the files that did not open. Nothing runs when
    // `context` has gone meanwhile. `withCover` draws an audio item's title
    // card there.
    static void openAll(const QList<QUrl>& urls, BLModelType type, bool withCover, QObject* context,
                        Opened done);
    // How a file is opened on the pool: `create` without a cover unless a
    // test puts a slower or failing opener in its place (empty: the default).
    using Opener =
        std::function<std::shared_ptr<BLModel>(const QUrl&, BLModelType, BLError* error)>;
    static void setOpener(Opener opener);
    // Batches of openAll not yet handed to their `done` (or dropped with
    // their context).
    static int opensInFlight();

    // The item of a file already opened (no cover); null for an asset that
    // is not readable.
    static std::shared_ptr<BLModel> fromAsset(const QUrl& url, std::shared_ptr<const Asset> asset,
                                              BLModelType type);

    // The error creation reports for a file that cannot be used.
    static BLError loadError(const std::string& detail = {});

    // A sound item without a cover gets its title card (drawn with the
    // GUI's fonts: on the GUI thread). Other items are left alone.
    void addTitleCard();
    // The 256 x 256 title card of a sound: the music picture inset by 10 with
    // the file name centred in white over it.
    static QImage drawAudioTitleCard(const QString& fileName);

    // Fills `image` with the upright frame at the start of `cutRange`, within
    // 256 x 256; for a movie whose frames cannot be decoded, with the desktop's
    // cached thumbnail of the file, else its file type's icon. Runs
    // `completion` once at the end, on the calling thread. Meant for a
    // background thread: holders read `image` again after the completion.
    void loadCover(const std::function<void()>& completion);
    // The cover `loadCover` stores, returned instead: reads only the item's
    // immutable asset, url and selection, so any thread may make it.
    QImage makeCover() const;
    // Makes the cover on the engine's background pool and assigns `image` on
    // `context`'s thread, then runs `done` there. Nothing is assigned when
    // `context` has gone meanwhile.
    static void loadCoverInBackground(const std::shared_ptr<BLModel>& model, QObject* context,
                                      std::function<void()> done = {});
    // For a video item: `image` becomes the frame at the start of `cutRange`;
    // left as it is when that frame cannot be made. Other items are left alone.
    void refreshCover();
    // The same, the frame made on the engine's pool, as loadCoverInBackground.
    static void refreshCoverInBackground(const std::shared_ptr<BLModel>& model, QObject* context,
                                         std::function<void()> done = {});
    // The cover frame at `time`; null when it cannot be made.
    QImage coverFrame(const MediaTime& time) const;

    QImage image;     // the cover, at most 256 x 256; null when there is none
    QRectF drawRect;  // where the media browser last drew the cover
    QUrl url;         // the media file
    TimeRange cutRange = TimeRange::zero();  // the selected part; a new item selects it all
    double duration = 0;                     // length of the whole file in seconds
    std::shared_ptr<const Asset> asset;
    bool focus = false;  // the focused item of the media browser
    BLModelType type = BLModelType::video;
    QPainterPath wave_path;  // a waveform outline; empty until a holder sets one

  private:
    BLModel() = default;
    static void coverInBackground(const std::shared_ptr<BLModel>& model, QObject* context,
                                  bool frameOnly, std::function<void()> done);
};

}  // namespace brindle

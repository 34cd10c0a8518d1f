#include "BLModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTextOption>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "Background.h"
#include "Diagnostics.h"
#include "FileCover.h"
#include "ImageGenerator.h"

namespace brindle {

BLError BLModel::loadError(const std::string& detail) {
    return BLError::make(BLError::kDomain, kLoadErrorCode, kLoadErrorReason, {}, detail);
}

std::shared_ptr<BLModel> BLModel::create(const QUrl& url, BLModelType type, bool withCover,
                                         BLError* error) {
    auto fail = [&](const std::string& detail) -> std::shared_ptr<BLModel> {
        if (error) *error = loadError(detail);
        return nullptr;
    };
    if (!url.isLocalFile()) return fail("not a local file");

    auto asset = FileAsset::open(url.toLocalFile().toStdString());
    if (!asset->isReadable()) return fail(asset->loadError());

    std::shared_ptr<BLModel> model = fromAsset(url, asset, type);
    if (withCover) model->addTitleCard();
    return model;
}

void BLModel::addTitleCard() {
    if (type == BLModelType::audio && image.isNull())
        image = drawAudioTitleCard(QFileInfo(url.toLocalFile()).fileName());
}

std::shared_ptr<BLModel> BLModel::fromAsset(const QUrl& url, std::shared_ptr<const Asset> asset,
                                            BLModelType type) {
    if (!asset || !asset->isReadable()) return nullptr;
    std::shared_ptr<BLModel> model(new BLModel());
    model->url = url;
    model->type = type;
    model->cutRange = TimeRange(MediaTime::zero(), asset->duration());
    model->duration = asset->duration().seconds();
    model->asset = std::move(asset);
    return model;
}

namespace {

std::mutex openerMutex;
BLModel::Opener openerInUse;
std::atomic<int> batchesInFlight{0};

BLModel::Opener currentOpener() {
    std::lock_guard lock(openerMutex);
    return openerInUse;
}

// Counts a batch from its start until its result is handed over or dropped.
struct InFlight {
    InFlight() { ++batchesInFlight; }
    ~InFlight() { --batchesInFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

}  // namespace

void BLModel::setOpener(Opener opener) {
    std::lock_guard lock(openerMutex);
    openerInUse = std::move(opener);
}

int BLModel::opensInFlight() {
    return batchesInFlight.load();
}

void BLModel::openAll(const QList<QUrl>& urls, BLModelType type, bool withCover, QObject* context,
                      Opened done) {
    if (!context || !done) return;
    auto counted = std::make_shared<InFlight>();
    QPointer<QObject> guard(context);
    Opener opener = currentOpener();
    if (!opener)
        opener = [](const QUrl& url, BLModelType t, BLError* error) {
            return create(url, t, false, error);
        };
    runInBackground([urls, type, withCover, guard, counted, opener = std::move(opener),
                     done = std::move(done)]() mutable {
        std::vector<std::shared_ptr<BLModel>> opened;
        std::vector<OpenFailure> failed;
        for (const QUrl& url : urls) {
            BLError error;
            if (auto made = opener(url, type, &error))
                opened.push_back(std::move(made));
            else
                failed.push_back({url, error});
        }
        // The GUI thread finishes the items and hands them over; the context
        // is looked at there only, so it may go at any time before. After the
        // application has ended there is no one to hand them to.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [guard, counted = std::move(counted), withCover, done = std::move(done),
             opened = std::move(opened), failed = std::move(failed)]() mutable {
                if (!guard) return;
                if (withCover)
                    for (auto& item : opened) item->addTitleCard();
                done(std::move(opened), std::move(failed));
            },
            Qt::QueuedConnection);
    });
}

QImage BLModel::drawAudioTitleCard(const QString& fileName) {
    QImage card(kCoverSize, kCoverSize, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    const QRectF rect(kCardInset, kCardInset, kCoverSize - 2 * kCardInset,
                      kCoverSize - 2 * kCardInset);

    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QSvgRenderer picture(QStringLiteral(":/images/lmusic.svg"));
    picture.render(&painter, rect);

    // Text needs the GUI's font database; a command-line process has none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        diagnostics::note("title card drawn without its file name (no GUI)");
        return card;
    }
    // Font matching falls back to the system font when no "Arial" (or a
    // metric-compatible stand-in) is installed.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(Qt::white);
    QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Clear of the rounded corners, and of the kind badge a tile lays over
    // the card's top right corner.
    const qreal side = kCoverSize / 6.0;
    painter.drawText(rect.adjusted(side, kCardInset, -side, -kCardInset), fileName, option);
    return card;
}

QImage BLModel::coverFrame(const MediaTime& time) const {
    if (!asset) return {};
    ImageGenerator generator(asset);
    generator.maximumSize = QSizeF(kCoverSize, kCoverSize);
    // Upright, and the frame at the selection's start rather than the nearest
    // key frame, so that the cover follows the selection as the user moves it.
    generator.appliesPreferredTrackTransform = true;
    generator.requestedTimeToleranceBefore = MediaTime::zero();
    generator.requestedTimeToleranceAfter = MediaTime::zero();
    std::optional<BLError> error;
    QImage frame = generator.copyImageAtTime(time, nullptr, &error);
    if (frame.isNull() && error) diagnostics::note("no cover frame: " + error->detail);
    return frame;
}

QImage BLModel::makeCover() const {
    QImage cover = coverFrame(cutRange.start);
    if (cover.isNull() && url.isLocalFile()) {
        const QString path = url.toLocalFile();
        cover = FileCover::cachedThumbnail(path, kCoverSize);
        if (cover.isNull()) cover = FileCover::typeIcon(path, kCoverSize);
    }
    return cover;
}

void BLModel::loadCover(const std::function<void()>& completion) {
    // Built aside and stored once, so that a reader never sees a half-made cover.
    image = makeCover();
    if (completion) completion();
}

void BLModel::coverInBackground(const std::shared_ptr<BLModel>& model, QObject* context,
                                bool frameOnly, std::function<void()> done) {
    if (!model || !context) return;
    // The pool holds copies of what it reads, so the item may be dropped by
    // its holders meanwhile; `image` itself is only touched on the GUI side.
    QPointer<QObject> guard(context);
    runInBackground([model, guard, frameOnly, done = std::move(done), url = model->url,
                     range = model->cutRange, type = model->type, asset = model->asset] {
        BLModel reader;
        reader.url = url;
        reader.cutRange = range;
        reader.type = type;
        reader.asset = asset;
        QImage cover = frameOnly ? reader.coverFrame(range.start) : reader.makeCover();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [model, guard, frameOnly, done, cover = std::move(cover)] {
                if (!guard) return;
                if (!frameOnly || !cover.isNull()) model->image = cover;
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void BLModel::loadCoverInBackground(const std::shared_ptr<BLModel>& model, QObject* context,
                                    std::function<void()> done) {
    coverInBackground(model, context, false, std::move(done));
}

void BLModel::refreshCoverInBackground(const std::shared_ptr<BLModel>& model, QObject* context,
                                       std::function<void()> done) {
    if (!model || model->type != BLModelType::video) return;
    coverInBackground(model, context, true, std::move(done));
}

void BLModel::refreshCover() {
    if (type != BLModelType::video) return;
    const QImage frame = coverFrame(cutRange.start);
    if (!frame.isNull()) image = frame;
}

}  // namespace brindle

#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

#include "BLAudioPlayerView.h"
#include "BLCommonRootViewController.h"
#include "BLContentFlagView.h"
#include "BLModel.h"
#include "BLPlayer.h"
#include "BLRootView.h"
#include "BLSliderView.h"
#include "KTPlayStatus.h"
#include "MediaTime.h"
#include "PlayerView.h"
#include "PreviewPlayer.h"
#include "TimelineFeeder.h"

namespace brindle {

// A tool over one media file: the preview player plays the selected part, the
// range slider chooses it, labels show its start, end, length and the play
// position, and Save exports it. A tool's view names its parts: "sliderView",
// "videoPlayView" or "audioPlayView", "startLabel", "endLabel",
// "durationLabel", "currentLabel", "saveButton" (and "controlBtn").
class BLRootViewController : public BLCommonRootViewController, public BLSliderViewDelegete {
    Q_OBJECT
    Q_PROPERTY(QString start READ start NOTIFY startChanged)
    Q_PROPERTY(QString end READ end NOTIFY endChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)

  public:
    static constexpr int kStartHandle = 16;
    static constexpr int kEndHandle = 1;

    explicit BLRootViewController(QObject* parent = nullptr);
    ~BLRootViewController() override;

    // The preview player, made on first use with its 1-second observer.
    BLPlayer* player();
    const std::shared_ptr<BLModel>& model() const { return model_; }
    KTPlayStatus status() const { return status_; }

    BLSliderView* sliderView() const { return sliderView_; }
    PlayerView* videoPlayView() const { return videoPlayView_; }
    BLAudioPlayerView* audioPlayView() const { return audioPlayView_; }

    QString start() const;
    QString end() const;
    QString duration() const;
    QString current() const { return current_; }
    const std::optional<MediaTime>& currentTime() const { return currentTime_; }
    // Shows `time`, kept inside the selection; none shows 0.
    void setCurrentTime(std::optional<MediaTime> time);

    virtual void playSelection(float rate);
    virtual void selectionChanged(const TimeRange& range, int handle);
    virtual void refreshSelection(int handle);
    virtual void positionChanged(double fraction) { Q_UNUSED(fraction); }
    // Makes `made` (an opened file) the tool's item: slider, player and
    // labels. `completion` runs once the item is in place. GUI work only.
    virtual void loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion = {});

    // Opens the first of `urls` off the GUI thread and shows it when it
    // lands (importURL).
    void importURLs(const QList<QUrl>& urls) override;
    // Opens `url` on the engine's pool; when it lands it becomes the item and
    // the content is shown, then `then(true)`. A file that is no media alerts
    // with its name and changes nothing, then `then(false)`. Of imports that
    // overlap, only the last one asked for lands.
    void importURL(const QUrl& url, std::function<void(bool shown)> then = {});
    void importOpened(std::shared_ptr<const Asset> asset, const QUrl& url) override;
    // Asked when an opened file lands, before it is shown: false drops it
    // (the tool says why).
    virtual bool acceptsImport() { return true; }
    // An item already open becomes the tool's item and its content is shown.
    void showOpened(std::shared_ptr<BLModel> made);
    std::shared_ptr<const Asset> assetForExportOptions() const override;
    void stopPreview() override;
    void sliderViewRangeChanged(const TimeRange& range, int selectFlag) override;

    // Space plays or pauses; Left/Right step one frame (sound: 0.1 s), with
    // Shift one second; Home/End go to the selection's ends; I and O set its
    // start and end at the playhead.
    bool playerKey(int key, Qt::KeyboardModifiers modifiers) override;
    // The player plays something other than the file's selection (a preview
    // of the cut): playback is not pulled back into the selection.
    virtual bool playsOtherThanSelection() const { return false; }
    // Zooms the range slider (and the waveform with it).
    bool zoomView(ViewZoom zoom) override;
    // One step of Left/Right: a frame of the movie (its stated rate, else
    // 25 per second), a tenth of a second of sound.
    MediaTime stepTime() const;
    // The paused playhead moves to `time`, kept inside the selection.
    void placePlayhead(MediaTime time);
    // Sets the selection's start (kStartHandle) or end (kEndHandle) to
    // `seconds` inside the file; the other end moves only where the
    // selection would be shorter than the slider's 3-second floor.
    void setSelectionEdge(int handle, double seconds);

    // True while the loaded file is still where it was opened from (or
    // nothing is loaded). A file that has gone is said in an alert naming
    // it, and the tool returns to its import area, ready for another.
    bool checkSourceStillThere();
    bool sourceStillThere() override { return checkSourceStillThere(); }

    // The play/stop button ("controlBtn"), where the tool's view has one.
    QAbstractButton* controlBtn() const { return controlBtn_; }

  public slots:
    void command_SAVE() override;
    // The play/stop button: pauses a playing preview, otherwise plays the selection.
    virtual void playAction();

  signals:
    void startChanged();
    void endChanged();
    void durationChanged();
    void currentChanged();

  protected:
    void loadView() override;
    // The player observer's tick: the shown time, the waveform's progress.
    virtual void playerTick(const MediaTime& time);
    // True when playing from `time` may carry on: inside the selection and at
    // least a second before its end.
    bool canPlayOnFrom(const MediaTime& time) const;
    void setModel(std::shared_ptr<BLModel> model) { model_ = std::move(model); }
    void announceSelection();
    BLModelType modelType() const;
    // Shows the selection's start or end (`handle`) in the view's time field
    // `fieldName`, whose typed times set it, with the label as its caption; a
    // view without the field shows the whole text in the label.
    void bindTimeField(const char* labelName, const char* fieldName, int handle);
    // Wires "controlBtn" to `playAction`, its picture to the player's state.
    void bindPlayButton();
    // The button's picture and tip: stop while playing, play otherwise.
    virtual void showPlayState();
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PreviewPlayer player_{[this](const MediaTime& time) { playerTick(time); }};
    std::shared_ptr<BLModel> model_;
    quint64 importSerial_ = 0;  // the import whose file may land
    KTPlayStatus status_;
    QPointer<BLSliderView> sliderView_;
    // A view with a timeline strip (the Video Trimmer's) has it fed here.
    QPointer<TimelineFeeder> timeline_;
    QPointer<PlayerView> videoPlayView_;
    QPointer<BLAudioPlayerView> audioPlayView_;
    QString current_;
    std::optional<MediaTime> currentTime_;
    QPointer<QAbstractButton> controlBtn_;
};

// The play/stop pictures of the tools' play buttons.
QIcon playStateIcon(bool playing, const QColor& colour);
// ... in the application's button text colour.
QIcon playStateIcon(bool playing);
// Shows `playing` on a tool's play button: its picture in the button's text
// colour (so it shows on a dark window too), its tip, and its "playing" property.
void drawPlayState(QAbstractButton* button, bool playing);

// A tool's view: its interface file laid out on the tool's root view, as one
// content part the drop area replaces until something is loaded.
template <class Form>
BLRootView* toolViewFrom() {
    auto* root = new BLRootView;
    auto* content = new BLContentFlagView(root);
    Form().setupUi(content);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return root;
}

}  // namespace brindle

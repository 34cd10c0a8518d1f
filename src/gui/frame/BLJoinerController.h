#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "BLBrowserView.h"
#include "BLBrowserViewDelegete.h"
#include "BLCommonRootViewController.h"
#include "BLModel.h"
#include "BLPlayer.h"
#include "BLSingleSlider.h"
#include "Composition.h"
#include "Debouncer.h"
#include "MediaTime.h"
#include "PreviewPlayer.h"

namespace brindle {

// What the two joiners share: the items shown as tiles in the media browser
// (whose data source and delegate this is), one composition of every item's
// selected part rebuilt on each change, its preview with a progress slider
// that resumes 100 ms after the last move, and the play/stop button.
//
// A joiner's view names its parts: "browserView" (in a scroll area),
// "playerSlider", "durationLabel", "currentLabel", "controlBtn" and
// "saveButton".
class BLJoinerController : public BLCommonRootViewController,
                           public BLBrowserViewDelegete,
                           public BLSingleSliderDelegete {
    Q_OBJECT
    Q_PROPERTY(double player_progress_rate READ player_progress_rate WRITE set_player_progress_rate
                   NOTIFY player_progress_rateChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)

  public:
    explicit BLJoinerController(QObject* parent = nullptr);
    ~BLJoinerController() override;

    // The preview player, made on first use with its 1-second observer.
    BLPlayer* player();

    BLBrowserView* browserView() const { return browserView_; }
    BLSingleSlider* playerSlider() const { return playerSlider_; }
    QAbstractButton* controlBtn() const { return controlBtn_; }
    const std::vector<std::shared_ptr<BLModel>>& items() const { return items_; }
    // The composition the preview plays and Save writes; a new one after
    // every change, so a running export keeps the one it was given.
    const std::shared_ptr<Composition>& joined() const { return joined_; }
    // Runs the resume after a slider move.
    Debouncer& trackOperation() { return trackOperation_; }

    double player_progress_rate() const { return player_progress_rate_; }
    void set_player_progress_rate(double rate);
    QString duration() const { return duration_; }
    QString current() const { return current_; }

    void importURLs(const QList<QUrl>& urls) override;
    // Opened files join the end of the list, in their order.
    void addItems(std::vector<std::shared_ptr<BLModel>> opened);
    // Space plays or pauses the joined preview; Left/Right step it one frame
    // (sound: 0.1 s), with Shift one second; Home/End go to its ends.
    bool playerKey(int key, Qt::KeyboardModifiers modifiers) override;
    // Items whose files have gone since they were added leave the list, and
    // an alert names them; true when every file is still there.
    bool sourceStillThere() override;
    std::shared_ptr<const Asset> assetForExportOptions() const override;
    void stopPreview() override;

    int numberOfItemsOf(BLBrowserView* browser) override;
    std::vector<std::shared_ptr<BLModel>> itemsOf(BLBrowserView* browser) override;
    std::shared_ptr<BLModel> itemOf(int index, BLBrowserView* browser) override;
    bool moveAt(int from, int to, BLBrowserView* browser) override;
    void removeWithItem(const std::shared_ptr<BLModel>& item, BLBrowserView* browser) override;
    void changeSelectedPartOf(const std::shared_ptr<BLModel>& item,
                              BLBrowserView* browser) override;
    void begin_adjust_cut_rangeOf(const std::shared_ptr<BLModel>& item,
                                  BLBrowserView* browser) override;
    void beginDragingWithItem(const std::shared_ptr<BLModel>& item,
                              BLBrowserView* browser) override;

    void singleSliderValueChanged(double value, BLSingleSlider* slider) override;

  public slots:
    void command_SAVE() override;
    // Pauses a playing preview; otherwise plays, from the start when at the end.
    void playAction();
    // Seeks to `player_progress_rate` and resumes 100 ms after the last call.
    void track_player_slider();

  signals:
    void player_progress_rateChanged();
    void durationChanged();
    void currentChanged();
    // A new composition is in the preview.
    void rebuilt();

  protected:
    void loadView() override;
    // The kind of the items this joiner opens.
    virtual BLModelType itemType() const = 0;
    // The joining recipe over the items' selected parts.
    virtual std::shared_ptr<Composition> joinedComposition(
        const std::vector<std::shared_ptr<BLModel>>& items) const = 0;
    // The play panel of the browser plays sound (with its bars) or pictures.
    virtual bool playsAudio() const = 0;
    // Called after each rebuild with the new composition.
    virtual void compositionRebuilt(const std::shared_ptr<Composition>& joined) {
        Q_UNUSED(joined);
    }
    // The player observer's tick (and time zero after a rebuild).
    virtual void playheadMoved(const MediaTime& time, double fraction) {
        Q_UNUSED(time);
        Q_UNUSED(fraction);
    }
    void rebuild();
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showPlayState();
    void updatePlayhead(const MediaTime& time);
    void redrawBrowser();

    QPointer<BLBrowserView> browserView_;
    PreviewPlayer player_{[this](const MediaTime& time) { updatePlayhead(time); }};
    QPointer<BLSingleSlider> playerSlider_;
    double player_progress_rate_ = 0;
    Debouncer trackOperation_;
    QString duration_;
    QString current_;
    std::vector<std::shared_ptr<BLModel>> items_;
    QPointer<QAbstractButton> controlBtn_;
    std::shared_ptr<Composition> joined_;
};

}  // namespace brindle

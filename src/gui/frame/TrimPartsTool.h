#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <optional>

#include "BLRootView.h"
#include "BLRootViewController.h"
#include "BLSaveAcessViewController.h"
#include "BLSliderView.h"
#include "Background.h"
#include "PartsSave.h"
#include "TrimParts.h"

namespace brindle {

// A trimmer that keeps several parts of its file: its view's "partsView"
// lists them beside the slider, and Save writes them joined or one file per
// part through the same engine job brindle-cli's `--part` runs. With no part
// in the list, Save writes the selection as it always has.
template <class Base>
class TrimPartsTool : public Base {
  public:
    using Base::Base;

    TrimParts* trimParts() const { return parts_; }

    // A part is chosen in the list: the slider shows it and edits it.
    void selectionChanged(const TimeRange& range, int handle) override {
        stopPreview();
        Base::selectionChanged(range, handle);
        if (parts_ && !showingPart_) parts_->selectionEdited(range);
    }

    void loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion = {}) override {
        stopPreview();
        QPointer<TrimParts> parts(parts_);
        // Parts belong to the file they were made on.
        Base::loadMedia(std::move(made), [parts, completion] {
            if (parts) parts->clear();
            if (completion) completion();
        });
    }

    void saveWithParameters(const std::shared_ptr<const Asset>& asset, const BLUnitPars& record,
                            bool isAudio) override {
        stopPreview();
        if (!parts_ || parts_->count() == 0)
            return Base::saveWithParameters(asset, record, isAudio);
        this->prepareExportOptions();
        QStringList extensions;
        for (const auto& ext : BLSaveJob::offeredExtensions(asset, isAudio, this->toolIdentifier()))
            extensions.append(QString::fromStdString(ext));
        if (auto* extra = this->save_extra_controller()) extra->setExportTypes(extensions);
        if (extensions.isEmpty()) return;
        QPointer<TrimPartsTool> self(this);
        this->runSavePanel({extensions.first()}, this->window(),
                           [self, record, isAudio](const QUrl& url) {
                               if (self) self->exportParts(record, isAudio, url);
                           });
    }

    // With two parts or more the panel also asks for one file or one per part.
    void runSavePanel(const QStringList& extensions, QWidget* w,
                      std::function<void(const QUrl&)> completion) override {
        if (!parts_ || parts_->count() < 2) return Base::runSavePanel(extensions, w, completion);
        if (this->isOpeningPanel() || this->isRunningJob()) return;
        this->setOpeningPanel(true);
        SavePanel* panel = this->spanel();
        panel->setAllowedExtensions(extensions);
        panel->setAccessory(nullptr);
        QWidget* options = nullptr;
        if (auto* extra = this->save_extra_controller()) {
            const auto asset = this->assetForExportOptions();
            const QSizeF size = asset ? BLUnitKit::videoSize(*asset) : QSizeF(0, 0);
            options = extra->accessoryView(this->toolIdentifier(), size);
        }
        panel->setAccessory(parts_->saveAccessory(options));
        QPointer<TrimPartsTool> self(this);
        panel->begin(w, [self, completion](std::optional<QUrl> url) {
            if (!self) return;
            self->setOpeningPanel(false);
            if (url && completion) completion(*url);
        });
    }

    // While the cut plays, the slider and the labels keep showing the file.
    void playerTick(const MediaTime& time) override {
        if (!previewing_) Base::playerTick(time);
    }
    bool playsOtherThanSelection() const override { return previewing_; }
    // Space pauses and resumes the preview; the other keys go back to the file.
    void playAction() override {
        if (!previewing_) return Base::playAction();
        BLPlayer* p = this->player();
        if (p->rate() != 0)
            p->pause();
        else
            p->play();
    }
    bool playerKey(int key, Qt::KeyboardModifiers modifiers) override {
        if (previewing_ && !(key == Qt::Key_Space && modifiers == Qt::NoModifier)) stopPreview();
        return Base::playerKey(key, modifiers);
    }

  protected:
    void loadView() override {
        Base::loadView();
        auto* view = this->view()->template findChild<TrimPartsView*>(QStringLiteral("partsView"));
        if (!view) return;
        parts_ = new TrimParts(view, this->sliderView(), this->view(), this);
        QPointer<TrimPartsTool> self(this);
        QObject::connect(parts_, &TrimParts::addRequested, this, [self] {
            if (self && self->model()) self->parts_->addPart(self->model()->cutRange);
        });
        QObject::connect(parts_, &TrimParts::partChosen, this, [self](const TimeRange& range) {
            if (self) self->showPart(range);
        });
        QObject::connect(parts_, &TrimParts::previewRequested, this,
                         [self](const std::vector<TimeRange>& ranges) {
                             if (self) self->startPreview(ranges);
                         });
        QObject::connect(parts_, &TrimParts::previewStopRequested, this, [self] {
            if (self) self->stopPreview();
        });
        QObject::connect(parts_, &TrimParts::partsChanged, this, [self] {
            if (self) self->stopPreview();
        });
    }

  public:
    bool isPreviewing() const { return previewing_; }

    // Plays `ranges` of the file joined, from the composition the parts'
    // Save renders, in the tool's player.
    void startPreview(const std::vector<TimeRange>& ranges) {
        if (!this->model() || ranges.empty()) return;
        BLSaveRequest save;
        save.record.asset = this->model()->asset;
        const auto joined = PartsSave::joinedRequest(save, ranges).record.asset;
        BLPlayer* p = this->player();
        p->pause();
        p->replaceCurrentItem(PlayerItem::create(joined));
        p->seekToTime(MediaTime::zero());
        previewing_ = true;
        if (parts_) parts_->setPreviewing(true);
        p->play();
    }

    // Back to the file, at the selection's start, paused.
    void stopPreview() {
        if (!previewing_) return;
        previewing_ = false;
        if (parts_) parts_->setPreviewing(false);
        BLPlayer* p = this->player();
        p->pause();
        if (!this->model()) {
            p->replaceCurrentItem(nullptr);
            return;
        }
        auto item = PlayerItem::create(this->model()->asset);
        item->setForwardPlaybackEndTime(this->model()->cutRange.end());
        p->replaceCurrentItem(item);
        p->seekToTime(this->model()->cutRange.start);
    }

  private:
    void showPart(const TimeRange& range) {
        if (!this->model()) return;
        showingPart_ = true;
        if (BLSliderView* slider = this->sliderView()) slider->setRange(range);
        Base::selectionChanged(range, BLRootViewController::kStartHandle);
        showingPart_ = false;
    }

    // The parts' Save: the same job as brindle-cli's `--part ... [--split]`.
    void exportParts(const BLUnitPars& record, bool isAudio, const QUrl& url) {
        PartsSaveRequest request;
        request.save.record = record;
        request.save.isAudio = isAudio;
        request.save.tool = this->toolIdentifier();
        if (auto* extra = this->save_extra_controller()) {
            request.save.extension = extra->export_ext().toStdString();
            request.save.factor = double(extra->factor());
            request.save.choices.fastCut = extra->fastCut();
        }
        request.save.destination = url;
        request.parts = parts_->parts();
        request.split = parts_->count() > 1 && parts_->split();
        this->run(std::make_shared<PartsJob>(std::move(request)));
    }

    QPointer<TrimParts> parts_;
    bool showingPart_ = false;
    bool previewing_ = false;
};

}  // namespace brindle

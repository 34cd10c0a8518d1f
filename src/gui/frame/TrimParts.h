#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "MediaTime.h"

class QComboBox;

namespace Ui {
class TrimPartsView;
}

namespace brindle {

class BLSliderView;

// The parts list beside a trimmer's slider, loaded from its interface file.
class TrimPartsView : public QWidget {
    Q_OBJECT
  public:
    explicit TrimPartsView(QWidget* parent = nullptr);
    ~TrimPartsView() override;
    Ui::TrimPartsView* ui() const { return ui_.get(); }

  private:
    std::unique_ptr<Ui::TrimPartsView> ui_;
};

// The parts a trimmer keeps of its one file, in the order they are saved:
// added from the selection, chosen to be edited with the slider, deleted,
// dragged into another order, and drawn on the slider's chute. No media work.
class TrimParts : public QObject {
    Q_OBJECT
  public:
    // "A" adds a part while `keyScope` (the tool's view) shows.
    TrimParts(TrimPartsView* view, BLSliderView* slider, QWidget* keyScope,
              QObject* parent = nullptr);
    ~TrimParts() override;

    std::vector<TimeRange> parts() const;  // in list order
    int count() const;
    int selectedRow() const;  // -1 for none
    void select(int row);

    // Keeps `range` as the last part; no part is chosen afterwards, so the
    // slider picks the next one freely.
    void addPart(const TimeRange& range);
    void removeSelected();
    void clear();
    // The slider moved: the chosen part, if any, takes its selection.
    void selectionEdited(const TimeRange& range);

    // The save panel's accessory: `options` (may be null) above the choice of
    // one file or one file per part. Made anew for each panel.
    QWidget* saveAccessory(QWidget* options);
    // The choice last made there: one file per part.
    bool split() const { return split_; }
    void setSplit(bool split) { split_ = split; }

    // What a preview of the seams plays, as ranges of the file to join in
    // order: `around` before and after each place two parts meet (the end of
    // one, the start of the next), a part shorter than that whole.
    static std::vector<TimeRange> seamRanges(const std::vector<TimeRange>& parts,
                                             const MediaTime& around);
    // The preview button shows whether a preview plays.
    void setPreviewing(bool previewing);

  signals:
    void partsChanged();
    // A part was chosen in the list: the slider is to show it.
    void partChosen(const TimeRange& range);
    // "Add part" or its key: the caller adds the selection.
    void addRequested();
    // "Preview cut": play the ranges joined (the seams or all of the parts);
    // pressed again while a preview plays: stop it.
    void previewRequested(const std::vector<TimeRange>& ranges);
    void previewStopRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void renumber();
    void placeOverlay();

    QPointer<TrimPartsView> view_;
    QPointer<BLSliderView> slider_;
    QPointer<QWidget> overlay_;
    QPointer<QWidget> accessory_;
    QPointer<QComboBox> choice_;
    bool split_ = false;
    bool previewing_ = false;
};

}  // namespace brindle

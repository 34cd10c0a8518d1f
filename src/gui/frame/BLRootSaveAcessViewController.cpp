/*
 * Holds a save panel's export choices as notifying properties. Every setter except
 * `set_export_ext` signals only on a real change. `accessoryView` asks ExportOptions which option
 * widgets a tool shows. It detaches every part from the previous container and deletes that
 * container. It then stacks the chosen parts in a new fixed-size container and records the picture
 * size and tool that `dimension` reads. The parts and the current container are deleted with this
 * controller.
 */
#include "BLRootSaveAcessViewController.h"

#include <QWidget>

#include <algorithm>

#include "ExportOptions.h"

namespace brindle {

BLRootSaveAcessViewController::BLRootSaveAcessViewController(QObject* parent) : QObject(parent) {}

// Parts go first. Deleting a child removes it from its parent, so the container deleted afterwards
// no longer holds them.
BLRootSaveAcessViewController::~BLRootSaveAcessViewController() {
    for (QWidget* part :
         {gif_part_.data(), format_part_.data(), scale_part_.data(), cut_part_.data()}) delete part;
    delete container_.data();
}

void BLRootSaveAcessViewController::setExportTypes(const QStringList& types) {
    export_types_ = types;
    emit export_typesChanged();
    // An empty list leaves an empty extension; otherwise the first type becomes the choice.
    set_export_ext(types.isEmpty() ? QString() : types.first());
}

// No equality check here: both signals fire even when the extension is unchanged.
void BLRootSaveAcessViewController::set_export_ext(const QString& ext) {
    export_ext_ = ext;
    emit export_extChanged();
    emit exportTypeChanged(ext);
}

void BLRootSaveAcessViewController::setFactor(float factor) {
    // A new factor changes the size text too, so both signals fire.
    if (factor_ == factor) return;
    factor_ = factor;
    emit factorChanged();
    emit dimensionChanged();
}

void BLRootSaveAcessViewController::setRepeatForever(bool on) {
    if (isRepeatForever_ == on) return;
    isRepeatForever_ = on;
    emit isRepeatForeverChanged();
}

void BLRootSaveAcessViewController::setLoopCount(int count) {
    if (loopCount_ == count) return;
    loopCount_ = count;
    emit loopCountChanged();
}

void BLRootSaveAcessViewController::setDeleayTime(double seconds) {
    if (deleayTime_ == seconds) return;
    deleayTime_ = seconds;
    emit deleayTimeChanged();
}

QVariantList BLRootSaveAcessViewController::scale_factors() const {
    QVariantList out;
    // Each factor is wrapped as a QVariant for the list property.
    for (float f : ExportOptions::scaleFactors()) out.append(QVariant::fromValue(f));
    return out;
}

QString BLRootSaveAcessViewController::dimension() const {
    // Uses the picture size and tool recorded by the last `accessoryView` that built a container.
    return ExportOptions::dimensionText(video_size_, factor_, tool_);
}

int BLRootSaveAcessViewController::gifLoopValue() const {
    return ExportOptions::gifLoopValue(isRepeatForever_, loopCount_);
}

// The widgets are only referenced here; they are reparented when a container is built.
void BLRootSaveAcessViewController::setParts(QWidget* gif, QWidget* format, QWidget* scale,
                                            QWidget* cut) {
    gif_part_ = gif;
    format_part_ = format;
    scale_part_ = scale;
    cut_part_ = cut;
}

void BLRootSaveAcessViewController::setFastCut(bool on) {
    if (fastCut_ == on) return;
    fastCut_ = on;
    emit fastCutChanged();
}

QWidget* BLRootSaveAcessViewController::accessoryView(ToolIdentifier tool, QSizeF pictureSize) {
    std::vector<QWidget*> parts;
    for (ExportOptionPart part : ExportOptions::partsFor(tool)) {
        // Any part kind other than Gif, Format or Cut maps to the scale part.
        QWidget* w = part == ExportOptionPart::Gif      ? gif_part_.data()
                     : part == ExportOptionPart::Format ? format_part_.data()
                     : part == ExportOptionPart::Cut    ? cut_part_.data()
                                                        : scale_part_.data();
        // Kinds whose widget was never handed over, or has been deleted, are skipped.
        if (w) parts.push_back(w);
    }
    // Returns before anything is detached, so the previous container, size and tool stay as they
    // were.
    if (parts.empty()) return nullptr;

    // Parts leave the previous container before it goes.
    for (QWidget* part :
         {gif_part_.data(), format_part_.data(), scale_part_.data(), cut_part_.data()})
        if (part) {
            part->hide();
            part->setParent(nullptr);
        }
    // The parts were detached above, so deleting the old container leaves them alive.
    delete container_.data();

    constexpr int kGap = 2, kMargin = 10;
    int w = 0, h = 0;
    for (QWidget* part : parts) {
        // Each part is sized at least to its minimum, even when its hint is smaller.
        const QSize size = part->sizeHint().expandedTo(part->minimumSize());
        part->resize(size);
        w = std::max(w, size.width());
        h += size.height();
    }
    // Example: parts of 200×40 and 150×30 give w = 200 and h = 70 + 2 = 72, so the container is
    // 220×92.
    h += kGap * int(parts.size() - 1);
    // Made without a parent; this controller deletes it, on the next build or in its destructor.
    auto* container = new QWidget;
    container->setFixedSize(w + 2 * kMargin, h + 2 * kMargin);
    // Stacked from the bottom up in list order, each centred.
    int bottom = kMargin + h;
    for (QWidget* part : parts) {
        part->setParent(container);
        // For the example above, the first part lands at (10, 42). The second lands at (35, 10),
        // centred in the 200-wide column.
        part->move(kMargin + (w - part->width()) / 2, bottom - part->height());
        part->show();
        bottom -= part->height() + kGap;
    }
    container_ = container;
    video_size_ = pictureSize;
    tool_ = tool;
    // The tool and size just changed, so the size text may have changed.
    emit dimensionChanged();
    return container;
}

}  // namespace brindle

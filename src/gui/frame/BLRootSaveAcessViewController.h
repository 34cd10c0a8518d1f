#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>

#include "ToolIdentifier.h"

class QWidget;

namespace brindle {

// The export options a save panel carries: format, scale with the size the
// file will have, and the GIF's loop and delay. The choices last for as long
// as the tool does; the format list restarts with every save.
class BLRootSaveAcessViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList export_types READ export_types NOTIFY export_typesChanged)
    Q_PROPERTY(QString export_ext READ export_ext WRITE set_export_ext NOTIFY export_extChanged)
    Q_PROPERTY(QSizeF video_size READ video_size)
    Q_PROPERTY(float factor READ factor WRITE setFactor NOTIFY factorChanged)
    Q_PROPERTY(bool isRepeatForever READ isRepeatForever WRITE setRepeatForever NOTIFY
                   isRepeatForeverChanged)
    Q_PROPERTY(int loopCount READ loopCount WRITE setLoopCount NOTIFY loopCountChanged)
    Q_PROPERTY(double deleayTime READ deleayTime WRITE setDeleayTime NOTIFY deleayTimeChanged)
    Q_PROPERTY(QVariantList scale_factors READ scale_factors CONSTANT)
    Q_PROPERTY(QString dimension READ dimension NOTIFY dimensionChanged)
    Q_PROPERTY(bool fastCut READ fastCut WRITE setFastCut NOTIFY fastCutChanged)

  public:
    explicit BLRootSaveAcessViewController(QObject* parent = nullptr);
    ~BLRootSaveAcessViewController() override;

    QStringList export_types() const { return export_types_; }
    void setExportTypes(const QStringList& types);
    QString export_ext() const { return export_ext_; }
    void set_export_ext(const QString& ext);
    QSizeF video_size() const { return video_size_; }
    float factor() const { return factor_; }
    void setFactor(float factor);
    bool isRepeatForever() const { return isRepeatForever_; }
    void setRepeatForever(bool on);
    int loopCount() const { return loopCount_; }
    void setLoopCount(int count);
    double deleayTime() const { return deleayTime_; }
    void setDeleayTime(double seconds);
    QVariantList scale_factors() const;
    // Copy the pictures a trim or join keeps unchanged (where that is exact).
    bool fastCut() const { return fastCut_; }
    void setFastCut(bool on);
    QString dimension() const;
    // What the GIF writer gets for the loop choice.
    int gifLoopValue() const;

    // The parts this tool shows, stacked in a new container (none: nullptr,
    // and the size stays as it was). The container and its parts belong to
    // this controller.
    QWidget* accessoryView(ToolIdentifier tool, QSizeF pictureSize);

    QWidget* gif_part() const { return gif_part_; }
    QWidget* format_part() const { return format_part_; }
    QWidget* scale_part() const { return scale_part_; }
    QWidget* cut_part() const { return cut_part_; }

  signals:
    void exportTypeChanged(const QString& ext);
    void export_typesChanged();
    void export_extChanged();
    void factorChanged();
    void isRepeatForeverChanged();
    void loopCountChanged();
    void deleayTimeChanged();
    void dimensionChanged();
    void fastCutChanged();

  protected:
    // Subclasses hand over the parts they loaded.
    void setParts(QWidget* gif, QWidget* format, QWidget* scale, QWidget* cut);

  private:
    QStringList export_types_;
    QString export_ext_;
    QSizeF video_size_;
    ToolIdentifier tool_ = ToolIdentifier::None;
    float factor_ = 1.0f;
    bool isRepeatForever_ = true;
    int loopCount_ = 0;
    double deleayTime_ = 0.05;
    bool fastCut_ = true;
    QPointer<QWidget> gif_part_, format_part_, scale_part_, cut_part_;
    QPointer<QWidget> container_;
};

}  // namespace brindle

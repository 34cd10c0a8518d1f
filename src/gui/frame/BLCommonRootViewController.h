#pragma once

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "BLBool.h"
#include "BLError.h"
#include "BLSaveJob.h"
#include "BLUnitKit.h"
#include "Dialogs.h"
#include "Job.h"
#include "ToolIdentifier.h"

class QWidget;

namespace brindle {

class Asset;
class Player;
class BLProgressPanel;
class BLRootView;
class BLSaveAcessViewController;
class BLTopViewController;

// What every tool shares: its view with the drop area until media is loaded,
// the import panel, the save panel with the export options, the progress
// sheet with Stop, and the save route through the engine's save job.
class BLCommonRootViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isHasContent READ isHasContent WRITE setHasContent NOTIFY isHasContentChanged)
    Q_PROPERTY(bool isOpeningPanel READ isOpeningPanel NOTIFY isOpeningPanelChanged)
    Q_PROPERTY(bool isRunningJob READ isRunningJob NOTIFY isRunningJobChanged)

  public:
    explicit BLCommonRootViewController(QObject* parent = nullptr);
    ~BLCommonRootViewController() override;

    // The tool's view, loaded on first use.
    BLRootView* view();
    BLTopViewController* topViewController();
    BLSaveAcessViewController* save_extra_controller() const { return save_extra_.get(); }
    BLProgressPanel* progssPanel();
    SavePanel* spanel();
    const std::shared_ptr<BLBool>& stopCommand() const { return stopCommand_; }

    bool isHasContent() const { return isHasContent_; }
    void setHasContent(bool on);
    bool isOpeningPanel() const { return isOpeningPanel_; }
    bool isRunningJob() const { return isRunningJob_; }

    // Every preview player any tool makes is handed to `setup` once made:
    // tests give it a sound output they step.
    static void setPlayerSetup(std::function<void(Player&)> setup);
    static void setUpPlayer(Player& player);

    virtual void showImportArea();
    virtual void showContent();
    virtual void importURLs(const QList<QUrl>& urls);
    // A file the window has opened already (`brindle FILE`): tools that hold
    // one item take it as it is; the others import its URL.
    virtual void importOpened(std::shared_ptr<const Asset> asset, const QUrl& url) {
        Q_UNUSED(asset);
        importURLs({url});
    }
    virtual void prepareExportOptions();
    virtual void performSave();
    virtual ToolIdentifier toolIdentifier() const { return ToolIdentifier::None; }
    virtual void openImportPanel();
    virtual std::shared_ptr<const Asset> assetForExportOptions() const { return nullptr; }
    // Opens the save panel offering `extensions` (the formats; the tool's
    // last one chosen first) beside the file saveSourceFile names.
    virtual void runSavePanel(const QStringList& extensions, QWidget* window,
                              std::function<void(const QUrl&)> completion);
    // The file a save is made from, for the panel's folder and name: the
    // first file of the asset the options describe; empty for none.
    virtual QString saveSourceFile() const;
    virtual void showProgressPanel();
    virtual void stopProcessing();
    virtual void saveWithParameters(const std::shared_ptr<const Asset>& asset,
                                    const BLUnitPars& record, bool isAudio);
    virtual void stopPreview() {}
    // Whether the tool's files are all still there; a tool whose file went
    // says so and lets it go (the window asks when it shows the tool again).
    virtual bool sourceStillThere() { return true; }
    // The zoom of the tool's range slider and waveform; false where the
    // tool has none.
    enum class ViewZoom { In, Out, Selection, Whole };
    virtual bool zoomView(ViewZoom zoom) {
        Q_UNUSED(zoom);
        return false;
    }
    // A key for the tool's player (Space, arrows, Home, End, I, O), wherever
    // the focus is in the window; true when the tool took it.
    virtual bool playerKey(int key, Qt::KeyboardModifiers modifiers) {
        Q_UNUSED(key);
        Q_UNUSED(modifiers);
        return false;
    }

    // Runs one Save, whatever the tool: the destination checked once (refused
    // before the sheet opens), the progress sheet, the one stop token cleared
    // and handed to the job, progress kept in an atomic and drawn by one
    // queued refresh (the job's threads never wait for this one), the end
    // queued to `endJob`. `ended` runs on the GUI thread once the job is over
    // (also when it was refused), before the end is reported.
    void run(std::shared_ptr<Job> job, std::function<void()> ended = {});

    // The alert of a save that failed or was refused: its main text names the
    // file and gives the engine's reason in the words brindle-cli prints; the
    // domain and code stay in the details. A stop is left as it is.
    static BLError saveAlert(const BLError& error, const QUrl& destination);
    // Likewise for a file that could not be opened.
    static BLError loadAlert(const BLError& error, const QUrl& file);
    // Likewise for a file the tool cannot work on as it is (a movie without
    // sound to extract, one file to mix): "“NAME”: REASON".
    static BLError fileAlert(const BLError& error, const QUrl& file);

    // The success ending: reveal the file, count the export.
    void finishJob(const QUrl& url);
    // Closes the progress sheet and reports: the file, or the error.
    void endJob(const std::optional<BLError>& error, const QUrl& url);

    // A job of a tool's own pipeline marks itself running, so drops and
    // quitting know (the save route does this itself).
    void setRunningJob(bool on);
    // Quitting mid-job: stop it and wait until it has ended (its partial file
    // gone, an older file kept), at most `kQuitWaitMs`. No event loop runs
    // meanwhile, so it may be called from a destructor; the job's threads
    // never wait for this one, so the wait is short. The job's end is then
    // taken as reported: no alert, no reveal.
    void finishBeforeQuit();
    static constexpr int kQuitWaitMs = 5000;

    // Called on the job's thread with each progress value once it is handed
    // to the window, for every job that starts from now on. Tests use it to
    // keep a job in step with what the window draws; the window itself never
    // makes a job wait.
    static void setProgressTap(std::function<void(float)> tap);

    // The engine call of the save route; tests put their own in its place.
    using SaveRunner = std::function<void(const BLSaveRequest&, std::shared_ptr<BLBool>,
                                          BLUnitKit::Progress, BLUnitKit::Completion)>;
    void setSaveRunner(SaveRunner runner) { saveRunner_ = std::move(runner); }
    static SaveRunner engineSaveRunner();

  public slots:
    virtual void command_SAVE();

  signals:
    void isHasContentChanged();
    void isOpeningPanelChanged();
    void isRunningJobChanged();

  protected:
    // Shows `text` in the view's label `name` now and whenever `changed` is
    // emitted; nothing when the view has no such label.
    template <typename Tool>
    void bindLabel(const char* name, void (Tool::*changed)(), std::function<QString()> text) {
        QLabel* label = labelNamed(name);
        if (!label) return;
        auto refresh = [label, text = std::move(text)] { label->setText(text()); };
        connect(static_cast<Tool*>(this), changed, label, refresh);
        refresh();
    }
    template <typename Tool>
    void bindLabel(const char* name, void (Tool::*changed)(), QString (Tool::*text)() const) {
        Tool* tool = static_cast<Tool*>(this);
        bindLabel(name, changed,
                  std::function<QString()>([tool, text] { return (tool->*text)(); }));
    }
    QLabel* labelNamed(const char* name);
    // Builds the tool's view; tools load their interface file into a BLRootView.
    virtual BLRootView* createToolView();
    virtual void loadView();
    void setOpeningPanel(bool on);
    QWidget* window();
    // The progress handler of a job starting now, for any thread: the latest
    // value is kept and drawn by one queued refresh at a time (at once when
    // called on the GUI thread), on the sheet while this job is the one
    // running. The caller never waits.
    std::function<void(float)> progressHop();
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void exportTo(const BLUnitPars& record, bool isAudio, const QUrl& url);

    QPointer<BLRootView> view_;
    std::unique_ptr<BLTopViewController> topViewController_;
    std::unique_ptr<BLSaveAcessViewController> save_extra_;
    std::unique_ptr<SavePanel> spanel_;
    QPointer<BLProgressPanel> progssPanel_;
    std::shared_ptr<BLBool> stopCommand_ = std::make_shared<BLBool>();
    bool isHasContent_ = false;
    bool isOpeningPanel_ = false;
    bool isRunningJob_ = false;
    bool quitting_ = false;
    quint64 jobSerial_ = 0;
    // The running job's end as its thread reports it, and what runs once
    // when it is over.
    struct JobEnd;
    std::shared_ptr<JobEnd> runningEnd_;
    SaveRunner saveRunner_;
};

}  // namespace brindle

/*
 * Runs the gif command: it checks the arguments, opens the input as a video model with the
 * selection applied, and saves that range as an animated GIF on the calling thread while a job
 * scope shows progress. Each option parser below first sets its default, so empty text is
 * accepted, and returns false for a value it cannot read or that is out of range. runGif turns
 * that false into a usage error. After the run, a stop, an error or success each lead to their own
 * exit code.
 */
#include "GifCommand.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "BLModel.h"
#include "BLUnitKit.h"
#include "BLUnitKitOC.h"
#include "CliCommon.h"
#include "CliJob.h"
#include "ExportOptions.h"
#include "GifJob.h"
#include "GifQuantizer.h"

namespace brindle::cli {

namespace {

// The tool's defaults when the options are not given.
constexpr double kDefaultDelaySeconds = 0.05;

// "forever" plays forever; 0 plays once (no loop block); N is written as N:
// the panel's repeat switch and count, mapped as the panel maps them.
bool loopOf(const QString& text, int& loop) {
    // Set before any parsing, so empty text and "forever" both keep the repeat-forever value.
    loop = ExportOptions::gifLoopValue(true, 0);
    if (text.isEmpty() || text == QLatin1String("forever")) return true;
    bool ok = false;
    const int n = text.toInt(&ok);
    // Anything that is not a whole number, or a count outside the options' loop limits, is
    // refused.
    if (!ok || n < ExportOptions::kMinLoopCount || n > ExportOptions::kMaxLoopCount) return false;
    loop = ExportOptions::gifLoopValue(false, n);
    return true;
}

bool delayOf(const QString& text, double& delay) {
    delay = kDefaultDelaySeconds;
    if (text.isEmpty()) return true;
    bool ok = false;
    delay = text.toDouble(&ok);
    // 655.35 s is 65535 hundredths, the largest delay a GIF frame's 16-bit delay field can hold.
    return ok && delay >= 0 && delay <= 655.35;
}

bool factorOf(const QString& text, double& factor) {
    factor = 1.0;
    // An empty factor keeps the frames at full size.
    if (text.isEmpty()) return true;
    bool ok = false;
    factor = text.toDouble(&ok);
    // Frames are never scaled up, so a factor above 1 would change nothing.
    return ok && factor > 0 && factor <= 1;
}

// 1 (smallest file) to 100 (frames of at most 256 colours kept exactly).
bool qualityOf(const QString& text, int& quality) {
    quality = GifQuantizer::kDefaultQuality;
    if (text.isEmpty()) return true;
    bool ok = false;
    quality = text.toInt(&ok);
    // Text that is not a whole number also fails here, because ok is false.
    return ok && quality >= 1 && quality <= 100;
}

}  // namespace

int runGif(const QStringList& args) {
    CommandOptions options;
    commandOptions("gif", options);
    ParsedArgs parsed;
    // Accepts the job flags, the gif command's own valued options and -o.
    if (!parseArgs(args, JobOptions::flags(), options.values + QStringList{"-o"}, parsed))
        return kExitUsage;
    if (parsed.positional.size() != 1) return usageError("gif takes one input file");
    const QString output = parsed.value("-o");
    if (output.isEmpty()) return usageError("-o OUT.gif is required");
    // The suffix check ignores case, so OUT.GIF passes, while out.png or a name with no suffix is
    // refused.
    if (QFileInfo(output).suffix().toLower() != QLatin1String("gif"))
        return usageError(QStringLiteral("%1: gif writes .gif files").arg(output));
    // These starting values are only placeholders, because each parser sets its own default first.
    double factor = 1.0, delay = kDefaultDelaySeconds;
    int loop = ExportOptions::gifLoopValue(true, 0);
    if (!factorOf(parsed.value("--scale"), factor))
        return usageError("--scale takes a factor above 0 and at most 1");
    if (!delayOf(parsed.value("--delay"), delay))
        return usageError("--delay takes seconds from 0 to 655.35");
    if (!loopOf(parsed.value("--loop"), loop))
        return usageError("--loop takes forever or a count from 0 (play once) to 65535");
    int quality = GifQuantizer::kDefaultQuality;
    if (!qualityOf(parsed.value("--quality"), quality))
        return usageError("--quality takes a whole number from 1 to 100");

    const QString input = parsed.positional.first();
    BLError error;
    auto item = BLModel::create(QUrl::fromLocalFile(QFileInfo(input).absoluteFilePath()),
                                BLModelType::video, false, &error);
    if (!item) return reportError(input, error);
    // A selection that applySelection refuses ends with the usage code. A selection of zero length
    // is reported as a failure of the input.
    if (!applySelection(parsed, *item)) return kExitUsage;
    if (item->cutRange.duration <= MediaTime::zero())
        return reportError(input, BLError::operationFailed("the selection is empty"));

    JobScope job(JobOptions::of(parsed), input, item->cutRange.duration.seconds());
    GifJob::Settings settings;
    settings.asset = item->asset;
    settings.range = item->cutRange;
    settings.factor = factor;
    settings.delay = delay;
    settings.loop = loop;
    settings.quality = quality;
    settings.destination = QUrl::fromLocalFile(QFileInfo(output).absoluteFilePath());
    const GifJob gif(std::move(settings));
    // The destination is checked before any frame is made. The bar is closed so that the error
    // starts on a clean line.
    if (auto refused = gif.checkDestination()) {
        job.endBar();
        return reportJobError(input, *refused);
    }
    // On this thread: the command has nothing else to do meanwhile.
    const JobOutcome outcome = gif.run(job.stop(), [&](float f) { job.progress(f); });
    const bool finished = !outcome.error;
    if (job.stopped()) {
        // A stop keeps the frames made so far, as the tool does.
        if (!finished) return job.stoppedNothingWritten();
        job.endBar();
        std::fprintf(stderr, "brindle-cli: stopped; %s holds the frames made so far\n",
                     qPrintable(output));
        return JobScope::stoppedExitCode();
    }
    // An error that came without a stop is reported against the input.
    if (!finished) {
        job.endBar();
        return reportJobError(input, *outcome.error);
    }
    return job.succeeded();
}

}  // namespace brindle::cli

/*
 * Captures the jobs handed to the engine and renders them as text, so tests can compare two routes
 * by string equality. JobRecording installs a recorder through setJobRecorder when built and
 * clears it when destroyed, and it collects jobs under a mutex until take() hands them over.
 * jobText writes one job's fields line by line, relying on assetText, rangeText and timeText for
 * the nested values.
 */
#pragma once

#include <mutex>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Asset.h"
#include "Composition.h"
#include "JobRecorder.h"

namespace brindle::test {

// Every job handed to the engine while this lives is recorded instead of run.
class JobRecording {
  public:
    // The recorder may run on other threads, hence the lock. It captures this, so the object must
    // keep one address while installed; copying is deleted and no move is declared.
    JobRecording() {
        setJobRecorder([this](const RecordedJob& job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        });
    }
    // An empty recorder is installed on destruction, so later jobs no longer reach this object.
    ~JobRecording() { setJobRecorder({}); }
    JobRecording(const JobRecording&) = delete;
    JobRecording& operator=(const JobRecording&) = delete;
    // The jobs recorded since the last take.
    std::vector<RecordedJob> take() {
        std::lock_guard lock(mutex_);
        // std::exchange leaves an empty vector behind, so each recorded job is returned by only
        // one take().
        return std::exchange(jobs_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<RecordedJob> jobs_;
};

// What a Save handed the engine, field by field, as text: two routes agree when
// their texts are equal. Compositions by tracks and segments; files by path.
// A time as an exact fraction of seconds in lowest terms ("5/2"), whatever its scale.
inline std::string timeText(const MediaTime& t) {
    if (!t.isNumeric()) return "non-numeric";
    // Dividing by the gcd gives lowest terms. Value 250 at timescale 100 gives g 50 and prints
    // 5/2, and 600 at 600 prints 1. A zero value gives g equal to the timescale and prints 0.
    const int64_t g = std::gcd(t.value, int64_t(t.timescale));
    std::ostringstream out;
    out << t.value / g;
    // A denominator of 1 is left out, so whole seconds print as an integer.
    if (t.timescale / g != 1) out << "/" << t.timescale / g;
    return out.str();
}

inline std::string rangeText(const TimeRange& r) {
    std::ostringstream out;
    out << "[" << timeText(r.start) << " + " << timeText(r.duration) << "]";
    return out.str();
}

inline std::string assetText(const std::shared_ptr<const Asset>& asset) {
    if (!asset) return "none";
    std::ostringstream out;
    // Compositions are found by dynamic cast and printed track by track, recursing into each
    // segment's source; any other asset prints its source file paths in their given order.
    if (auto composition = std::dynamic_pointer_cast<const Composition>(asset)) {
        out << "composition{";
        for (const auto& track : composition->compositionTracks()) {
            // The media type prints as its integer value.
            out << " track " << track->trackID() << " type " << int(track->mediaType()) << " [";
            for (const CompositionSegment& s : track->segments()) {
                out << " target " << rangeText(s.target);
                // An empty segment has only its target range and no source to print.
                if (s.isEmpty()) {
                    out << " empty;";
                    continue;
                }
                out << " from " << assetText(s.source) << " track " << s.sourceTrackID << " range "
                    << rangeText(s.sourceRange) << ";";
            }
            out << " ]";
        }
        out << " }";
        return out.str();
    }
    out << "file{";
    for (const std::string& path : asset->sourceFiles()) out << " " << path;
    out << " }";
    return out.str();
}

inline std::string jobText(const RecordedJob& job) {
    std::ostringstream out;
    // The kind leads the text; only "export" reads the save request, and every other kind prints
    // its own asset, range and parameters.
    out << job.kind << "\n";
    if (job.kind == "export") {
        const BLSaveRequest& r = job.save;
        const BLUnitPars& p = r.record;
        // Booleans print as 0 or 1, since boolalpha is not set; a missing extension prints as -.
        out << "tool " << int(r.tool) << " audio " << r.isAudio << " extension "
            << r.extension.value_or("-") << " scale " << r.factor << " fast " << r.choices.fastCut << " to "
            << r.destination.toString().toStdString() << "\n"
            << "asset " << assetText(p.asset) << "\n"
            << "range " << (p.timeRange ? rangeText(*p.timeRange) : std::string("-")) << "\n"
            << "type " << p.type << " factor " << p.factor << " crop " << p.cropArea.x() << ","
            << p.cropArea.y() << "," << p.cropArea.width() << "," << p.cropArea.height()
            << " default " << p.isUseDefaultComposition << " mute " << p.isMute << " background "
            << p.backSoundUrl.toString().toStdString() << " reset " << p.isResetVideoComposition
            << "\n";
    } else {
        out << "asset " << assetText(job.asset) << "\n"
            << "range " << rangeText(job.range) << "\n"
            << "factor " << job.factor << " delay " << job.delay << " loop " << job.loop
            << " speed " << job.speed << " pitch " << job.pitch << " rate " << job.rate << "\n"
            << "to " << job.destination.toString().toStdString() << "\n";
    }
    return out.str();
}

}  // namespace brindle::test

/*
 * Tests Composition edits against FakeAsset sources that hold only made-up track lists, so no
 * files are read. A table of edit scripts is run, and after each one the duration and the first
 * video and audio tracks, rendered as text by describe, are compared with the expected layout.
 * Each insert through the helper also checks consistency. Other tests cover mapping timeline time
 * back to source time under scaling, automatic and requested track ids, rejected edits leaving the
 * composition as it was, and the composition reporting its own tracks, source files and
 * independent copies.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "Composition.h"

using namespace brindle;

namespace {

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}
TimeRange span(double from, double to) {
    return TimeRange::fromStartEnd(sec(from), sec(to));
}

// A source with made-up tracks, so edits can be checked without files.
class FakeAsset : public Asset {
  public:
    // Video gets id 1 with a timescale of 30 and audio id 2 with 44100; a length of zero or less
    // leaves that track out, which is how S has no sound.
    FakeAsset(std::string name, double videoSeconds, double audioSeconds) : name_(std::move(name)) {
        if (videoSeconds > 0) {
            AssetTrack v;
            v.trackID = 1;
            v.mediaType = MediaType::Video;
            v.timeRange = TimeRange(MediaTime::zero(), MediaTime::fromSeconds(videoSeconds, 30));
            v.naturalSize = QSizeF(320, 240);
            tracks_.push_back(v);
        }
        if (audioSeconds > 0) {
            AssetTrack a;
            a.trackID = 2;
            a.mediaType = MediaType::Audio;
            a.timeRange = TimeRange(MediaTime::zero(), MediaTime::fromSeconds(audioSeconds, 44100));
            a.sampleRate = 44100;
            a.channelCount = 2;
            tracks_.push_back(a);
        }
    }
    // The latest end of any track, or zero when there are no tracks.
    MediaTime duration() const override {
        MediaTime d = MediaTime::zero();
        for (auto& t : tracks_) d = max(d, t.timeRange.end());
        return d;
    }
    std::vector<AssetTrack> tracks() const override { return tracks_; }
    bool isReadable() const override { return true; }
    bool isExportable() const override { return true; }
    std::vector<std::string> sourceFiles() const override { return {"/media/" + name_}; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::vector<AssetTrack> tracks_;
};

// "A2-5@0-3 gap@3-4 B0-1@4-5": source name and range @ composition range, seconds.
std::string describe(const CompositionTrack& track) {
    std::string out;
    // snprintf cuts an entry at 127 characters, far more than the short names and times used here
    // need.
    char buf[128];
    for (auto& seg : track.segments()) {
        if (!out.empty()) out += ' ';
        if (seg.isEmpty()) {
            std::snprintf(buf, sizeof buf, "gap@%g-%g", seg.target.start.seconds(),
                          seg.target.end().seconds());
        } else {
            // A source that is not a FakeAsset prints as '?'.
            auto* src = dynamic_cast<const FakeAsset*>(seg.source.get());
            std::snprintf(buf, sizeof buf, "%s%g-%g@%g-%g", src ? src->name().c_str() : "?",
                          seg.sourceRange.start.seconds(), seg.sourceRange.end().seconds(),
                          seg.target.start.seconds(), seg.target.end().seconds());
        }
        out += buf;
    }
    return out;
}

// Returns the first track of the type in compositionTracks order, or null when there is none.
const CompositionTrack* firstTrack(const Composition& c, MediaType type) {
    for (auto& t : c.compositionTracks())
        if (t->mediaType() == type) return t.get();
    return nullptr;
}

void expectConsistent(const Composition& c) {
    std::string why;
    EXPECT_TRUE(c.checkConsistency(&why)) << why;
}

struct EditCase {
    const char* name;
    std::function<void(Composition&)> edit;
    double duration;
    const char* video;
    const char* audio;
};

class CompositionEdits : public ::testing::TestWithParam<EditCase> {};

// Shared sources: A has 10 s of picture and sound, B 4 s of each, S 4 s of picture and no sound, H
// 4 s of picture but only 2.5 s of sound.
std::shared_ptr<FakeAsset> A = std::make_shared<FakeAsset>("A", 10, 10);
std::shared_ptr<FakeAsset> B = std::make_shared<FakeAsset>("B", 4, 4);
std::shared_ptr<FakeAsset> Silent = std::make_shared<FakeAsset>("S", 4, 0);
std::shared_ptr<FakeAsset> ShortSound = std::make_shared<FakeAsset>("H", 4, 2.5);

// An ASSERT in this void helper returns only from the helper, so the edit script goes on after a
// failed insert, though the test is still marked failed.
void insert(Composition& c, const std::shared_ptr<FakeAsset>& a, TimeRange r, double at) {
    auto err = c.insertTimeRange(r, a, sec(at));
    ASSERT_FALSE(err) << err->summary();
    expectConsistent(c);
}

const EditCase kEditCases[] = {
    {"JoinBackToBack",
     [](Composition& c) {
         insert(c, A, span(2, 5), 0);
         insert(c, B, span(0, 3), 3);
     },
     6, "A2-5@0-3 B0-3@3-6", "A2-5@0-3 B0-3@3-6"},
    {"InsertInMiddleMovesLaterMaterial",
     [](Composition& c) {
         insert(c, A, span(0, 4), 0);
         // Inserting at 1 splits A at 1 and pushes A1-4 back by B's 2 s, to 3-6.
         insert(c, B, span(0, 2), 1);
     },
     6, "A0-1@0-1 B0-2@1-3 A1-4@3-6", "A0-1@0-1 B0-2@1-3 A1-4@3-6"},
    {"ScaleWholeToHalf",
     [](Composition& c) {
         insert(c, A, span(2, 5), 0);
         insert(c, B, span(0, 3), 3);
         // Squeezing 6 s into 3 plays every segment at double speed, so A's 3 s take 1.5.
         ASSERT_FALSE(c.scaleTimeRange(span(0, 6), sec(3)));
     },
     3, "A2-5@0-1.5 B0-3@1.5-3", "A2-5@0-1.5 B0-3@1.5-3"},
    {"ScaleMiddleStretchesAndMovesTail",
     [](Composition& c) {
         insert(c, A, span(0, 6), 0);
         // Stretching 1-3 to 4 s cuts A at 1 and 3; the middle then spans 1-5 and A3-6 moves from
         // 3-6 to 5-8.
         ASSERT_FALSE(c.scaleTimeRange(span(1, 3), sec(4)));
     },
     8, "A0-1@0-1 A1-3@1-5 A3-6@5-8", "A0-1@0-1 A1-3@1-5 A3-6@5-8"},
    {"InsertPastEndLeavesGap",
     [](Composition& c) {
         insert(c, B, span(0, 2), 0);
         // Inserting at 3 when the material ends at 2 leaves a gap 2-3 on both tracks.
         insert(c, B, span(2, 3), 3);
     },
     4, "B0-2@0-2 gap@2-3 B2-3@3-4", "B0-2@0-2 gap@2-3 B2-3@3-4"},
    {"SilentClipLeavesSilenceBetweenSounds",
     [](Composition& c) {
         insert(c, A, span(0, 2), 0);
         insert(c, Silent, span(0, 3), 2);
         // S has no sound, so the audio track holds a gap over 2-5, and B still starts at 5 on
         // both tracks.
         insert(c, B, span(0, 1), 5);
     },
     6, "A0-2@0-2 S0-3@2-5 B0-1@5-6", "A0-2@0-2 gap@2-5 B0-1@5-6"},
    {"ShortSoundKeepsLaterClipsInSync",
     [](Composition& c) {
         insert(c, ShortSound, span(0, 4), 0);
         // H's sound ends at 2.5 but its picture at 4; a gap from 2.5 to 4 keeps B starting at 4
         // on both tracks.
         insert(c, B, span(0, 1), 4);
     },
     5, "H0-4@0-4 B0-1@4-5", "H0-2.5@0-2.5 gap@2.5-4 B0-1@4-5"},
    {"ScaleAcrossSegmentBoundarySplitsSource",
     [](Composition& c) {
         insert(c, A, span(0, 2), 0);
         insert(c, B, span(0, 2), 2);
         // Before scaling A0-2 is at 0-2 and B0-2 at 2-4; squeezing 1-3 into 1 s puts A1-2 at
         // 1-1.5 and B0-1 at 1.5-2, and B1-2 slides from 3-4 to 2-3.
         ASSERT_FALSE(c.scaleTimeRange(span(1, 3), sec(1)));
     },
     3, "A0-1@0-1 A1-2@1-1.5 B0-1@1.5-2 B1-2@2-3", "A0-1@0-1 A1-2@1-1.5 B0-1@1.5-2 B1-2@2-3"},
};

TEST_P(CompositionEdits, LaysMaterialWhereExpected) {
    const EditCase& c = GetParam();
    Composition comp;
    // Each script runs on a fresh composition, so the table's cases cannot affect one another.
    c.edit(comp);
    expectConsistent(comp);
    EXPECT_EQ(comp.duration(), sec(c.duration)) << comp.duration().toString();
    const auto* video = firstTrack(comp, MediaType::Video);
    const auto* audio = firstTrack(comp, MediaType::Audio);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(describe(*video), c.video);
    EXPECT_EQ(describe(*audio), c.audio);
}

INSTANTIATE_TEST_SUITE_P(Table, CompositionEdits, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Composition, SourceTimeMappingFollowsScaling) {
    Composition comp;
    insert(comp, A, span(2, 5), 0);
    insert(comp, B, span(0, 3), 3);
    const auto* video = firstTrack(comp, MediaType::Video);
    // At normal speed, source time is the source start plus the offset into the segment: 1 s into
    // A2-5 is 3, and 4 s is 1 s into B0-3. Time 6 is the end and finds no segment.
    EXPECT_EQ(video->segmentForTime(sec(1))->sourceTimeAt(sec(1)), sec(3));
    EXPECT_EQ(video->segmentForTime(sec(4))->sourceTimeAt(sec(4)), sec(1));
    EXPECT_EQ(video->segmentForTime(sec(6)), nullptr);

    ASSERT_FALSE(comp.scaleTimeRange(span(0, 6), sec(3)));
    // Half speed on the timeline means twice as much source per second.
    const auto* seg = video->segmentForTime(sec(0.75));
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->sourceTimeAt(sec(0.75)), sec(3.5));
    // A scale that is not a whole ratio still lands exactly on the new end.
    ASSERT_FALSE(comp.scaleTimeRange(span(0, 3), MediaTime(1001, 300)));
    EXPECT_EQ(comp.duration(), MediaTime(1001, 300));
    expectConsistent(comp);
}

TEST(Composition, TracksGetAutomaticIdsAndCanBeRemoved) {
    Composition comp;
    // Ids count up from 1; a requested id is used when it is free, and a taken one falls to the
    // next free id, here 8.
    EXPECT_EQ(comp.addTrack(MediaType::Video).trackID(), 1);
    EXPECT_EQ(comp.addTrack(MediaType::Audio).trackID(), 2);
    EXPECT_EQ(comp.addTrack(MediaType::Audio, 7).trackID(), 7);
    EXPECT_EQ(comp.addTrack(MediaType::Audio, 7).trackID(), 8);  // taken: next free
    // The 2 here is the source's track id, A's sound; the track with id 2 is the first audio
    // track.
    ASSERT_FALSE(comp.track(2)->insertTimeRange(span(0, 5), A, 2, sec(0)));
    EXPECT_EQ(comp.duration(), sec(5));

    // A second removal of the same id returns false; with the only filled track gone the duration
    // drops to zero while the three empty tracks remain.
    EXPECT_TRUE(comp.removeTrack(2));
    EXPECT_FALSE(comp.removeTrack(2));
    EXPECT_EQ(comp.track(2), nullptr);
    EXPECT_EQ(comp.tracks().size(), 3u);
    EXPECT_EQ(comp.duration(), MediaTime::zero());
    expectConsistent(comp);
}

TEST(Composition, RejectedEditsLeaveItUnchanged) {
    Composition comp;
    insert(comp, A, span(0, 3), 0);
    const std::string before = describe(*firstTrack(comp, MediaType::Video));

    // Each call returns an error: a negative length, a negative or invalid insert time, a null
    // source, then a scale to zero length.
    EXPECT_TRUE(comp.insertTimeRange(TimeRange(sec(0), sec(-1)), A, sec(0)));
    EXPECT_TRUE(comp.insertTimeRange(span(0, 1), A, sec(-1)));
    EXPECT_TRUE(comp.insertTimeRange(span(0, 1), A, MediaTime::invalid()));
    EXPECT_TRUE(comp.insertTimeRange(span(0, 1), nullptr, sec(0)));
    EXPECT_TRUE(comp.scaleTimeRange(span(0, 1), sec(0)));
    auto* video = comp.track(firstTrack(comp, MediaType::Video)->trackID());
    // A sound track cannot go into a picture track, nor can a missing one.
    EXPECT_TRUE(video->insertTimeRange(span(0, 1), A, 2, sec(0)));
    EXPECT_TRUE(video->insertTimeRange(span(0, 1), A, 99, sec(0)));

    EXPECT_EQ(describe(*firstTrack(comp, MediaType::Video)), before);
    EXPECT_EQ(comp.duration(), sec(3));
    expectConsistent(comp);
}

TEST(Composition, ReportsItsTracksAndSourcesAsAnAsset) {
    Composition comp;
    insert(comp, A, span(0, 2), 0);
    insert(comp, B, span(0, 2), 2);
    insert(comp, A, span(5, 6), 4);
    const auto tracks = comp.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].mediaType, MediaType::Video);
    EXPECT_EQ(tracks[0].naturalSize, QSizeF(320, 240));
    EXPECT_EQ(tracks[1].sampleRate, 44100);
    // The audio holds A0-2, B0-2 and A5-6 back to back, so it covers 0-5.
    EXPECT_EQ(tracks[1].timeRange, span(0, 5));
    // Each source file appears once, though A is used twice.
    EXPECT_EQ(comp.sourceFiles(), (std::vector<std::string>{"/media/A", "/media/B"}));

    // A copy is independent of later edits to the original.
    auto snapshot = comp.copy();
    // Inserting B's first second at 0 makes the original 6 s long while the copy stays at 5.
    insert(comp, B, span(0, 1), 0);
    EXPECT_EQ(snapshot->duration(), sec(5));
    EXPECT_EQ(comp.duration(), sec(6));
}

}  // namespace

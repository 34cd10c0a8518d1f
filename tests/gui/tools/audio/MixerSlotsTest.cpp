/*
 * Replays scripted user actions on a fresh `MixerSlots` for each parameter case, then checks the
 * four slot labels and the held items against the expected names. Sounds are short sine WAV
 * fixtures, one per letter, and "bad" is a text file. Files are opened before they reach the
 * mixer, so items that fail to open are never passed in. After every step the held count must stay
 * within `MixerSlots::kSlotCount`.
 */
#include <QFile>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "MixerSlots.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// A short sound named `name` ("a" gives "a.wav"); "bad" is a text file that
// cannot be opened as sound.
QUrl soundNamed(const std::string& name) {
    // The text file is written only when absent, so later cases reuse the same file.
    if (name == "bad") {
        const std::string path = scratchDir() + "/bad.wav";
        QFile f(QString::fromStdString(path));
        if (!f.exists() && f.open(QIODevice::WriteOnly)) f.write("no sound in here");
        return QUrl::fromLocalFile(QString::fromStdString(path));
    }
    // Each letter gets its own pitch so the files differ; a name missing from this table makes
    // `at` throw `std::out_of_range`.
    static const std::map<std::string, int> pitch{{"a", 300}, {"b", 400}, {"c", 500}, {"d", 600},
                                                  {"e", 700}, {"f", 800}, {"g", 900}};
    // The arguments describe a 0.2 s sine at 8000 samples per second, stored as 16-bit PCM.
    const std::string path = makeFixture(
        name + ".wav",
        {"-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(pitch.at(name)) + ":duration=0.2:sample_rate=8000",
         "-c:a", "pcm_s16le"});
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// The files as the mixer receives them: opened, those that are no sound
// left out.
MixerSlots::Items soundsNamed(const std::vector<std::string>& names) {
    MixerSlots::Items opened;
    // An item that `create` returns as false is skipped, so a "bad" entry shortens the batch
    // instead of leaving a gap in it.
    for (const auto& n : names)
        if (auto item = BLModel::create(soundNamed(n), BLModelType::audio, false))
            opened.push_back(std::move(item));
    return opened;
}

// One user action; which fields matter depends on `kind`.
struct Step {
    enum Kind { Drop, Choose, Remove, ClearAll } kind;
    int slot = 0;                    // Choose, Remove: 1 to 4 as the user counts
    std::vector<std::string> files;  // Drop, Choose
    // The value `remove` is expected to return; `drop`, `choose` and `clearAll` leave it true but
    // never check it.
    bool removes = true;             // Remove: whether something goes
};

struct SlotCase {
    const char* name;
    std::vector<Step> steps;
    // An empty string marks a free slot.
    std::vector<std::string> labels;  // the four slots afterwards
};

Step drop(std::vector<std::string> files) {
    return {Step::Drop, 0, std::move(files)};
}
Step choose(int slot, std::vector<std::string> files) {
    return {Step::Choose, slot, std::move(files)};
}
Step removeSlot(int slot, bool removes = true) {
    return {Step::Remove, slot, {}, removes};
}
Step clearAll() {
    return {Step::ClearAll, 0, {}};
}

class MixerSlotRules : public ::testing::TestWithParam<SlotCase> {};

TEST_P(MixerSlotRules, SlotsHoldTheExpectedFiles) {
    MixerSlots held;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
            case Step::Drop:
                held.addDropped(soundsNamed(step.files));
                break;
            case Step::Choose:
                // The case gives the slot as the user counts it, so choose(2, …) reaches
                // `addChosen` as index 1.
                held.addChosen(step.slot - 1, soundsNamed(step.files));
                break;
            case Step::Remove:
                EXPECT_EQ(held.remove(step.slot - 1), step.removes) << "slot " << step.slot;
                break;
            case Step::ClearAll:
                held.clear();
                break;
        }
        // Checked after each step, so a case stops at the first step that overfills the mixer.
        ASSERT_LE(held.count(), MixerSlots::kSlotCount);
    }
    QStringList expected;
    for (const auto& l : GetParam().labels)
        expected << (l.empty() ? QString() : QString::fromStdString(l + ".wav"));
    EXPECT_EQ(held.labels(), expected);
    // Each filled slot shows its own item, in list order.
    ASSERT_EQ(held.count(), int(expected.size() - expected.count(QString())));
    // Item i is compared with label i, so this assumes the filled slots come first and free ones
    // after.
    for (int i = 0; i < held.count(); ++i) EXPECT_EQ(held.models()[i]->url.fileName(), expected[i]);
}

// Each case name becomes the test's name. For example, after dropping a, b, c, choosing d and e
// for slot 2 puts d in place of b and e in the free fourth slot.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerSlotRules,
    ::testing::Values(
        SlotCase{"SixDroppedKeepTheFirstFourOpenable",
                 {drop({"a", "bad", "b", "c", "d", "e", "f"})},
                 {"a", "b", "c", "d"}},
        SlotCase{"OneDroppedOnAFullMixerReplacesSlot4",
                 {drop({"a", "b", "c", "d"}), drop({"e"})},
                 {"a", "b", "c", "e"}},
        SlotCase{"TwoDroppedOnAFullMixerReplaceSlot4Once",
                 {drop({"a", "b", "c", "d"}), drop({"e", "f"})},
                 {"a", "b", "c", "e"}},
        SlotCase{"DropOntoThreeFillsTheFourth",
                 {drop({"a", "b", "c"}), drop({"d", "e"})},
                 {"a", "b", "c", "d"}},
        SlotCase{"UnopenableDropChangesNothing", {drop({"a"}), drop({"bad"})}, {"a", "", "", ""}},
        SlotCase{"TwoChosenForFilledSlot2ReplaceItAndAppend",
                 {drop({"a", "b", "c"}), choose(2, {"d", "e"})},
                 {"a", "d", "c", "e"}},
        SlotCase{"ChosenForAFreeSlotGoesToTheFirstFree",
                 {drop({"a", "b"}), choose(4, {"c"})},
                 {"a", "b", "c", ""}},
        SlotCase{"ChosenForFilledSlotOfAFullMixerStopsAtFour",
                 {drop({"a", "b", "c", "d"}), choose(2, {"e", "f"})},
                 {"a", "e", "c", "d"}},
        SlotCase{"ChosenForAFreeSlotKeepsTheWholeBatch",
                 {choose(3, {"bad", "a", "b", "c", "d", "e"})},
                 {"a", "b", "c", "d"}},
        SlotCase{"UnopenableChoiceLeavesTheSlot",
                 {drop({"a", "b"}), choose(1, {"bad"})},
                 {"a", "b", "", ""}},
        SlotCase{"ClearingSlot2OfThreeMovesLabelsUp",
                 {drop({"a", "b", "c"}), removeSlot(2)},
                 {"a", "c", "", ""}},
        SlotCase{"ClearingAFreeSlotDoesNothing",
                 {drop({"a", "b"}), removeSlot(4, false)},
                 {"a", "b", "", ""}},
        SlotCase{"ClearingTheLastEmptiesAll", {drop({"a"}), removeSlot(1)}, {"", "", "", ""}},
        SlotCase{"ClearAllEmptiesAll", {drop({"a", "b", "c"}), clearAll()}, {"", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Holds one fixed row for each tool listed in the catalogue: twelve rows, the video tools and then
 * the audio tools. The number after the group counts up from 0 within each group. The lookups scan
 * the rows for a matching id, so Help and None, which have no row, give null from descriptorOf and
 * false from isAudioTool and savesSound. QT_TRANSLATE_NOOP only marks each name for translation
 * under "brindle::BLToolCatalogue", leaving the literal as it is, so the table stays constexpr.
 */
#include "ToolTable.h"

#include <QtGlobal>

namespace brindle {

namespace {

// Each row is tied to its tool by its ToolIdentifier, not by its position in the array.
constexpr std::array<ToolDescriptor, kToolCount> table{{
    {ToolIdentifier::VideoTrimmer, ToolGroup::Video, 0,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Video Trimmer"), "v.trim", ToolImport::Movie,
     false, false, "BLVideoCropper"},
    {ToolIdentifier::AudioExtractor, ToolGroup::Video, 1,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Extractor"), "v.extractor",
     ToolImport::Movie, false, true, "BLVideoExtractAudio"},
    {ToolIdentifier::VideoJoiner, ToolGroup::Video, 2,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Video Joiner"), "v.joiner", ToolImport::Movie,
     true, false, "BLVideoStitcher"},
    {ToolIdentifier::SpeedChanger, ToolGroup::Video, 3,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Speed Changer"), "v.speed", ToolImport::Movie,
     false, false, "BLVideoRegulator"},
    {ToolIdentifier::RegionClipper, ToolGroup::Video, 4,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Region Clipper"), "v.clipper",
     ToolImport::Movie, false, false, "BLRegionCropper"},
    {ToolIdentifier::ConvertToGif, ToolGroup::Video, 5,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Convert to GIF"), "v.togif", ToolImport::Movie,
     false, false, "BLVideoCoverter"},
    {ToolIdentifier::AudioTrimmer, ToolGroup::Audio, 0,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Trimmer"), "a.trim", ToolImport::Sound,
     false, true, "BLAudioTrimmer"},
    {ToolIdentifier::AudioJoiner, ToolGroup::Audio, 1,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Joiner"), "a.joiner", ToolImport::Sound,
     true, true, "BLAudioJoiner"},
    {ToolIdentifier::AudioMixer, ToolGroup::Audio, 2,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Mixer"), "a.mixer", ToolImport::Sound,
     true, true, "BLAudioMixer"},
    {ToolIdentifier::VoiceChanger, ToolGroup::Audio, 3,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Voice Changer"), "a.changer", ToolImport::Sound,
     false, true, "BLVoiceChanger"},
    {ToolIdentifier::NoiseReduction, ToolGroup::Audio, 4,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Noise Reduction"), "a.reduce",
     ToolImport::WavOrMp3, false, true, "BLNoiseReduction"},
    {ToolIdentifier::AudioGovernor, ToolGroup::Audio, 5,
     QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Governor"), "a.speed", ToolImport::Sound,
     false, true, "BLAudioGovernor"},
}};

}  // namespace

const std::array<ToolDescriptor, kToolCount>& toolTable() {
    return table;
}

const ToolDescriptor* descriptorOf(ToolIdentifier tool) {
    // Returns the first matching row; the pointer is into the static table, so it stays valid for
    // as long as the program runs.
    for (const ToolDescriptor& row : table)
        if (row.id == tool) return &row;
    return nullptr;
}

bool isAudioTool(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    // A tool with no row counts as neither audio nor sound-saving.
    return row && row->group == ToolGroup::Audio;
}

bool savesSound(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    return row && row->savesSound;
}

}  // namespace brindle

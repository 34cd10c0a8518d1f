#pragma once

#include <array>

#include "ToolIdentifier.h"

namespace brindle {

// The two lists of the sidebar.
enum class ToolGroup { Video, Audio };
// What a tool's Import panel offers.
enum class ToolImport { Movie, Sound, WavOrMp3 };

// Everything the window and the engine know of a tool, in one row: the
// catalogue (group, row, title, icon), the frame (what it imports, whether it
// takes several files), the save route (whether it writes sound) and the
// controller the window makes for it. Adding a tool is its identifier, its
// row here, its maker in the controller table and its controller and view.
struct ToolDescriptor {
    ToolIdentifier id;
    ToolGroup group;
    int row;            // in its group's list, from 0
    const char* title;  // English source text, translated in the catalogue's context
    const char* icon;   // the catalogue picture's name
    ToolImport imports;
    bool severalFiles;  // a drop or an Import adds every file given
    bool savesSound;    // Save writes sound (the formats of SaveNames::soundExtensions)
    const char* controllerClass;
};

inline constexpr int kToolCount = 12;

// The tools in catalogue order: the video list's rows, then the audio list's.
const std::array<ToolDescriptor, kToolCount>& toolTable();
// The row of `tool`; null for the help page and no tool.
const ToolDescriptor* descriptorOf(ToolIdentifier tool);

// One of the audio list's tools.
bool isAudioTool(ToolIdentifier tool);
// The tool's Save writes sound: the audio extractor and the audio list.
bool savesSound(ToolIdentifier tool);

}  // namespace brindle

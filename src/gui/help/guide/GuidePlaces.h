#pragma once

// Where the user guide describes each tool: the page and the point the help page
// jumps to. Shared by the program that lays the guide out (each section is drawn at
// its jump point) and by the help viewer (which jumps there), so the two cannot drift.
// No widgets: geometry only.

namespace brindle::help {

// Every page of the guide, in points.
inline constexpr double kGuidePageWidth = 595.0;
inline constexpr double kGuidePageHeight = 841.0;

// A jump to the top of a page shows it from this fraction of its height (counted from
// the bottom edge) down.
inline constexpr double kTopJumpFraction = 0.95;

// Sections that share a jump point with the one before them (the three tools of the
// first page) start no further than this below it, so they are on screen after a jump.
inline constexpr double kSharedJumpReach = 500.0;

enum class GuideLanguage { English, Chinese };

// Where a jump lands. `top` goes to the top of the page; otherwise the viewer goes to
// the slice of the page from its bottom edge up to heightFraction x the page height
// (the page's origin is its bottom-left corner).
struct JumpPoint {
    bool top = false;
    double heightFraction = 0.0;

    // The height of the slice to go to, in points from the bottom edge; 0 for `top`,
    // which the viewer treats as an empty rectangle.
    constexpr double sliceHeight() const { return top ? 0.0 : heightFraction * kGuidePageHeight; }
    // The upper edge of what the jump shows, in points from the top of the page (the
    // direction Qt and the PDF's text extractors count in).
    constexpr double yFromTop() const {
        return kGuidePageHeight * (1.0 - (top ? kTopJumpFraction : heightFraction));
    }
    constexpr bool operator==(const JumpPoint&) const = default;
};

struct GuidePlace {
    int page = 0;
    JumpPoint english;
    JumpPoint chinese;

    constexpr JumpPoint jump(GuideLanguage language) const {
        return language == GuideLanguage::Chinese ? chinese : english;
    }
};

// Tool identifiers 0-11 are the tools; 12 and above the help page itself ("More Tools").
inline constexpr int kGuideToolCount = 12;
inline constexpr int kMoreToolsId = 12;

constexpr GuidePlace guidePlace(int toolId) {
    constexpr JumpPoint top{true, 0.0};
    constexpr JumpPoint lower{false, 0.76};
    // The first page opens lower in Chinese, under the guide's title block.
    constexpr GuidePlace firstPage{0, {false, 0.98}, {false, 0.82}};
    constexpr GuidePlace places[kGuideToolCount] = {
        firstPage,          // 0 Video Trimmer
        firstPage,          // 1 Audio Extractor
        {1, top, top},      // 2 Video Joiner
        {2, top, top},      // 3 Speed Changer
        {3, top, top},      // 4 Region Clipper
        firstPage,          // 5 Convert to GIF
        {4, top, top},      // 6 Audio Trimmer
        {4, lower, lower},  // 7 Audio Joiner
        {5, top, top},      // 8 Audio Mixer
        {6, top, top},      // 9 Voice Changer
        {7, top, top},      // 10 Noise Reduction
        {7, lower, lower},  // 11 Audio Governor
    };
    if (toolId >= 0 && toolId < kGuideToolCount) return places[toolId];
    return {8, {false, 0.835}, {false, 0.76}};  // More Tools
}

}  // namespace brindle::help

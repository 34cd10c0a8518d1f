#pragma once

namespace brindle::help {

// Registers the guide's PDFs (":/help/bl_help_en.pdf", ":/help/bl_help_zh.pdf"); the
// library is static, so a program that shows the guide calls this once at start.
void initGuideResources();

}  // namespace brindle::help

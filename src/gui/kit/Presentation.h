#pragma once

namespace brindle {

// How the main window is presented; a few controls look different in each.
enum class Presentation { Navigation, Classic };

Presentation currentPresentation();
void setPresentation(Presentation presentation);

}  // namespace brindle

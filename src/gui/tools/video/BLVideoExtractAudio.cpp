#include "BLVideoExtractAudio.h"

#include "BLRootView.h"
#include "Dialogs.h"
#include "VideoRecipes.h"
#include "ui_BLVideoExtractAudio.h"

namespace brindle {

BLRootView* BLVideoExtractAudio::createToolView() {
    return toolViewFrom<Ui::BLVideoExtractAudio>();
}

void BLVideoExtractAudio::performSave() {
    if (!model() || !model()->asset) return;
    BLUnitPars record;
    BLError error;
    // The same record brindle-cli's extract-audio builds: the movie's sound
    // laid at its own times, so the selection applies unchanged.
    if (!video_recipes::extractorRecord(*model(), record, &error)) {
        Dialogs::current().alert(window(), fileAlert(error, model()->url), AlertStyle::Sheet);
        return;
    }
    saveWithParameters(record.asset, record, true);
}

}  // namespace brindle

#include "GuideResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initGuidePdfs() {
    Q_INIT_RESOURCE(brindle_guide_pdfs);
}

namespace brindle::help {

void initGuideResources() {
    initGuidePdfs();
}

}  // namespace brindle::help

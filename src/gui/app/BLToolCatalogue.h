#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "BLModule.h"
#include "BLModuleTool.h"
#include "ToolTable.h"

namespace brindle {

using BLModuleToolList = std::vector<std::shared_ptr<BLModuleTool>>;
// Finds a catalogue picture by name; a null image when there is none.
using CatalogueImageLookup = std::function<QImage(const QString& name)>;

// The catalogue of tools the sidebar offers, read from the tool table, and
// how a tool's identifier, catalogue index, title, icon and row in its list
// relate.
// A catalogue index is the row in the video list, 10 + the row in the audio
// list, 16 for the help page and 17 for no tool; 6 to 9 are no tool at all.
class BLToolCatalogue {
    Q_DECLARE_TR_FUNCTIONS(brindle::BLToolCatalogue)

  public:
    static constexpr int rowsPerToolList = 6;
    static constexpr int catalogueIndexCount = 18;
    static constexpr int moreToolsRow = 12;

    // Catalogue pictures are looked up as ":/images/<name>.svg" and drawn at
    // 32 x 32 points for the application's device pixel ratio.
    static QImage image(const QString& name);
    // The catalogue picture `name` as an icon in `colour`; null when there is none.
    static QIcon icon(const QString& name, const QColor& colour);
    // The tint of every entry: the palette's secondary text colour.
    static QColor tint();

    // The lists, each entry a new object. Help: the video and the audio
    // entries again (new objects) and "More Tools".
    static BLModuleToolList videoTools(const CatalogueImageLookup& lookup = image);
    static BLModuleToolList audioTools(const CatalogueImageLookup& lookup = image);
    static BLModuleToolList helperTools(const CatalogueImageLookup& lookup = image);
    static BLModuleToolList tools(BLModule module, const CatalogueImageLookup& lookup = image);

    static int catalogueIndex(ToolIdentifier tool);
    // None for 6..9 and for anything outside 0..17.
    static std::optional<ToolIdentifier> toolOfCatalogueIndex(int index);

    // The tool a list's selection index names: the catalogue index of that
    // row of the video or audio list (so out of the list's rows the help
    // page, no tool, or nothing, as catalogueIndex counts).
    static std::optional<ToolIdentifier> toolOfListIndex(BLModule module, int index);

    // The list a tool is in (video or audio); none for the help page and no tool.
    static std::optional<BLModule> moduleOf(ToolIdentifier tool);
    // The tool's row in its list; none for the help page and no tool.
    static std::optional<int> rowOf(ToolIdentifier tool);
    // The tool a row of the video or audio list opens; none elsewhere.
    static std::optional<ToolIdentifier> toolOfRow(BLModule module, int row);

    // English source text of a tool's title, translated by title(); empty
    // for the help page and no tool.
    static const char* titleSource(ToolIdentifier tool);
    static std::optional<QString> title(ToolIdentifier tool);
    static QString iconName(ToolIdentifier tool);

    // The help page a click on row `row` of the sidebar shows: rows 0..11
    // the tool's own page, anything else the "More Tools" page (no tool).
    static ToolIdentifier helpPageTool(int row);
};

// The catalogue's pictures are in a static library: call before looking any up.
void initCatalogueResources();

}  // namespace brindle

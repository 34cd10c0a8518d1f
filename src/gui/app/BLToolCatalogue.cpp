/*
 * Builds the sidebar's entry lists from the tool table and maps between tools, catalogue indices
 * and list rows. Pictures come from SVG files in the linked resource bundle, rendered into a
 * transparent square. Each list call makes new entries through the lookup it is given, so callers
 * can supply their own pictures. A catalogue index is the video row, or 10 plus the audio row,
 * with fixed values for the help page and for no tool.
 */
#include "BLToolCatalogue.h"
#include "Tint.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>

// The library is static: its pictures are linked in only when something asks.
static void initCatalogueImages() {
    // Qt requires Q_INIT_RESOURCE outside any namespace, so it sits in a file-scope helper that
    // the namespaced function calls.
    Q_INIT_RESOURCE(brindle_app_images);
}

namespace brindle {

void initCatalogueResources() {
    initCatalogueImages();
}

namespace {

// The macro only marks the text for translation; makeEntry translates it with tr in the same
// context.
constexpr const char* kMoreToolsTitle = QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "More Tools");
constexpr const char* kMoreToolsIcon = "h.tools";
// Where the audio list's rows start among the catalogue indices (6 to 9 are
// no tool), and the indices of the help page and of no tool.
constexpr int kAudioBase = 10;
constexpr int kHelpIndex = 16;
constexpr int kNoToolIndex = 17;

std::shared_ptr<BLModuleTool> makeEntry(const char* title, const char* icon,
                                        const CatalogueImageLookup& lookup) {
    // Each call makes a new entry with a fresh id and reads the tint from the application palette
    // at that moment.
    return std::make_shared<BLModuleTool>(lookup(QString::fromLatin1(icon)),
                                          BLToolCatalogue::tr(title), BLToolCatalogue::tint());
}

BLModuleToolList entriesOf(std::optional<ToolGroup> group, const CatalogueImageLookup& lookup) {
    BLModuleToolList list;
    for (const ToolDescriptor& row : toolTable())
        if (!group || row.group == *group) list.push_back(makeEntry(row.title, row.icon, lookup));
    return list;
}

}  // namespace

QIcon BLToolCatalogue::icon(const QString& name, const QColor& colour) {
    const QImage picture = image(name);
    // A missing or unreadable picture gives a null icon.
    if (picture.isNull()) return {};
    return QIcon(QPixmap::fromImage(tinted(picture, colour)));
}

QImage BLToolCatalogue::image(const QString& name) {
    initCatalogueResources();
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    // A missing file returns a null image before any renderer is built.
    if (!QFile::exists(path)) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    // The ratio is rounded up to a whole number: 1.5 becomes 2, giving 64 x 64 pixels. Without a
    // GUI application the ratio is 1.
    const qreal ratio = qGuiApp ? std::ceil(qGuiApp->devicePixelRatio()) : 1.0;
    const int side = qRound(32 * ratio);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // The ratio is set after painting, so painting works in pixels while the result reports 32 x
    // 32 points.
    picture.setDevicePixelRatio(ratio);
    return picture;
}

QColor BLToolCatalogue::tint() {
    return QGuiApplication::palette().color(QPalette::PlaceholderText);
}

BLModuleToolList BLToolCatalogue::videoTools(const CatalogueImageLookup& lookup) {
    return entriesOf(ToolGroup::Video, lookup);
}

BLModuleToolList BLToolCatalogue::audioTools(const CatalogueImageLookup& lookup) {
    return entriesOf(ToolGroup::Audio, lookup);
}

BLModuleToolList BLToolCatalogue::helperTools(const CatalogueImageLookup& lookup) {
    BLModuleToolList list = entriesOf(std::nullopt, lookup);
    // "More Tools" goes after every table row, which is where helpPageTool sends rows beyond the
    // tools.
    list.push_back(makeEntry(kMoreToolsTitle, kMoreToolsIcon, lookup));
    return list;
}

BLModuleToolList BLToolCatalogue::tools(BLModule module, const CatalogueImageLookup& lookup) {
    switch (module) {
        case BLModule::video:
            return videoTools(lookup);
        case BLModule::audio:
            return audioTools(lookup);
        case BLModule::help:
            return helperTools(lookup);
    }
    // Reached only for a raw value outside the three cases, and gives an empty list.
    return {};
}

int BLToolCatalogue::catalogueIndex(ToolIdentifier tool) {
    if (const ToolDescriptor* row = descriptorOf(tool))
        return row->group == ToolGroup::Video ? row->row : kAudioBase + row->row;
    // Tools not in the table map to 16 for the help page and to 17 for every other tool.
    return tool == ToolIdentifier::Help ? kHelpIndex : kNoToolIndex;
}

std::optional<ToolIdentifier> BLToolCatalogue::toolOfCatalogueIndex(int index) {
    if (index == kHelpIndex) return ToolIdentifier::Help;
    if (index == kNoToolIndex) return ToolIdentifier::None;
    for (const ToolDescriptor& row : toolTable())
        if (catalogueIndex(row.id) == index) return row.id;
    return std::nullopt;
}

std::optional<ToolIdentifier> BLToolCatalogue::toolOfListIndex(BLModule module, int index) {
    // Worked: audio index 3 looks up 13. Video and help indices pass unchanged, so video index 16
    // names the help page.
    return toolOfCatalogueIndex(module == BLModule::audio ? kAudioBase + index : index);
}

std::optional<BLModule> BLToolCatalogue::moduleOf(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    if (!row) return std::nullopt;
    // Table rows belong to one of the two groups, and any row not in Video is taken as audio.
    return row->group == ToolGroup::Video ? BLModule::video : BLModule::audio;
}

std::optional<int> BLToolCatalogue::rowOf(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    if (!row) return std::nullopt;
    return row->row;
}

std::optional<ToolIdentifier> BLToolCatalogue::toolOfRow(BLModule module, int row) {
    // Help rows repeat the tools, but here they open none.
    if (module == BLModule::help) return std::nullopt;
    const ToolGroup group = module == BLModule::video ? ToolGroup::Video : ToolGroup::Audio;
    for (const ToolDescriptor& entry : toolTable())
        if (entry.group == group && entry.row == row) return entry.id;
    return std::nullopt;
}

const char* BLToolCatalogue::titleSource(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    // Tools outside the table get an empty string rather than null.
    return row ? row->title : "";
}

std::optional<QString> BLToolCatalogue::title(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    if (!row) return std::nullopt;
    return tr(row->title);
}

QString BLToolCatalogue::iconName(ToolIdentifier tool) {
    const ToolDescriptor* row = descriptorOf(tool);
    return row ? QString::fromLatin1(row->icon) : QString();
}

ToolIdentifier BLToolCatalogue::helpPageTool(int row) {
    // The help list is the tool table in its order, then "More Tools".
    if (row >= 0 && row < kToolCount) return toolTable()[row].id;
    return ToolIdentifier::None;
}

}  // namespace brindle

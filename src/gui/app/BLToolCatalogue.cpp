#include "BLToolCatalogue.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <array>
#include <cmath>

// The library is static: its pictures are linked in only when something asks.
static void initCatalogueImages() {
    Q_INIT_RESOURCE(brindle_app_images);
}

namespace brindle {

void initCatalogueResources() {
    initCatalogueImages();
}

namespace {

struct Entry {
    const char* title;
    const char* icon;
};

// In row order; identifiers 0..5 are the video rows, 6..11 the audio rows.
constexpr std::array<Entry, 12> entries{{
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Video Trimmer"), "v.trim"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Extractor"), "v.extractor"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Video Joiner"), "v.joiner"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Speed Changer"), "v.speed"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Region Clipper"), "v.clipper"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Convert to GIF"), "v.togif"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Trimmer"), "a.trim"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Joiner"), "a.joiner"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Mixer"), "a.mixer"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Voice Changer"), "a.changer"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Noise Reduction"), "a.reduce"},
    {QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "Audio Governor"), "a.speed"},
}};
constexpr Entry moreTools{QT_TRANSLATE_NOOP("brindle::BLToolCatalogue", "More Tools"), "h.tools"};

// Catalogue index -> identifier; -1 where no tool is.
constexpr std::array<int, BLToolCatalogue::catalogueIndexCount> identifierOfIndex{
    0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 6, 7, 8, 9, 10, 11, 12, 13};

int idOf(ToolIdentifier tool) {
    return static_cast<int>(tool);
}

bool isTool(ToolIdentifier tool) {
    return idOf(tool) >= 0 && idOf(tool) < static_cast<int>(entries.size());
}

std::shared_ptr<BLModuleTool> makeEntry(const Entry& entry, const CatalogueImageLookup& lookup) {
    return std::make_shared<BLModuleTool>(lookup(QString::fromLatin1(entry.icon)),
                                          BLToolCatalogue::tr(entry.title),
                                          BLToolCatalogue::tint());
}

BLModuleToolList entriesFrom(int first, int count, const CatalogueImageLookup& lookup) {
    BLModuleToolList list;
    for (int i = first; i < first + count; ++i) list.push_back(makeEntry(entries[i], lookup));
    return list;
}

}  // namespace

QImage BLToolCatalogue::shapeIn(const QImage& image, const QColor& colour) {
    QImage shape = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(shape.rect(), colour);
    return shape;
}

QIcon BLToolCatalogue::icon(const QString& name, const QColor& colour) {
    const QImage picture = image(name);
    if (picture.isNull()) return {};
    return QIcon(QPixmap::fromImage(shapeIn(picture, colour)));
}

QImage BLToolCatalogue::image(const QString& name) {
    initCatalogueResources();
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    if (!QFile::exists(path)) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const qreal ratio = qGuiApp ? std::ceil(qGuiApp->devicePixelRatio()) : 1.0;
    const int side = qRound(32 * ratio);
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    picture.setDevicePixelRatio(ratio);
    return picture;
}

QColor BLToolCatalogue::tint() {
    return QGuiApplication::palette().color(QPalette::PlaceholderText);
}

BLModuleToolList BLToolCatalogue::videoTools(const CatalogueImageLookup& lookup) {
    return entriesFrom(0, rowsPerToolList, lookup);
}

BLModuleToolList BLToolCatalogue::audioTools(const CatalogueImageLookup& lookup) {
    return entriesFrom(rowsPerToolList, rowsPerToolList, lookup);
}

BLModuleToolList BLToolCatalogue::helperTools(const CatalogueImageLookup& lookup) {
    BLModuleToolList list = entriesFrom(0, 2 * rowsPerToolList, lookup);
    list.push_back(makeEntry(moreTools, lookup));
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
    return {};
}

int BLToolCatalogue::catalogueIndex(ToolIdentifier tool) {
    const int id = idOf(tool);
    if (id < rowsPerToolList) return id;
    return id + 4;  // the audio rows start at 10; help is 16, no tool 17
}

std::optional<ToolIdentifier> BLToolCatalogue::toolOfCatalogueIndex(int index) {
    if (index < 0 || index >= catalogueIndexCount || identifierOfIndex[index] < 0)
        return std::nullopt;
    return static_cast<ToolIdentifier>(identifierOfIndex[index]);
}

std::optional<BLModule> BLToolCatalogue::moduleOf(ToolIdentifier tool) {
    if (!isTool(tool)) return std::nullopt;
    return idOf(tool) < rowsPerToolList ? BLModule::video : BLModule::audio;
}

std::optional<int> BLToolCatalogue::rowOf(ToolIdentifier tool) {
    if (!isTool(tool)) return std::nullopt;
    return idOf(tool) % rowsPerToolList;
}

std::optional<ToolIdentifier> BLToolCatalogue::toolOfRow(BLModule module, int row) {
    if (row < 0 || row >= rowsPerToolList || module == BLModule::help) return std::nullopt;
    const int base = module == BLModule::video ? 0 : 10;
    return toolOfCatalogueIndex(base + row);
}

const char* BLToolCatalogue::titleSource(ToolIdentifier tool) {
    return isTool(tool) ? entries[idOf(tool)].title : "";
}

std::optional<QString> BLToolCatalogue::title(ToolIdentifier tool) {
    if (!isTool(tool)) return std::nullopt;
    return tr(entries[idOf(tool)].title);
}

QString BLToolCatalogue::iconName(ToolIdentifier tool) {
    return isTool(tool) ? QString::fromLatin1(entries[idOf(tool)].icon) : QString();
}

ToolIdentifier BLToolCatalogue::helpPageTool(int row) {
    if (row >= 0 && row < rowsPerToolList) return static_cast<ToolIdentifier>(row);
    if (row >= rowsPerToolList && row < 2 * rowsPerToolList)
        return toolOfCatalogueIndex(row + 4).value_or(ToolIdentifier::None);
    return ToolIdentifier::None;
}

}  // namespace brindle

/*
 * Pins the tool catalogue's mapping between tool identifiers, catalogue indexes, titles, icon
 * names, modules and rows. It also pins how the help list is built from the two tool lists, and
 * the raw values of modules. A twelve-row table drives both forward and backward lookups. Help and
 * None have indexes but no entry, and indexes or rows outside the table give nothing. List
 * builders are called repeatedly to show that each call makes new entries with fresh identifiers.
 * A swapped-in image lookup drops one icon, and a marking translator installed around the calls
 * shows which titles go through Qt translation.
 */
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <set>

#include "BLModule.h"
#include "BLToolCatalogue.h"

namespace brindle {
namespace {

// One catalogue row: identifier, catalogue index, English title, icon resource name, owning module
// and position within that module's list.
struct ToolRow {
    int identifier;
    int catalogueIndex;
    const char* title;
    const char* icon;
    BLModule module;
    int row;
};

// Video tools use indexes 0–5, while audio tools jump to 10–15. For example, identifier 6 has
// index 10 but row 0 of the audio list.
const ToolRow toolRows[] = {
    {0, 0, "Video Trimmer", "v.trim", BLModule::video, 0},
    {1, 1, "Audio Extractor", "v.extractor", BLModule::video, 1},
    {2, 2, "Video Joiner", "v.joiner", BLModule::video, 2},
    {3, 3, "Speed Changer", "v.speed", BLModule::video, 3},
    {4, 4, "Region Clipper", "v.clipper", BLModule::video, 4},
    {5, 5, "Convert to GIF", "v.togif", BLModule::video, 5},
    {6, 10, "Audio Trimmer", "a.trim", BLModule::audio, 0},
    {7, 11, "Audio Joiner", "a.joiner", BLModule::audio, 1},
    {8, 12, "Audio Mixer", "a.mixer", BLModule::audio, 2},
    {9, 13, "Voice Changer", "a.changer", BLModule::audio, 3},
    {10, 14, "Noise Reduction", "a.reduce", BLModule::audio, 4},
    {11, 15, "Audio Governor", "a.speed", BLModule::audio, 5},
};

// Casts a table identifier to ToolIdentifier. This assumes identifiers 0–11 are valid enum values.
ToolIdentifier tool(int identifier) {
    return static_cast<ToolIdentifier>(identifier);
}

TEST(ToolCatalogue, EveryToolMapsBetweenIdentifierIndexTitleIconAndRow) {
    for (const ToolRow& r : toolRows) {
        SCOPED_TRACE(r.title);
        const ToolIdentifier t = tool(r.identifier);
        EXPECT_EQ(BLToolCatalogue::catalogueIndex(t), r.catalogueIndex);
        EXPECT_EQ(BLToolCatalogue::toolOfCatalogueIndex(r.catalogueIndex), t);
        EXPECT_STREQ(BLToolCatalogue::titleSource(t), r.title);
        EXPECT_EQ(BLToolCatalogue::title(t), QString::fromLatin1(r.title));
        EXPECT_EQ(BLToolCatalogue::iconName(t), QString::fromLatin1(r.icon));
        EXPECT_EQ(BLToolCatalogue::moduleOf(t), r.module);
        EXPECT_EQ(BLToolCatalogue::rowOf(t), r.row);
        // Row lookup must be the exact inverse of rowOf within the same module.
        EXPECT_EQ(BLToolCatalogue::toolOfRow(r.module, r.row), t);

        // The entry at that row of its list carries the same title.
        const BLModuleToolList list = BLToolCatalogue::tools(r.module);
        // Each module's list has six entries, so r.row is always a valid index into it.
        ASSERT_EQ(list.size(), 6u);
        EXPECT_EQ(list[r.row]->title(), QString::fromLatin1(r.title));
        EXPECT_TRUE(list[r.row]->icon().has_value());
    }
}

// Help and None sit at indexes 16 and 17. They have no title (nullopt), an empty title source, no
// icon, no module and no row.
TEST(ToolCatalogue, HelpPageAndNoToolHaveIndexesButNoEntry) {
    struct Case {
        ToolIdentifier tool;
        int index;
    };
    for (const Case c : {Case{ToolIdentifier::Help, 16}, Case{ToolIdentifier::None, 17}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(BLToolCatalogue::catalogueIndex(c.tool), c.index);
        EXPECT_EQ(BLToolCatalogue::toolOfCatalogueIndex(c.index), c.tool);
        EXPECT_FALSE(BLToolCatalogue::title(c.tool).has_value());
        EXPECT_STREQ(BLToolCatalogue::titleSource(c.tool), "");
        EXPECT_TRUE(BLToolCatalogue::iconName(c.tool).isEmpty());
        EXPECT_FALSE(BLToolCatalogue::moduleOf(c.tool).has_value());
        EXPECT_FALSE(BLToolCatalogue::rowOf(c.tool).has_value());
    }
}

TEST(ToolCatalogue, IndexesAndRowsThatAreNoToolGiveNone) {
    // -1, the gap 6–9 between the video and audio ranges, and 18 just past None all give nothing.
    for (int index : {-1, 6, 7, 8, 9, 18, 100}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(BLToolCatalogue::toolOfCatalogueIndex(index).has_value());
    }
    for (int row : {-1, 6}) {
        EXPECT_FALSE(BLToolCatalogue::toolOfRow(BLModule::video, row).has_value()) << row;
        EXPECT_FALSE(BLToolCatalogue::toolOfRow(BLModule::audio, row).has_value()) << row;
    }
    // The help module has no row lookup, not even for row 0.
    EXPECT_FALSE(BLToolCatalogue::toolOfRow(BLModule::help, 0).has_value());
}

TEST(ToolCatalogue, HelpRowsShowTheirToolsPageAndEverythingElseMoreTools) {
    // Help rows 0–11 equal the tool identifier of the same number. Row 12 (More Tools) and
    // anything outside give None.
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(BLToolCatalogue::helpPageTool(row), tool(row)) << row;
    for (int row : {12, 13, -1, 100})
        EXPECT_EQ(BLToolCatalogue::helpPageTool(row), ToolIdentifier::None) << row;
}

// Modules map to 0, 1 and 2. Any other raw value gives nothing.
TEST(Module, RawValuesRoundTripAndUnknownOnesGiveNone) {
    struct Case {
        BLModule module;
        int raw;
    };
    for (const Case c :
         {Case{BLModule::video, 0}, Case{BLModule::audio, 1}, Case{BLModule::help, 2}}) {
        EXPECT_EQ(rawValue(c.module), c.raw);
        EXPECT_EQ(fromRaw<BLModule>(c.raw), c.module);
    }
    for (int raw : {-1, 3, 42}) EXPECT_FALSE(fromRaw<BLModule>(raw).has_value()) << raw;
}

TEST(ToolCatalogue, HelpListRepeatsTheToolsAsNewEntriesThenMoreTools) {
    const BLModuleToolList video = BLToolCatalogue::videoTools();
    const BLModuleToolList audio = BLToolCatalogue::audioTools();
    const BLModuleToolList help = BLToolCatalogue::helperTools();
    const BLModuleToolList helpAgain = BLToolCatalogue::tools(BLModule::help);
    // 13 entries: the twelve tools followed by More Tools.
    ASSERT_EQ(help.size(), 13u);
    ASSERT_EQ(helpAgain.size(), 13u);

    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        // Help rows 0–5 mirror the video list and rows 6–11 mirror the audio list.
        const auto& tool = row < 6 ? video[row] : audio[row - 6];
        EXPECT_EQ(help[row]->title(), tool->title());
        // Same title, but a different object with its own identifier.
        EXPECT_NE(help[row], tool);
        EXPECT_NE(help[row]->id(), tool->id());
    }
    EXPECT_EQ(help[12]->title(), QStringLiteral("More Tools"));
    EXPECT_TRUE(help[12]->icon().has_value());

    // Each build makes new objects with fresh identifiers.
    std::set<QUuid> ids;
    for (const BLModuleToolList* list : {&video, &audio, &help, &helpAgain})
        for (const auto& entry : *list) ids.insert(entry->id());
    // 38 distinct identifiers in total, so no two builds share an entry identifier.
    EXPECT_EQ(ids.size(), 6u + 6u + 13u + 13u);
    for (size_t row = 0; row < help.size(); ++row) EXPECT_NE(help[row], helpAgain[row]) << row;
}

TEST(ToolCatalogue, MissingIconKeepsTheTitle) {
    // Returns a null image for the joiner only and hands every other name to the real lookup.
    const CatalogueImageLookup withoutJoiner = [](const QString& name) {
        return name == QLatin1String("v.joiner") ? QImage() : BLToolCatalogue::image(name);
    };
    const BLModuleToolList video = BLToolCatalogue::videoTools(withoutJoiner);
    ASSERT_EQ(video.size(), 6u);
    EXPECT_FALSE(video[2]->icon().has_value());
    EXPECT_EQ(video[2]->title(), QStringLiteral("Video Joiner"));
    for (int row : {0, 1, 3, 4, 5}) EXPECT_TRUE(video[row]->icon().has_value()) << row;

    // A name no picture has gives no image rather than a failure.
    EXPECT_TRUE(BLToolCatalogue::image(QStringLiteral("no.such.icon")).isNull());
    // A null image gives no icon, yet the entry keeps its title.
    const BLModuleTool entry(BLToolCatalogue::image(QStringLiteral("no.such.icon")),
                             QStringLiteral("Title"), Qt::black);
    EXPECT_FALSE(entry.icon().has_value());
    EXPECT_EQ(entry.title(), QStringLiteral("Title"));
}

TEST(ModuleTool, TitleMayBeAbsent) {
    // A title of nullopt is allowed and still yields an icon and a non-null identifier.
    const BLModuleTool entry(BLToolCatalogue::image(QStringLiteral("v.trim")), std::nullopt,
                             Qt::black);
    EXPECT_FALSE(entry.title().has_value());
    EXPECT_TRUE(entry.icon().has_value());
    EXPECT_FALSE(entry.id().isNull());
}

// Answers every catalogue title with a marked copy, so a test sees which texts
// went through the translation and under which context.
class MarkingTranslator : public QTranslator {
  public:
    // Returning an empty string for any other context means no translation, so only catalogue
    // texts get marked.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) != QLatin1String("brindle::BLToolCatalogue")) return {};
        return QStringLiteral("<%1>").arg(QLatin1String(source));
    }
    // Reports non-empty so the translator is treated as holding translations even though no file
    // was loaded.
    bool isEmpty() const override { return false; }
};

TEST(ToolCatalogue, TitlesAreTranslated) {
    MarkingTranslator translator;
    // The help list and both title queries are taken while the translator is installed.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const BLModuleToolList help = BLToolCatalogue::helperTools();
    const auto title = BLToolCatalogue::title(ToolIdentifier::AudioMixer);
    const auto source = BLToolCatalogue::titleSource(ToolIdentifier::AudioMixer);
    // Removed before any ASSERT can return early, so later tests never see marked titles.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(title, QStringLiteral("<Audio Mixer>"));
    EXPECT_STREQ(source, "Audio Mixer");  // the source text stays English
    ASSERT_EQ(help.size(), 13u);
    // Relies on help row n belonging to tool identifier n, as checked above.
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(help[row]->title(), QStringLiteral("<%1>").arg(
                                          QLatin1String(BLToolCatalogue::titleSource(tool(row)))))
            << row;
    EXPECT_EQ(help[12]->title(), QStringLiteral("<More Tools>"));
}

}  // namespace
}  // namespace brindle

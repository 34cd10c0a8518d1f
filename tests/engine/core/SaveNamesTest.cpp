/*
 * Tests how the save panel's names are made: a typed name is kept, given the chosen format's
 * extension or refused, each tool suggests a name from its source that replaces no file already in
 * the folder, and each tool's chosen format is remembered. The functions are static and called
 * directly. The last test points SaveNames at a QSettings in a temporary folder before remembering
 * anything and clears that pointer at its end.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "SaveNames.h"

using namespace brindle;

namespace {

using Typed = SaveNames::Typed;

// The movie formats offered to the typed-name cases; the sound cases use the default sound list
// instead.
const QStringList kMovie{"mp4", "mov", "m4v"};

TEST(SaveNames, TypedNamesPickAFormatAddTheChosenOneOrAreRefused) {
    struct Case {
        QString typed;
        QStringList offered;
        QString chosen;
        // On Refuse both the file name and the extension are expected empty; on Keep the extension
        // is the offered one in lower case, with aiff read as aif.
        Typed outcome;
        QString fileName;
        QString extension;
    };
    const QStringList sound = SaveNames::soundExtensions();
    // Only the last suffix counts: a.mp4.mov keeps mov, while my.clip and take.2 get the chosen
    // extension appended because clip and 2 are no media extensions.
    const Case cases[] = {
        // An offered format's extension picks that format, whatever was chosen.
        {"atrim.wav", sound, "m4a", Typed::Keep, "atrim.wav", "wav"},
        {"voice.m4a", sound, "wav", Typed::Keep, "voice.m4a", "m4a"},
        {"song.AIF", sound, "m4a", Typed::Keep, "song.AIF", "aif"},
        {"song.aiff", sound, "m4a", Typed::Keep, "song.aiff", "aif"},
        {"take.mp3", sound, "m4a", Typed::Keep, "take.mp3", "mp3"},
        {"clip.mov", kMovie, "mp4", Typed::Keep, "clip.mov", "mov"},
        {"CLIP.MP4", kMovie, "mov", Typed::Keep, "CLIP.MP4", "mp4"},
        {"a.mp4.mov", kMovie, "mp4", Typed::Keep, "a.mp4.mov", "mov"},
        // Another media extension is not doubled: the user is told.
        {"song.flac", sound, "m4a", Typed::Refuse, "", ""},
        {"clip.avi", kMovie, "mp4", Typed::Refuse, "", ""},
        {"clip.mkv", kMovie, "mp4", Typed::Refuse, "", ""},
        {"movie.mp4", sound, "m4a", Typed::Refuse, "", ""},
        {"still.png", {"gif"}, "gif", Typed::Refuse, "", ""},
        {"atrim.wav", {"gif"}, "gif", Typed::Refuse, "", ""},
        // Anything else gets the chosen format's extension.
        {"clip", kMovie, "mp4", Typed::Append, "clip.mp4", "mp4"},
        {"my.clip", kMovie, "mp4", Typed::Append, "my.clip.mp4", "mp4"},
        {"take.2", sound, "wav", Typed::Append, "take.2.wav", "wav"},
        {"notes.txt", kMovie, "mov", Typed::Append, "notes.txt.mov", "mov"},
        {"anim", {"gif"}, "gif", Typed::Append, "anim.gif", "gif"},
    };
    for (const Case& c : cases) {
        // The trace names the typed text and the offer, so a failing row can be told apart from
        // the others.
        SCOPED_TRACE(c.typed.toStdString() + " offered " + c.offered.join(',').toStdString());
        const SaveNames::TypedName got = SaveNames::resolveTyped(c.typed, c.offered, c.chosen);
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.fileName, c.fileName);
        EXPECT_EQ(got.extension, c.extension);
    }
}

TEST(SaveNames, EachToolSuggestsItsOwnName) {
    struct Case {
        ToolIdentifier tool;
        QString source, extension, name;
    };
    // Most tools add their own word after the base name, while ConvertToGif and AudioExtractor
    // keep the bare base. With no source, AudioMixer falls back to mix and ConvertToGif to
    // untitled.
    const Case cases[] = {
        {ToolIdentifier::VideoTrimmer, "/m/holiday.mp4", "mp4", "holiday-trimmed.mp4"},
        {ToolIdentifier::RegionClipper, "/m/holiday.mov", "mov", "holiday-clip.mov"},
        {ToolIdentifier::ConvertToGif, "/m/holiday.mp4", "gif", "holiday.gif"},
        {ToolIdentifier::AudioExtractor, "/m/holiday.mp4", "m4a", "holiday.m4a"},
        {ToolIdentifier::SpeedChanger, "/m/holiday.mp4", "mp4", "holiday-speed.mp4"},
        {ToolIdentifier::VideoJoiner, "/m/part.one.mp4", "m4v", "part.one-joined.m4v"},
        {ToolIdentifier::AudioTrimmer, "/m/song.flac", "wav", "song-trimmed.wav"},
        {ToolIdentifier::AudioJoiner, "/m/song.mp3", "m4a", "song-joined.m4a"},
        {ToolIdentifier::AudioMixer, "", "m4a", "mix.m4a"},
        {ToolIdentifier::VoiceChanger, "/m/talk.wav", "m4a", "talk-voice.m4a"},
        {ToolIdentifier::NoiseReduction, "/m/talk.mp3", "wav", "talk-clean.wav"},
        {ToolIdentifier::AudioGovernor, "/m/talk.wav", "wav", "talk-speed.wav"},
        {ToolIdentifier::ConvertToGif, "", "gif", "untitled.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The empty folder argument leaves out the check against files already there.
        EXPECT_EQ(SaveNames::suggestedName(c.tool, c.source, c.extension, {}), c.name);
    }
}

// The suggestion never names a file that is there: not the source, not an
// earlier save.
TEST(SaveNames, TheSuggestionReplacesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("talk.m4a");
    // Makes an empty file of that name; an ASSERT failure here ends only the lambda, not the test.
    auto make = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    make("talk.m4a");
    EXPECT_EQ(SaveNames::startFolder(source), dir.path());
    // talk.m4a is taken by the source itself, so the extractor's plain talk.m4a becomes talk
    // 2.m4a, the number going before the extension.
    EXPECT_EQ(SaveNames::suggestedName(ToolIdentifier::AudioExtractor, source, "m4a", dir.path()),
              "talk 2.m4a");
    EXPECT_EQ(SaveNames::suggestedName(ToolIdentifier::AudioTrimmer, source, "m4a", dir.path()),
              "talk-trimmed.m4a");
    make("talk-trimmed.m4a");
    make("talk-trimmed 2.m4a");
    // talk-trimmed and talk-trimmed 2 are both taken, so counting goes on to 3.
    EXPECT_EQ(SaveNames::suggestedName(ToolIdentifier::AudioTrimmer, source, "m4a", dir.path()),
              "talk-trimmed 3.m4a");
    // A source whose folder is gone leaves the panel where it was.
    EXPECT_EQ(SaveNames::startFolder(dir.filePath("gone/talk.m4a")), "");
    EXPECT_EQ(SaveNames::startFolder(""), "");
}

TEST(SaveNames, EachToolRemembersItsFormat) {
    QTemporaryDir dir;
    // An INI file inside the temporary folder, so the formats remembered here go away with the
    // folder.
    QSettings settings(dir.filePath("brindle.ini"), QSettings::IniFormat);
    SaveNames::setSettings(&settings);
    const QStringList sound = SaveNames::soundExtensions();
    EXPECT_EQ(sound, (QStringList{"m4a", "wav", "aif", "mp3"}));
    // The given format moves to the front and the rest keep the default order.
    EXPECT_EQ(SaveNames::soundExtensionsFrom("wav"), (QStringList{"wav", "m4a", "aif", "mp3"}));
    EXPECT_EQ(SaveNames::rememberedExtension(ToolIdentifier::AudioTrimmer, sound), "m4a");
    SaveNames::rememberExtension(ToolIdentifier::AudioTrimmer, "wav");
    SaveNames::rememberExtension(ToolIdentifier::VoiceChanger, "mp3");
    EXPECT_EQ(SaveNames::rememberedExtension(ToolIdentifier::AudioTrimmer, sound), "wav");
    EXPECT_EQ(SaveNames::rememberedExtension(ToolIdentifier::VoiceChanger, sound), "mp3");
    // A tool with nothing remembered gets the first offered format.
    EXPECT_EQ(SaveNames::rememberedExtension(ToolIdentifier::AudioJoiner, sound), "m4a");
    // A format no longer offered gives way to the first offered.
    EXPECT_EQ(SaveNames::rememberedExtension(ToolIdentifier::AudioTrimmer, {"m4a"}), "m4a");
    // Cleared before settings goes out of scope, so that SaveNames keeps no pointer to the
    // destroyed object.
    SaveNames::setSettings(nullptr);
}

}  // namespace

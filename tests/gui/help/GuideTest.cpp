// The user guide as the help page will see it: pages, fonts and where each tool's
// heading lies, judged by poppler's tools rather than by the program that made it;
// and make_guide's refusal of a section that would run into the next one.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <tuple>
#include <vector>

#include "GuidePlaces.h"
#include "GuideResources.h"

using namespace brindle::help;

namespace {

QString env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun run(const QString& program, const QStringList& args,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (!p.waitForFinished(120000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString guidePdf(const QString& language) {
    return env("BRINDLE_GUIDE_DIR") + QStringLiteral("/bl_help_%1.pdf").arg(language);
}

// One line of text as pdftotext lays it out: its words joined without spaces, so
// Chinese (a word per character) and English compare alike; y counted from the top.
struct TextLine {
    QString text;
    double yMin = 0.0;
};
using PageLines = std::vector<std::vector<TextLine>>;

PageLines readLines(const QString& pdf) {
    const ToolRun r = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    PageLines pages;
    QXmlStreamReader xml(r.out);
    TextLine line;
    bool inLine = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("page")) pages.emplace_back();
            if (xml.name() == QLatin1String("line")) {
                line = {QString(), xml.attributes().value("yMin").toDouble()};
                inLine = true;
            }
            if (xml.name() == QLatin1String("word") && inLine) line.text += xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("line") && !pages.empty()) {
            pages.back().push_back(line);
            inLine = false;
        }
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    return pages;
}

QString squeezed(QString s) {
    return s.remove(QLatin1Char(' '));
}

// The help page's table of jumps, as the tools are described: page, and the height of
// the slice of the page shown from its bottom edge (0 = the page's top).
struct ToolCase {
    int toolId;
    const char* english;
    const char* chinese;
    int page;
    double englishHeight;  // fraction of the page from its bottom edge; 0 = top
    double chineseHeight;
    bool followsFirst;  // shares page 0's jump point, lies below the first heading
};
const ToolCase kTools[] = {
    {0, "Video Trimmer", "视频剪切", 0, 0.98, 0.82, false},
    {1, "Audio Extractor", "音频提取", 0, 0.98, 0.82, true},
    {2, "Video Joiner", "视频合并", 1, 0, 0, false},
    {3, "Speed Changer", "视频变速", 2, 0, 0, false},
    {4, "Region Clipper", "区域裁剪", 3, 0, 0, false},
    {5, "Convert to GIF", "转换为GIF", 0, 0.98, 0.82, true},
    {6, "Audio Trimmer", "音频剪切", 4, 0, 0, false},
    {7, "Audio Joiner", "音频合并", 4, 0.76, 0.76, false},
    {8, "Audio Mixer", "混音", 5, 0, 0, false},
    {9, "Voice Changer", "变声", 6, 0, 0, false},
    {10, "Noise Reduction", "降噪", 7, 0, 0, false},
    {11, "Audio Governor", "音频变速", 7, 0.76, 0.76, false},
    {12, "More Tools", "更多工具", 8, 0.835, 0.76, false},
};

// Where the viewer's jump puts the top of the view, from the top of an 841-pt page: a
// "top" jump goes to a slice 0.95 of the page high.
double expectedJumpY(double height) {
    return 841.0 - (height == 0 ? 0.95 : height) * 841.0;
}

}  // namespace

TEST(GuidePlaces, MatchTheHelpPagesJumpTable) {
    for (const ToolCase& c : kTools) {
        SCOPED_TRACE(c.english);
        const GuidePlace place = guidePlace(c.toolId);
        EXPECT_EQ(place.page, c.page);
        for (auto [language, height] : {std::pair{GuideLanguage::English, c.englishHeight},
                                        std::pair{GuideLanguage::Chinese, c.chineseHeight}}) {
            const JumpPoint jump = place.jump(language);
            EXPECT_EQ(jump.top, height == 0);
            EXPECT_NEAR(jump.sliceHeight(), height * 841.0, 1e-9);
            EXPECT_NEAR(jump.yFromTop(), expectedJumpY(height), 1e-9);
        }
    }
    // Every identifier past the tools is the help page itself.
    EXPECT_EQ(guidePlace(13).page, 8);
    EXPECT_NEAR(guidePlace(40).jump(GuideLanguage::English).yFromTop(), 841.0 * 0.165, 1e-9);
}

class GuidePdf : public ::testing::TestWithParam<const char*> {};

TEST_P(GuidePdf, HasNinePagesOf595By841Points) {
    const ToolRun r = run(QStringLiteral("pdfinfo"),
                          {QStringLiteral("-f"), "1", "-l", "100", guidePdf(GetParam())});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(
        QRegularExpression(QStringLiteral("^Pages:\\s+9$"), QRegularExpression::MultilineOption)))
        << qPrintable(r.out);
    const QRegularExpression size(QStringLiteral("^Page\\s+(\\d+) size:\\s+(\\S+) x (\\S+) pts"),
                                  QRegularExpression::MultilineOption);
    int pages = 0;
    for (auto it = size.globalMatch(r.out); it.hasNext();) {
        const auto m = it.next();
        ++pages;
        EXPECT_EQ(m.captured(2), QStringLiteral("595")) << "page " << m.captured(1).toInt();
        EXPECT_EQ(m.captured(3), QStringLiteral("841")) << "page " << m.captured(1).toInt();
    }
    EXPECT_EQ(pages, 9);
}

TEST_P(GuidePdf, EmbedsEveryFont) {
    const ToolRun r = run(QStringLiteral("pdffonts"), {guidePdf(GetParam())});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty()) << "no fonts at all";
    const QString face = QString::fromLatin1(GetParam()) == QLatin1String("zh")
                             ? QStringLiteral("WenQuanYiMicroHei")
                             : QStringLiteral("DejaVuSans");
    bool bodyFace = false;
    for (const QString& row : rows) {
        // name type... encoding emb sub uni id gen: "emb" is the fifth field from the end.
        const QStringList fields = row.simplified().split(QLatin1Char(' '));
        ASSERT_GE(fields.size(), 6) << qPrintable(row);
        EXPECT_EQ(fields.at(fields.size() - 5), QStringLiteral("yes")) << qPrintable(row);
        if (fields.first().contains(face)) bodyFace = true;
    }
    EXPECT_TRUE(bodyFace) << qPrintable(r.out);
}

TEST_P(GuidePdf, EachHeadingLiesJustUnderItsJumpPoint) {
    const bool chinese = QString::fromLatin1(GetParam()) == QLatin1String("zh");
    const PageLines pages = readLines(guidePdf(GetParam()));
    ASSERT_EQ(pages.size(), 9u);
    double firstHeadingY = -1;
    for (const ToolCase& c : kTools) {
        const QString heading = QString::fromUtf8(chinese ? c.chinese : c.english);
        SCOPED_TRACE(qPrintable(heading));
        std::vector<double> found;
        for (const TextLine& line : pages[c.page])
            if (squeezed(line.text) == squeezed(heading)) found.push_back(line.yMin);
        ASSERT_EQ(found.size(), 1u) << "heading not found once on page " << c.page;
        const double jumpY = expectedJumpY(chinese ? c.chineseHeight : c.englishHeight);
        const double below = found.front() - jumpY;
        if (c.followsFirst) {
            EXPECT_GT(found.front(), firstHeadingY);
            EXPECT_LE(below, 500.0);
        } else {
            EXPECT_GE(below, 0.0);
            EXPECT_LE(below, 30.0);
        }
        if (c.toolId == 0) firstHeadingY = found.front();
    }
}

// The Chinese guide opens with its title block above the first page's jump point.
TEST(GuideTitle, ChineseTitleBlockLiesAboveTheFirstJumpPoint) {
    const PageLines pages = readLines(guidePdf("zh"));
    ASSERT_FALSE(pages.empty());
    bool title = false;
    for (const TextLine& line : pages.front())
        if (squeezed(line.text) == QStringLiteral("Brindle使用指南")) {
            title = true;
            EXPECT_LT(line.yMin, expectedJumpY(0.82));
        }
    EXPECT_TRUE(title);
}

INSTANTIATE_TEST_SUITE_P(Languages, GuidePdf, ::testing::Values("en", "zh"));

TEST(GuideResources, HoldTheBuiltPdfs) {
    initGuideResources();
    for (const char* language : {"en", "zh"}) {
        QFile resource(QStringLiteral(":/help/bl_help_%1.pdf").arg(language));
        QFile built(guidePdf(language));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << language;
        ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << language;
        const QByteArray bytes = resource.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF-")) << language;
        EXPECT_EQ(bytes, built.readAll()) << language;
    }
}

// make_guide run on a copy of the sources with one section changed.
struct MakerCase {
    const char* language;
    const char* section;  // file changed ("" = none), and the name the failure must give
    int extraParagraphs;  // added to the section; -1 removes its file
    const char* named;    // the section the failure must name; nullptr: it succeeds
};

// Without its faces the guide would be set in whatever is installed: make_guide
// refuses, naming the package to install.
TEST(MakeGuideFonts, MissingFamilyNamesItsPackage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\"?><fontconfig><dir>%1</dir>"
                                "<cachedir>%1</cachedir></fontconfig>")
                     .arg(dir.path())
                     .toUtf8());
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
    for (auto [language, sources, package] : {std::tuple{"en", "/en", "fonts-dejavu-core"},
                                              std::tuple{"zh", "/zh_CN", "fonts-wqy-microhei"}}) {
        const QString output = dir.filePath(QStringLiteral("guide.pdf"));
        const ToolRun r =
            run(env("BRINDLE_MAKE_GUIDE"),
                {QStringLiteral("--language"), language, QStringLiteral("--sources"),
                 env("BRINDLE_GUIDE_SOURCES") + sources, QStringLiteral("--output"), output},
                environment);
        EXPECT_EQ(r.exitCode, 1) << language;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(package))) << qPrintable(r.err);
        EXPECT_FALSE(QFile::exists(output));
    }
}

void PrintTo(const MakerCase& c, std::ostream* os) {
    *os << c.language << " " << (*c.section ? c.section : "(unchanged)") << " " << c.extraParagraphs
        << " -> " << (c.named ? c.named : "(succeeds)");
}

class MakeGuide : public ::testing::TestWithParam<MakerCase> {};

TEST_P(MakeGuide, RefusesASectionThatDoesNotFit) {
    const MakerCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString from =
        env("BRINDLE_GUIDE_SOURCES") + (QString::fromLatin1(c.language) == QLatin1String("zh")
                                            ? QStringLiteral("/zh_CN")
                                            : QStringLiteral("/en"));
    const QString sources = dir.filePath(QStringLiteral("sources"));
    ASSERT_TRUE(QDir().mkpath(sources));
    const QStringList files = QDir(from).entryList({QStringLiteral("*.md")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files)
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + f, sources + QLatin1Char('/') + f));
    const QString section = QString::fromLatin1(c.section);
    if (!section.isEmpty()) {
        const QString path = sources + QLatin1Char('/') + section + QStringLiteral(".md");
        if (c.extraParagraphs < 0) {
            ASSERT_TRUE(QFile::remove(path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            for (int i = 0; i < c.extraParagraphs; ++i)
                file.write("\nOne more sentence that makes this section a little longer.\n");
        }
    }
    const QString output = dir.filePath(QStringLiteral("guide.pdf"));
    const ToolRun r = run(env("BRINDLE_MAKE_GUIDE"),
                          {QStringLiteral("--language"), c.language, QStringLiteral("--sources"),
                           sources, QStringLiteral("--output"), output});
    if (c.named) {
        EXPECT_EQ(r.exitCode, 1) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QStringLiteral("section %1 ").arg(c.named)))
            << qPrintable(r.err);
        EXPECT_FALSE(QFile::exists(output));
        EXPECT_FALSE(QFile::exists(output + QStringLiteral(".part")));
    } else {
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_TRUE(QFile::exists(output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, MakeGuide,
    ::testing::Values(
        // The unchanged sources, and small growth that still fits, are accepted.
        MakerCase{"en", "", 0, nullptr}, MakerCase{"en", "more-tools", 1, nullptr},
        // Into the next jump point on the same page.
        MakerCase{"en", "audio-trimmer", 12, "audio-trimmer"},
        MakerCase{"zh", "noise-reduction", 12, "noise-reduction"},
        // Into the bottom margin.
        MakerCase{"en", "more-tools", 40, "more-tools"},
        MakerCase{"zh", "region-clipper", 40, "region-clipper"},
        // A longer first section pushes the next one, which shares its jump point, too
        // far below it; and the last of the page into the bottom margin.
        MakerCase{"en", "video-trimmer", 22, "audio-extractor"},
        MakerCase{"zh", "convert-to-gif", 40, "convert-to-gif"},
        // The title block above the first page's jump point.
        MakerCase{"zh", "head-0", 6, "head-0"},
        // A missing section.
        MakerCase{"zh", "audio-mixer", -1, "audio-mixer"}),
    [](const ::testing::TestParamInfo<MakerCase>& info) {
        QString name =
            QStringLiteral("%1_%2_%3")
                .arg(info.param.language, *info.param.section ? info.param.section : "unchanged")
                .arg(info.param.extraParagraphs < 0 ? QStringLiteral("missing")
                                                    : QString::number(info.param.extraParagraphs));
        return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

// Lays the user guide out from its Markdown sources into a PDF, one section at the
// point the help page jumps to for its tool, and fails, naming the section, when a
// section's text would run into the next jump point or the bottom margin: a guide
// that only looks right is not enough, the viewer's jumps have to land on headings.
//
//   make_guide --language en|zh --sources DIR --output FILE.pdf

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "GuidePlaces.h"

using namespace brindle::help;

namespace {

constexpr double kLeftMargin = 56.0;
constexpr double kRightMargin = 56.0;
constexpr double kTopMargin = 28.0;
constexpr double kBottomMargin = 40.0;
// Space kept between one section's text and the next section's jump point.
constexpr double kSectionGap = 6.0;
// Space above a section that follows the one before it on the same jump point.
constexpr double kFollowingGap = 16.0;
// A heading is drawn this far under its jump point, inside the slice the jump shows.
constexpr double kHeadingDrop = 4.0;
constexpr double kBodySize = 10.0;
constexpr double kTitleSize = 20.0;
constexpr double kHeadingSize = 16.0;
constexpr double kSubheadingSize = 12.0;

// The guide's sections in page order, each under the tool whose jump lands on it.
struct SectionSource {
    const char* name;
    int toolId;
};
constexpr SectionSource kSections[] = {
    {"video-trimmer", 0},         {"audio-extractor", 1},  {"convert-to-gif", 5},
    {"video-joiner", 2},          {"speed-changer", 3},    {"region-clipper", 4},
    {"audio-trimmer", 6},         {"audio-joiner", 7},     {"audio-mixer", 8},
    {"voice-changer", 9},         {"noise-reduction", 10}, {"audio-governor", 11},
    {"more-tools", kMoreToolsId},
};

struct LanguageFonts {
    QString body;
    QString bodyPackage;
};
const QString kMonoFamily = QStringLiteral("DejaVu Sans Mono");
const QString kMonoPackage = QStringLiteral("fonts-dejavu-core");

void fail(const QString& message) {
    std::fprintf(stderr, "make_guide: %s\n", qPrintable(message));
}

// A family that fontconfig does not have would be replaced silently by another one;
// the guide must not change its face with what happens to be installed.
bool familyResolves(const QString& family, const QString& package) {
    if (QFontDatabase::families().contains(family) && QFontInfo(QFont(family)).exactMatch())
        return true;
    fail(QStringLiteral("font family \"%1\" is not installed (Debian package %2)")
             .arg(family, package));
    return false;
}

struct Section {
    QString name;
    std::unique_ptr<QTextDocument> document;
    int page = 0;
    double anchor = 0.0;  // the jump point, points from the top of the page
    bool sharesJump = false;
    bool isHead = false;  // the block above a page's first jump point
};

std::unique_ptr<QTextDocument> layOut(const QString& markdown, const QString& family,
                                      QPaintDevice* device) {
    auto doc = std::make_unique<QTextDocument>();
    doc->documentLayout()->setPaintDevice(device);
    QFont body(family);
    body.setPointSizeF(kBodySize);
    doc->setDefaultFont(body);
    doc->setDocumentMargin(0);
    doc->setMarkdown(markdown);

    // Markdown gives the structure; the guide's own sizes and faces are set here.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextBlockFormat blockFormat = block.blockFormat();
        const int level = blockFormat.headingLevel();
        if (level > 0) {
            QTextCharFormat heading;
            heading.setFontFamilies({family});
            heading.setFontPointSize(level == 1   ? kHeadingSize
                                     : level == 2 ? kSubheadingSize
                                                  : kBodySize);
            heading.setFontWeight(QFont::Bold);
            cursor.mergeCharFormat(heading);
            blockFormat.setTopMargin(block == doc->begin() ? 0.0 : 8.0);
            blockFormat.setBottomMargin(4.0);
        } else {
            blockFormat.setTopMargin(0.0);
            blockFormat.setBottomMargin(5.0);
            blockFormat.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
        }
        QTextCursor(block).setBlockFormat(blockFormat);
        // Code spans keep Markdown's fixed pitch, in the guide's own monospaced face.
        std::vector<std::pair<int, int>> codeRanges;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontFixedPitch())
                codeRanges.emplace_back(fragment.position(), fragment.length());
        }
        for (const auto& [position, length] : codeRanges) {
            QTextCursor code(doc.get());
            code.setPosition(position);
            code.setPosition(position + length, QTextCursor::KeepAnchor);
            QTextCharFormat mono;
            mono.setFontFamilies({kMonoFamily});
            mono.setFontPointSize(kBodySize - 1.0);
            code.mergeCharFormat(mono);
        }
    }
    doc->setTextWidth(kGuidePageWidth - kLeftMargin - kRightMargin);
    return doc;
}

// The page's title block (for a title larger than the sections' headings).
void enlargeTitle(QTextDocument& doc) {
    QTextBlock first = doc.begin();
    if (first.blockFormat().headingLevel() != 1) return;
    QTextCursor cursor(first);
    cursor.setPosition(first.position() + first.length() - 1, QTextCursor::KeepAnchor);
    QTextCharFormat title;
    title.setFontPointSize(kTitleSize);
    cursor.mergeCharFormat(title);
}

std::optional<QString> readSource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const QString& name) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    const QString languageName = option(QStringLiteral("--language"));
    const QString sources = option(QStringLiteral("--sources"));
    const QString output = option(QStringLiteral("--output"));
    if ((languageName != QLatin1String("en") && languageName != QLatin1String("zh")) ||
        sources.isEmpty() || output.isEmpty()) {
        fail(QStringLiteral("usage: make_guide --language en|zh --sources DIR --output FILE.pdf"));
        return 2;
    }
    const GuideLanguage language =
        languageName == QLatin1String("zh") ? GuideLanguage::Chinese : GuideLanguage::English;
    const LanguageFonts fonts =
        language == GuideLanguage::Chinese
            ? LanguageFonts{QStringLiteral("WenQuanYi Micro Hei"),
                            QStringLiteral("fonts-wqy-microhei")}
            : LanguageFonts{QStringLiteral("DejaVu Sans"), QStringLiteral("fonts-dejavu-core")};
    if (!familyResolves(fonts.body, fonts.bodyPackage) ||
        !familyResolves(kMonoFamily, kMonoPackage))
        return 1;

    const QString partial = output + QStringLiteral(".part");
    QFile::remove(partial);
    bool ok = true;
    {
        QPdfWriter writer(partial);
        writer.setResolution(72);  // one unit of the painter is one point
        writer.setCreator(QStringLiteral("Brindle make_guide"));
        writer.setTitle(language == GuideLanguage::Chinese ? QStringLiteral("Brindle 使用指南")
                                                           : QStringLiteral("Brindle User Guide"));
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(kGuidePageWidth, kGuidePageHeight), QPageSize::Point,
                                  QStringLiteral("Guide"), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));

        // Every section, and the optional block above a page's first jump point.
        std::vector<Section> sections;
        int lastPage = -1;
        for (const SectionSource& source : kSections) {
            const GuidePlace place = guidePlace(source.toolId);
            const JumpPoint jump = place.jump(language);
            if (place.page != lastPage) {
                const QString headName = QStringLiteral("head-%1").arg(place.page);
                if (auto text = readSource(sources + QLatin1Char('/') + headName + ".md")) {
                    Section head{headName,   layOut(*text, fonts.body, &writer),
                                 place.page, jump.yFromTop(),
                                 false,      true};
                    enlargeTitle(*head.document);
                    sections.push_back(std::move(head));
                }
                lastPage = place.page;
            }
            const QString name = QString::fromLatin1(source.name);
            auto text = readSource(sources + QLatin1Char('/') + name + ".md");
            if (!text) {
                fail(
                    QStringLiteral("section %1 cannot be read: no %1.md in %2").arg(name, sources));
                return 1;
            }
            const bool shares = !sections.empty() && !sections.back().isHead &&
                                sections.back().page == place.page &&
                                sections.back().anchor == jump.yFromTop();
            sections.push_back({name, layOut(*text, fonts.body, &writer), place.page,
                                jump.yFromTop(), shares, false});
        }

        QPainter painter(&writer);
        int page = 0;
        double previousEnd = 0.0;
        for (size_t i = 0; i < sections.size() && ok; ++i) {
            const Section& s = sections[i];
            while (page < s.page) {
                writer.newPage();
                ++page;
            }
            double top = s.anchor + kHeadingDrop;
            if (s.isHead) {
                top = kTopMargin;
            } else if (s.sharesJump) {
                top = previousEnd + kFollowingGap;
                if (top - s.anchor > kSharedJumpReach) {
                    fail(QStringLiteral("section %1 would start %2 pt below its jump point, "
                                        "more than %3 pt: shorten the sections before it")
                             .arg(s.name)
                             .arg(top - s.anchor, 0, 'f', 1)
                             .arg(kSharedJumpReach));
                    ok = false;
                    break;
                }
            }
            // The next jump point on this page, or else the bottom margin.
            double limit = kGuidePageHeight - kBottomMargin;
            QString limitName = QStringLiteral("the bottom margin");
            for (size_t j = i + 1; j < sections.size() && sections[j].page == s.page; ++j) {
                if (sections[j].anchor != s.anchor || s.isHead) {
                    limit = sections[j].anchor - kSectionGap;
                    limitName =
                        QStringLiteral("the jump point of section %1").arg(sections[j].name);
                    break;
                }
            }
            const double height = s.document->documentLayout()->documentSize().height();
            if (top + height > limit) {
                fail(QStringLiteral("section %1 is too long: on page %2 its text reaches %3 by "
                                    "%4 pt")
                         .arg(s.name)
                         .arg(s.page)
                         .arg(limitName)
                         .arg(top + height - limit, 0, 'f', 1));
                ok = false;
                break;
            }
            painter.save();
            painter.translate(kLeftMargin, top);
            s.document->drawContents(&painter);
            painter.restore();
            previousEnd = top + height;
        }
        painter.end();
    }
    if (!ok) {
        QFile::remove(partial);
        return 1;
    }
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        fail(QStringLiteral("cannot write %1").arg(output));
        return 1;
    }
    return 0;
}

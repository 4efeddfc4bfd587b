// The relative links of the project's Markdown pages (the README, the guides
// in docs/ and the READMEs of the folders): each leads to a file that exists,
// and a link with a #fragment to a heading of that file, by the anchors that
// a Markdown renderer gives headings (lower case, punctuation dropped, blanks
// as hyphens, a repeated heading numbered -1, -2, ...). Each fact stands in
// one page and the others link to it, so a moved section must not leave a
// link behind.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// The anchors of a page's headings, fenced code left out.
QSet<QString> anchorsOf(const QString& path) {
    static const QRegularExpression heading(u"^#{1,6}\\s+(.*?)\\s*$"_s);
    static const QRegularExpression dropped(u"[^\\w\\- ]"_s,
                                            QRegularExpression::UseUnicodePropertiesOption);
    QSet<QString> anchors;
    QMap<QString, int> seen;
    bool fenced = false;
    for (const QString& line : linesOf(path)) {
        if (line.startsWith(u"```"_s)) {
            fenced = !fenced;
            continue;
        }
        const QRegularExpressionMatch match = heading.match(line);
        if (fenced || !match.hasMatch())
            continue;
        const QString anchor = match.captured(1).toLower().remove(dropped).replace(u' ', u'-');
        const int repeats = seen[anchor]++;
        anchors.insert(repeats == 0 ? anchor : anchor + u'-' + QString::number(repeats));
    }
    return anchors;
}

struct Link {
    QString where; // "docs/operator-guide.md:42"
    QString target;
};

// The relative links of a page (outside fenced code), with where they stand.
QList<Link> relativeLinksOf(const QDir& root, const QString& page) {
    static const QRegularExpression link(u"\\]\\(([^)\\s]+)\\)"_s);
    static const QRegularExpression scheme(u"^[a-z]+:"_s);
    QList<Link> links;
    const QStringList lines = linesOf(root.filePath(page));
    bool fenced = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(u"```"_s))
            fenced = !fenced;
        if (fenced)
            continue;
        for (const QRegularExpressionMatch& match : link.globalMatch(lines[i])) {
            if (!scheme.match(match.captured(1)).hasMatch())
                links.append({u"%1:%2"_s.arg(page).arg(i + 1), match.captured(1)});
        }
    }
    return links;
}

// What is wrong with the links of these pages, one line per broken link.
QStringList brokenLinks(const QDir& root, const QStringList& pages) {
    QStringList broken;
    for (const QString& page : pages) {
        for (const Link& link : relativeLinksOf(root, page)) {
            const qsizetype hash = link.target.indexOf(u'#');
            const QString file = link.target.left(hash);
            const QString target =
                file.isEmpty()
                    ? root.filePath(page)
                    : QDir::cleanPath(QFileInfo(root.filePath(page)).dir().filePath(file));
            if (!QFileInfo::exists(target))
                broken << link.where + u": "_s + link.target + u": no such file"_s;
            else if (hash >= 0 && !anchorsOf(target).contains(link.target.mid(hash + 1)))
                broken << link.where + u": "_s + link.target + u": no such heading"_s;
        }
    }
    return broken;
}

// The project's pages: the README, docs/*.md, and the README.md of every
// folder below the root (the build folder and hidden ones left out).
QStringList projectPages(const QDir& root) {
    QStringList pages{u"README.md"_s};
    for (const QString& name : QDir(root.filePath(u"docs"_s)).entryList({u"*.md"_s}, QDir::Files))
        pages << u"docs/"_s + name;
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder == u"build"_s)
            continue;
        QDirIterator found(root.filePath(folder), {u"README.md"_s}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext())
            pages << root.relativeFilePath(found.next());
    }
    return pages;
}

TEST(DocumentationLinks, EveryRelativeLinkLeadsToAFileAndItsHeading) {
    const QDir root(QStringLiteral(RELAY_SOURCE_DIR));
    const QStringList pages = projectPages(root);
    for (const QString& page :
         {u"docs/operator-guide.md"_s, u"docs/developer-guide.md"_s, u"schema/README.md"_s})
        EXPECT_TRUE(pages.contains(page))
            << page.toStdString() << " in " << pages.join(u' ').toStdString();
    qsizetype links = 0;
    for (const QString& page : pages)
        links += relativeLinksOf(root, page).size();
    EXPECT_GT(links, 50) << "the pages' links were not found";
    const QStringList broken = brokenLinks(root, pages);
    EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
}

// The check itself, on pages made for it: it finds a missing file and a
// missing heading, and takes the anchors as a renderer makes them.
TEST(DocumentationLinks, FindsAMissingFileAndAMissingHeading) {
    QTemporaryDir scratch;
    const QDir root(scratch.path());
    ASSERT_TRUE(root.mkpath(u"docs"_s));
    const auto write = [&](const QString& page, const QByteArray& text) {
        QFile file(root.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    };
    write(u"README.md"_s, "# Title\n\n"
                          "[a](docs/guide.md#checking-a-gateways-setup-relay-check)\n"
                          "[b](docs/guide.md#notes-1) [c](#title) [d](https://example.com/x)\n"
                          "[e](docs/gone.md) [f](docs/guide.md#settings)\n"
                          "```\n[g](docs/in-code.md)\n```\n");
    write(u"docs/guide.md"_s, "## Checking a gateway's setup: relay-check\n\n"
                              "## Notes\n\n## Notes\n\n```\n## Settings\n```\n");
    EXPECT_EQ(brokenLinks(root, {u"README.md"_s}).join(u'\n').toStdString(),
              "README.md:5: docs/gone.md: no such file\n"
              "README.md:5: docs/guide.md#settings: no such heading");
}

} // namespace

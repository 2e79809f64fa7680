#include "toolkit/kx_files.h"
#include "toolkit/kx_help.h"

#include "tests/support/kx_sourcepath.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

using namespace kx;
using kx::test::ReadAll;
using kx::test::WriteAll;

namespace {

const QString kSource = QDir::cleanPath(test::SourceFolder(__FILE__) + "/../..");

// The ids the shipped English help defines.
QSet<QString> HelpIds(const QString& html) {
    QSet<QString> ids;
    static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    for (auto it = id.globalMatch(html); it.hasNext();)
        ids << it.next().captured(1);
    return ids;
}

// Every help page the programs' code can ask for: the string literals that
// are a page name ("name.htm", "::/name.htm", "/name.htm"), outside
// comments and tests, with where each was found.
QMap<QString, QString> TopicsInCode() {
    QMap<QString, QString> topics;
    static const QRegularExpression literal(QStringLiteral("\"(?:::/|/)?([A-Za-z0-9_-]+)\\.htm\""));
    QDirIterator it(kSource, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(kSource).relativeFilePath(path);
        if (rel.startsWith("build") || rel.startsWith("bench/") || rel.startsWith("tests/") ||
            rel.contains("/tests/") || rel.startsWith('.'))
            continue;
        int lineNo = 0;
        for (QString line : QString::fromUtf8(ReadAll(path)).split('\n')) {
            ++lineNo;
            const qsizetype comment = line.indexOf("//");
            if (comment >= 0) line.truncate(comment);
            for (auto m = literal.globalMatch(line); m.hasNext();)
                topics.insert(m.next().captured(1), rel + ':' + QString::number(lineNo));
        }
    }
    return topics;
}

} // namespace

// The help file named as the programs name it ("help.chm" of a language
// folder, with or without a page) opens as the HTML help at the page's
// anchor; a language without help falls back to English; a page shipped as
// a file of its own opens itself; no help at all gives nothing to open.
TEST(Help, TopicAddresses) {
    QTemporaryDir tmp(QDir::tempPath() + "/kx help XXXXXX"); // a space, to be encoded
    ASSERT_TRUE(tmp.isValid());
    const QString lang = tmp.path() + "/Lang/";
    ASSERT_TRUE(QDir().mkpath(lang + "En") && QDir().mkpath(lang + "De") && QDir().mkpath(lang + "Fr"));
    ASSERT_TRUE(WriteAll(lang + "En/help.html", "<html></html>"));
    ASSERT_TRUE(WriteAll(lang + "Fr/help.html", "<html></html>"));
    ASSERT_TRUE(WriteAll(lang + "Fr/extra.htm", "<html></html>"));
    const QString en = QUrl::fromLocalFile(lang + "En/help.html").toString(QUrl::FullyEncoded);
    const QString fr = QUrl::fromLocalFile(lang + "Fr/help.html").toString(QUrl::FullyEncoded);
    ASSERT_TRUE(en.startsWith("file:///") && en.contains("%20")) << en.toStdString();
    const struct {
        QString Topic;
        QString Url;
    } cases[] = {
        {lang + "En/help.chm::/crossfades.htm", en + "#crossfades"},
        {lang + "En/help.chm::/Teasers.htm", en + "#Teasers"},
        {lang + "En/help.chm::/microphone___line-in.htm", en + "#microphone___line-in"},
        {lang + "En/help.chm", en},
        {lang + "En/help.chm::/", en},
        {lang + "En/help.html::/playback.html", en + "#playback"},
        {lang + "De/help.chm::/setting_up_pfl.htm", en + "#setting_up_pfl"},
        {lang + "Fr/help.chm::/dtmf.htm", fr + "#dtmf"},
        {lang + "Fr/help.chm::/extra.htm",
         QUrl::fromLocalFile(lang + "Fr/extra.htm").toString(QUrl::FullyEncoded)},
        {tmp.path() + "/Other/It/help.chm::/view.htm", ""},
        {"::/setting_up_pfl.htm", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpTopicUrl(c.Topic), c.Url) << c.Topic.toStdString();
    EXPECT_EQ(HelpDocumentPath("/p/Lang/En/help.chm"), "/p/Lang/En/help.html");
}

// Every page the code can ask for is an anchor of the shipped English help,
// every link inside the help lands on one of its anchors, and no anchor is
// defined twice.
TEST(Help, ShippedHelpHoldsEveryTopic) {
    const QString html = QString::fromUtf8(ReadAll(kSource + "/data/Lang/En/help.html"));
    ASSERT_FALSE(html.isEmpty());
    const QSet<QString> ids = HelpIds(html);
    const QMap<QString, QString> topics = TopicsInCode();
    // The scan finds the topics of the windows known to link to the help.
    for (const char* known : {"playback", "orvalis__quick_start", "crossfades", "setting_up_pfl", "general",
                              "remote_control_api", "creating_a_music_library", "title-format-variables"})
        EXPECT_TRUE(topics.contains(known)) << known;
    for (auto it = topics.cbegin(); it != topics.cend(); ++it)
        EXPECT_TRUE(ids.contains(it.key()))
            << "no help for \"" << it.key().toStdString() << "\" asked for at " << it.value().toStdString();
    static const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    for (auto m = link.globalMatch(html); m.hasNext();) {
        const QString target = m.next().captured(1);
        EXPECT_TRUE(ids.contains(target)) << "a link to the missing anchor #" << target.toStdString();
    }
    static const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    QStringList all;
    for (auto m = id.globalMatch(html); m.hasNext();)
        all << m.next().captured(1);
    EXPECT_EQ(all.size(), ids.size()) << "an anchor is defined twice";
    // A page of its own: no outside pictures, scripts or style sheets.
    EXPECT_FALSE(html.contains("src=")) << "the help loads outside files";
    EXPECT_FALSE(html.contains("<link")) << "the help loads outside files";
}

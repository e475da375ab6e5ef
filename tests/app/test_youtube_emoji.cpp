// The YouTube emoji picture table: one object for the process, made from
// res/youtube-emoji.json, whose shortcodes are YouTube's 100 in YouTube's
// order; and a table made by the same build step from the emoji library's
// test list, which holds exactly the entries with an address of the
// picture server's form, looked up exactly.
#include "app/appcontroller.h"

// youtubeEmojiPictures() of the test list (tests/qml/emoji/).
#include "youtube_emoji_test_table.h"
#include "tree_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QStringList const kShortcodes {
    "hand-pink-waving", "face-blue-smiling", "face-red-droopy-eyes", "face-purple-crying", "text-green-game-over",
    "person-turqouise-waving", "face-green-smiling", "face-orange-frowning", "eyes-purple-crying",
    "face-fuchsia-wide-eyes", "cat-orange-whistling", "face-blue-wide-eyes", "face-orange-raised-eyebrow",
    "face-fuchsia-tongue-out", "face-orange-biting-nails", "face-red-heart-shape", "face-fuchsia-poop-shape",
    "face-purple-wide-eyes", "glasses-purple-yellow-diamond", "face-pink-tears", "body-blue-raised-arms",
    "hand-orange-covering-eyes", "trophy-yellow-smiling", "eyes-pink-heart-shape", "face-turquoise-covering-eyes",
    "hand-green-crystal-ball", "face-turquoise-drinking-coffee", "body-green-covering-eyes",
    "goat-turquoise-white-horns", "hand-purple-blue-peace", "face-blue-question-mark", "face-blue-covering-eyes",
    "face-purple-smiling-fangs", "face-purple-sweating", "face-purple-smiling-tears", "face-blue-star-eyes",
    "face-blue-heart-eyes", "face-blue-three-eyes", "face-blue-droopy-eyes", "planet-orange-purple-ring",
    "face-turquoise-speaker-shape", "octopus-red-waving", "pillow-turquoise-hot-chocolate",
    "hourglass-purple-sand-orange", "fish-orange-wide-eyes", "popcorn-yellow-striped-smile",
    "penguin-blue-waving-tear", "clock-turquoise-looking-up", "face-red-smiling-live", "hands-yellow-heart-red",
    "volcano-green-lava-orange", "person-turquoise-waving-speech", "face-orange-tv-shape", "face-blue-spam-shape",
    "face-fuchsia-flower-shape", "person-blue-holding-pencil", "body-turquoise-yoga-pose",
    "location-yellow-teal-bars", "person-turquoise-writing-headphones", "person-turquoise-wizard-wand",
    "person-blue-eating-spaghetti", "face-turquoise-music-note", "person-pink-swaying-hair",
    "person-blue-speaking-microphone", "rocket-red-countdown-liftoff", "face-purple-rain-drops",
    "face-pink-drinking-tea", "person-purple-stage-event", "face-purple-open-box", "person-yellow-podium-blue",
    "baseball-white-cap-out", "whistle-red-blow", "person-turquoise-crowd-surf", "finger-red-number-one",
    "text-yellow-goal", "medal-yellow-first-red", "person-blue-wheelchair-race", "card-red-penalty",
    "stopwatch-blue-hand-timer", "yt", "oops", "buffering", "stayhome", "dothefive", "elbowbump", "goodvibes",
    "thanksdoc", "videocall", "virtualhug", "yougotthis", "sanitizer", "takeout", "hydrate", "chillwcat",
    "chillwdog", "elbowcough", "learning", "washhands", "socialdist", "shelterin",
};

// https://, YouTube's picture host, "/", and an id of 70 to 72 characters.
bool isPictureAddress(QString const& address)
{
    static QRegularExpression const re(QStringLiteral("^https://yt[0-9]\\.ggpht\\.com/[A-Za-z0-9_-]{70,72}$"));
    return re.match(address).hasMatch();
}

} // namespace

TEST(YoutubeEmoji, TheListHoldsYouTubesShortcodesInOrder)
{
    QFile file(korveltest::qTreePath(KORVEL_EMOJI_LIST));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonArray const images = QJsonDocument::fromJson(file.readAll()).object().value("images").toArray();
    QStringList codes;
    int withAddress = 0;
    for (QJsonValue const& entry : images) {
        codes.append(entry.toObject().value("shortcode").toString());
        withAddress += isPictureAddress(entry.toObject().value("address").toString()) ? 1 : 0;
    }
    ASSERT_EQ(kShortcodes.size(), 100);
    EXPECT_EQ(codes, kShortcodes);

    // The process's table: one object, holding what the list has an
    // address for (today none: the chat shows the shortcodes' text).
    QHash<QString, QString> const& table = youtube_emoji::images();
    EXPECT_EQ(&table, &youtube_emoji::images());
    EXPECT_EQ(table.size(), withAddress);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        EXPECT_TRUE(kShortcodes.contains(it.key())) << it.key().toStdString();
        EXPECT_TRUE(isPictureAddress(it.value())) << it.value().toStdString();
    }
}

TEST(YoutubeEmoji, ATableFromTheTestListHoldsItsValidEntries)
{
    QHash<QString, QString> const table = youtubeEmojiPictures();
    QStringList keys = table.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList {"goat-turquoise-white-horns", "hand-pink-waving", "oops",
                                  "person-turqouise-waving", "yt"}));
    for (QString const& value : table)
        EXPECT_TRUE(isPictureAddress(value)) << value.toStdString();
    EXPECT_EQ(table.value("yt"),
              "https://yt3.ggpht.com/07CJQXelsz6BIPWdkry5AHOVcjqx4_GNUbipw3-FMTahov29ELSZgnu18DKRYfmt07CJQX");
    for (char const* missing : {"YT", ":yt:", "ytg", "person-turquoise-waving", "buffering", "videocall"})
        EXPECT_FALSE(table.contains(QString::fromLatin1(missing))) << missing;
}

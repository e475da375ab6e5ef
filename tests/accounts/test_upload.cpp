// The resumable upload against the fake of Google: the session and its
// metadata, 8 MiB chunks and the fake's copy of the clip, Range answers,
// lost sessions, stalls and refusals with their back-off, cancelling and
// clearing, a clip that changes underway, and after the last byte the
// video's link, the locked-private flag, the tray message, the thumbnail
// and the playlist item. Clips are made with the ffmpeg program.
#include "signin_rig.h"

#include "url_catcher.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QVariantMap>

using korvel::test::FakeGoogle;
using korvel::test::FakeReply;
using korvel::test::FakeRequest;
using korvel::test::waitFor;

namespace {

QString const videos = QStringLiteral("/upload/youtube/v3/videos");
QString const thumbnails = QStringLiteral("/upload/youtube/v3/thumbnails/set");
QString const playlistItems = QStringLiteral("/youtube/v3/playlistItems");

// Runs a program to its end; its standard output, or null on failure.
QByteArray runProgram(QString const& program, QStringList const& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

QByteArray readAll(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class YoutubeUpload : public korvel::test::SigninRig {
protected:
    void SetUp() override
    {
        SigninRig::SetUp();
        QSettings().setValue(QStringLiteral("accounts/youtube"),
                             QStringLiteral("[{\"id\":\"UC1\",\"title\":\"One\"},{\"id\":\"UC2\",\"title\":\"Two\"}]"));
        accounts = make();
        for (ConnectedAccounts::Channel& c : inside().channels()) {
            c.expired = false;
            c.accessToken = QStringLiteral("token-") + c.id;
            c.accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
            extraSecrets << c.accessToken;
        }
        // Back-off in milliseconds rather than seconds.
        inside().setUploadTimeDivisor(1000);
        extraSecrets << QStringLiteral("upload_id");
    }
    void TearDown() override
    {
        accounts.reset();
        SigninRig::TearDown();
    }
    ConnectedAccountsInspector inside() const { return ConnectedAccountsInspector(*accounts); }

    // A real video by the ffmpeg program: 320x240 test picture with a tone,
    // chapters when given (an ffmetadata text).
    QString clip(QString const& name, int seconds = 2, QString const& chapters = {})
    {
        QString const path = dir.filePath(name);
        QStringList args {"-v", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("testsrc2=s=320x240:r=30:d=%1").arg(seconds), "-f", "lavfi", "-i",
                          QStringLiteral("sine=f=440:r=48000:d=%1").arg(seconds)};
        if (!chapters.isEmpty()) {
            QFile meta(path + QStringLiteral(".txt"));
            EXPECT_TRUE(meta.open(QIODevice::WriteOnly));
            meta.write(chapters.toUtf8());
            meta.close();
            args << "-f" << "ffmetadata" << "-i" << meta.fileName() << "-map_chapters" << "2";
        }
        args << "-map" << "0:v" << "-map" << "1:a" << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt"
             << "yuv420p" << "-c:a" << "aac" << "-f" << "mp4" << path;
        EXPECT_FALSE(runProgram(QStringLiteral("ffmpeg"), args).isNull()) << name.toStdString();
        return path;
    }
    // A video of exactly `bytes`: an uncompressed picture stream by ffmpeg,
    // its tail zero-padded (players read the atoms and ignore the rest).
    QString bigClip(QString const& name, qint64 bytes)
    {
        QString const path = dir.filePath(name);
        int const frames = int(bytes / (320 * 240 * 3 / 2)) - 2;
        EXPECT_FALSE(runProgram(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-frames:v",
                                 QString::number(frames), "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-f", "mov", path})
                         .isNull());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_LE(f.size(), bytes);
        EXPECT_TRUE(f.resize(bytes));
        return path;
    }
    QString cover(QString const& name = QStringLiteral("cover.jpg"))
    {
        QImage image(128, 72, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 30));
        QString const path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "JPEG", 85));
        return path;
    }
    bool ended(int ms = 60000)
    {
        return waitFor([&] { return accounts->uploadState() != QLatin1String("uploading"); }, ms);
    }
    // Waits until the thumbnail and playlist answers have come (finished
    // replies wait for their deferred deletion, which no wait here runs).
    bool settled()
    {
        return waitFor(
            [&] {
                for (QNetworkReply* r : inside().net()->findChildren<QNetworkReply*>()) {
                    if (!r->isFinished())
                        return false;
                }
                return true;
            },
            20000);
    }
    QList<FakeRequest> sessions() const { return fake.requests("POST", videos); }
    QList<FakeRequest> puts() const { return fake.requests("PUT", videos); }
    QStringList ranges() const
    {
        QStringList out;
        for (FakeRequest const& r : puts())
            out << QString::fromLatin1(r.header("Content-Range"));
        return out;
    }
    QJsonObject meta(int i = 0) const { return QJsonDocument::fromJson(sessions().at(i).body).object(); }
    QString fakeFile(int session = 0) const { return fake.uploadSessions().at(session).file; }

    std::unique_ptr<ConnectedAccounts> accounts;
    QTemporaryDir dir;
};

TEST_F(YoutubeUpload, TwentyMillionBytesInThreeChunksAndByteEqual)
{
    QString const path = bigClip(QStringLiteral("big.mov"), 20000000);
    QSignalSpy notified(accounts.get(), &ConnectedAccounts::notify);
    QList<double> progress;
    QObject::connect(accounts.get(), &ConnectedAccounts::uploadChanged,
                     [&] { progress << accounts->uploadProgress(); });
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("title"), QStringLiteral("Big one")},
                                        {QStringLiteral("privacy"), QStringLiteral("public")}}));
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("uploading"));
    EXPECT_EQ(accounts->uploadFile(), QStringLiteral("big.mov"));
    ASSERT_TRUE(ended());
    ASSERT_EQ(accounts->uploadState(), QStringLiteral("done")) << accounts->uploadError().toStdString();
    EXPECT_EQ(ranges(), (QStringList {QStringLiteral("bytes 0-8388607/20000000"),
                                      QStringLiteral("bytes 8388608-16777215/20000000"),
                                      QStringLiteral("bytes 16777216-19999999/20000000")}));
    for (FakeRequest const& r : puts()) {
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer token-UC1"));
        EXPECT_EQ(r.header("Content-Type"), QByteArray("application/octet-stream"));
    }
    ASSERT_EQ(fake.uploadSessions().size(), 1);
    EXPECT_FALSE(runProgram(QStringLiteral("cmp"), {path, fakeFile()}).isNull()) << "the fake's copy differs";

    // The session request.
    ASSERT_EQ(sessions().size(), 1);
    FakeRequest const s = sessions().first();
    QStringList query;
    for (auto const& [n, v] : s.query)
        query << n + QLatin1Char('=') + v;
    EXPECT_EQ(query.join(QLatin1Char('&')), QStringLiteral("uploadType=resumable&part=snippet,status"));
    EXPECT_EQ(s.header("Authorization"), QByteArray("Bearer token-UC1"));
    EXPECT_EQ(s.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
    EXPECT_EQ(s.header("X-Upload-Content-Length"), QByteArray("20000000"));
    EXPECT_EQ(s.header("X-Upload-Content-Type"), QByteArray("video/quicktime"));
    EXPECT_EQ(s.body, accounts->property("uploadMeta").toByteArray());
    EXPECT_EQ(s.body, QByteArray("{\"snippet\":{\"categoryId\":\"20\",\"description\":\"\",\"title\":\"Big one\"},"
                                 "\"status\":{\"privacyStatus\":\"public\",\"selfDeclaredMadeForKids\":false}}"));

    // Progress rose to 1; the link, the message.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << [&] {
        QStringList t;
        for (double p : progress)
            t << QString::number(p * 20000000, 'f', 0);
        return t.join(' ').toStdString();
    }();
    EXPECT_GT(progress.size(), 4);
    EXPECT_EQ(accounts->uploadUrl(), QStringLiteral("https://youtu.be/fakeVideo1"));
    EXPECT_FALSE(accounts->uploadLockedPrivate());
    EXPECT_FALSE(inside().uploadSourceOpen());
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.at(0).at(0).toString(), QStringLiteral("Clip is on YouTube"));
    EXPECT_EQ(notified.at(0).at(1).toString(), QStringLiteral("big.mov"));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload started (20000000 bytes, public)")));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload done video fakeVideo1 privacy public")));
    EXPECT_EQ(fake.requests("POST", thumbnails).size() + fake.requests("POST", playlistItems).size(), 0);
}

TEST_F(YoutubeUpload, MetadataCleanedAndContentType)
{
    QString const small = clip(QStringLiteral("My clip.mp4"));
    QString const mov = dir.filePath(QStringLiteral("Other.MOV"));
    ASSERT_TRUE(QFile::copy(small, mov));
    QString const longTitle(101, QLatin1Char('t'));
    QString const longText(5000, QLatin1Char('d'));
    struct Row {
        QString path;
        QVariantMap meta;
        QString privacy, title, type;
        int descriptionLength;
        bool kids;
    };
    QList<Row> const rows {
        {small, {{"privacy", "Public"}, {"title", "  <> < >  "}}, "unlisted", "My clip", "video/mp4", 0, false},
        {small, {{"privacy", ""}, {"title", longTitle}, {"description", longText}, {"madeForKids", true}},
         "unlisted", QString(100, QLatin1Char('t')), "video/mp4", 4900, true},
        {mov, {{"privacy", "private"}, {"title", "Fine <b>"}}, "private", "Fine b", "video/quicktime", 0, false},
    };
    for (int i = 0; i < rows.size(); ++i) {
        Row const& row = rows.at(i);
        ASSERT_TRUE(accounts->upload(row.path, row.meta)) << i;
        ASSERT_TRUE(ended()) << i;
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("done")) << i;
        QJsonObject const m = meta(i);
        EXPECT_EQ(m["status"]["privacyStatus"].toString(), row.privacy) << i;
        EXPECT_EQ(m["status"]["selfDeclaredMadeForKids"].toBool(), row.kids) << i;
        EXPECT_TRUE(m["status"]["selfDeclaredMadeForKids"].isBool()) << i;
        EXPECT_EQ(m["snippet"]["title"].toString(), row.title) << i;
        EXPECT_EQ(m["snippet"]["description"].toString().size(), row.descriptionLength) << i;
        EXPECT_EQ(m["snippet"]["categoryId"].toString(), QStringLiteral("20")) << i;
        EXPECT_EQ(sessions().at(i).header("X-Upload-Content-Type"), row.type.toLatin1()) << i;
    }
}

TEST_F(YoutubeUpload, RangeAnswersSetTheNextChunk)
{
    QString const path = bigClip(QStringLiteral("r.mov"), 20000000);
    struct Row {
        QByteArray range; // empty: no Range header
        QString second;
    };
    QList<Row> const rows {{"bytes=0-4194303", "bytes 4194304-12582911/20000000"},
                           {{}, "bytes 0-8388607/20000000"}};
    int from = 0;
    for (Row const& row : rows) {
        FakeReply r = reply(308, {});
        if (!row.range.isEmpty())
            r.headers = {{"Range", row.range}};
        fake.queue("PUT", videos, r);
        ASSERT_TRUE(accounts->upload(path, {}));
        ASSERT_TRUE(ended());
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("done"));
        QStringList const all = ranges().mid(from);
        from = int(ranges().size());
        ASSERT_GE(all.size(), 2);
        EXPECT_EQ(all.at(0), QStringLiteral("bytes 0-8388607/20000000"));
        EXPECT_EQ(all.at(1), row.second) << row.range.constData();
        EXPECT_FALSE(runProgram(QStringLiteral("cmp"), {path, fake.uploadSessions().last().file}).isNull());
    }
}

TEST_F(YoutubeUpload, LostSessionStartsOverOnceThenQueriesTheOffset)
{
    QString const path = bigClip(QStringLiteral("lost.mov"), 20000000);
    // With no retry spent: a new session, the whole file again.
    fake.queue("PUT", videos, reply(404, {}));
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    ASSERT_EQ(accounts->uploadState(), QStringLiteral("done"));
    EXPECT_EQ(sessions().size(), 2);
    EXPECT_EQ(ranges().value(0), QStringLiteral("bytes 0-8388607/20000000"));
    EXPECT_EQ(ranges().value(1), QStringLiteral("bytes 0-8388607/20000000"));
    ASSERT_EQ(fake.uploadSessions().size(), 2);
    EXPECT_FALSE(runProgram(QStringLiteral("cmp"), {path, fakeFile(1)}).isNull());

    // A 500 to a chunk: the offset query after 2 s; a failed query is asked
    // again after 4 s.
    log.clear();
    int const before = int(puts().size());
    fake.queue("PUT", videos, reply(500, {}));
    fake.queue("PUT", videos, reply(404, {})); // the offset query after the 500
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("done")) << accounts->uploadError().toStdString();
    EXPECT_EQ(sessions().size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload retry 1 in 2000 ms"))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload retry 2 in 4000 ms"))) << log.lines().join('\n').toStdString();
    QStringList const later = ranges().mid(before);
    ASSERT_GE(later.size(), 3);
    EXPECT_EQ(later.at(0), QStringLiteral("bytes 0-8388607/20000000"));
    EXPECT_EQ(later.at(1), QStringLiteral("bytes */20000000"));
    EXPECT_EQ(later.at(2), QStringLiteral("bytes */20000000"));
}

TEST_F(YoutubeUpload, ChunkWith404AfterARetryRaisesTheCountTwice)
{
    QString const path = bigClip(QStringLiteral("twice.mov"), 20000000);
    fake.queue("PUT", videos, reply(503, {})); // retries 1, then the offset query
    // The offset query's answer (308, nothing held) resumes from 0; that
    // chunk, the third PUT, answers 404.
    int seen = 0;
    QObject::connect(&fake, &FakeGoogle::received, [&](int index) {
        FakeRequest const& r = fake.requests().at(index);
        if (r.method == "PUT" && ++seen == 3)
            fake.queue("PUT", videos, reply(404, {}));
    });
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("done")) << accounts->uploadError().toStdString();
    EXPECT_EQ(sessions().size(), 1);
    QString const all = log.lines().join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("accounts: upload chunk at 0 http 404"))) << all.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload retry 3 in 8000 ms"))) << all.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("accounts: upload retry 2 in 4000 ms"))) << all.toStdString();
    EXPECT_FALSE(runProgram(QStringLiteral("cmp"), {path, fakeFile()}).isNull());
}

TEST_F(YoutubeUpload, StalledChunkIsAbandonedAndResumedWhereTheFakeStands)
{
    QString const path = bigClip(QStringLiteral("stall.mov"), 20000000);
    inside().setChunkTimeout(500);
    FakeReply stall;
    stall.stall = true;
    fake.queue("PUT", videos, stall);
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("done")) << accounts->uploadError().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload retry 1 in 2000 ms")));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload resumed at 8388608 of 20000000")));
    EXPECT_EQ(ranges().value(1), QStringLiteral("bytes */20000000"));
    EXPECT_EQ(ranges().value(2), QStringLiteral("bytes 8388608-16777215/20000000"));
    EXPECT_GE(fake.abandoned(), 1);
    EXPECT_FALSE(runProgram(QStringLiteral("cmp"), {path, fakeFile()}).isNull());
}

TEST_F(YoutubeUpload, ChunkFailures)
{
    QString const path = clip(QStringLiteral("chunk.mp4"));
    // The channel's refresh token, for the new access token after a 401.
    ASSERT_EQ(DasminSecrets::write(QStringLiteral("KORVEL/youtube/UC1"), FakeGoogle::refreshToken()),
              DasminSecrets::Ok);
    QByteArray const quota = QJsonDocument(QJsonObject {{"error", QJsonObject {{"code", 403},
                                                                               {"errors", QJsonArray {QJsonObject {
                                                                                              {"reason", "quotaExceeded"}}}}}}})
                                 .toJson();
    struct Row {
        FakeReply answer; // to every chunk (not to the offset queries) until `times` ran out
        int times;
        QString state, error;
    };
    QList<Row> const rows {
        {reply(401, {}), 1, "done", {}},
        {reply(403, quota), 1, "error", "YouTube is busy for KORVEL today (daily limit). Try again tomorrow."},
        {reply(500, {}), 7, "error", "The upload kept failing (500)."},
        {reply(500, {}), 6, "done", {}},
    };
    for (int i = 0; i < rows.size(); ++i) {
        Row const& row = rows.at(i);
        int left = row.times;
        QMetaObject::Connection const hook = QObject::connect(&fake, &FakeGoogle::received, [&](int index) {
            FakeRequest const& r = fake.requests().at(index);
            if (r.method == "PUT" && !r.header("Content-Range").startsWith("bytes */") && left-- > 0)
                fake.queue("PUT", videos, row.answer);
        });
        ASSERT_TRUE(accounts->upload(path, {})) << i;
        ASSERT_TRUE(ended()) << i;
        QObject::disconnect(hook);
        EXPECT_EQ(accounts->uploadState(), row.state) << i;
        EXPECT_EQ(accounts->uploadError(), row.error) << i;
    }
    // After the 401 the offset query went with a fresh token.
    ASSERT_EQ(fake.requests("POST", QStringLiteral("/token")).size(), 1);
    QList<FakeRequest> const all = puts();
    EXPECT_EQ(all.at(0).header("Authorization"), QByteArray("Bearer token-UC1"));
    EXPECT_EQ(all.at(1).header("Content-Range"), QByteArray("bytes */") + QByteArray::number(QFileInfo(path).size()));
    EXPECT_EQ(all.at(1).header("Authorization"), QByteArray("Bearer ") + FakeGoogle::accessToken().toUtf8());
}

TEST_F(YoutubeUpload, SessionBackOffThenRefusal)
{
    QString const path = clip(QStringLiteral("busy.mp4"));
    for (int i = 0; i < 7; ++i)
        fake.queue("POST", videos, reply(503, {}));
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    EXPECT_EQ(accounts->uploadError(), QStringLiteral("YouTube said no (503)."));
    EXPECT_EQ(sessions().size(), 7);
    EXPECT_EQ(log.linesWith(QStringLiteral("accounts: upload retry")),
              (QStringList {"accounts: upload retry 1 in 2000 ms", "accounts: upload retry 2 in 4000 ms",
                            "accounts: upload retry 3 in 8000 ms", "accounts: upload retry 4 in 16000 ms",
                            "accounts: upload retry 5 in 32000 ms", "accounts: upload retry 6 in 64000 ms"}));
    EXPECT_TRUE(puts().isEmpty());
}

TEST_F(YoutubeUpload, SessionRefusals)
{
    QString const path = clip(QStringLiteral("no.mp4"));
    FakeGoogle other;
    ASSERT_TRUE(other.listen());
    auto error = [](int status, QString const& reason) {
        return QJsonDocument(QJsonObject {{"error", QJsonObject {{"code", status},
                                                                 {"errors", QJsonArray {QJsonObject {{"reason", reason}}}}}}})
            .toJson();
    };
    FakeReply elsewhere = reply(200, {});
    elsewhere.headers = {{"Location", (other.base() + videos + QStringLiteral("?upload_id=s1")).toUtf8()}};
    FakeReply scheme = reply(200, {});
    scheme.headers = {{"Location", QStringLiteral("https://127.0.0.1:%1%2").arg(fake.port()).arg(videos).toUtf8()}};
    struct Row {
        FakeReply answer;
        QString text;
    };
    QList<Row> const rows {
        {reply(200, {}), "YouTube said no (200)."},
        {elsewhere, "YouTube said no (200)."},
        {scheme, "YouTube said no (200)."},
        {reply(403, error(403, "quotaExceeded")), "YouTube is busy for KORVEL today (daily limit). Try again tomorrow."},
        {reply(401, {}), "Sign in to YouTube again in Settings \u203a Connected accounts."},
        {reply(401, error(401, "youtubeSignupRequired")), "Sign in to YouTube again in Settings \u203a Connected accounts."},
        {reply(403, error(403, "youtubeSignupRequired")), "This Google account has no YouTube channel yet."},
        {reply(400, error(400, "invalidTitle")), "YouTube said no (invalidTitle)."},
    };
    for (int i = 0; i < rows.size(); ++i) {
        fake.queue("POST", videos, rows.at(i).answer);
        ASSERT_TRUE(accounts->upload(path, {})) << i;
        ASSERT_TRUE(ended()) << i;
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("error")) << i;
        EXPECT_EQ(accounts->uploadError(), rows.at(i).text) << i;
    }
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(other.connections(), 0);
}

TEST_F(YoutubeUpload, RefusedAtTheStart)
{
    QString const path = clip(QStringLiteral("start.mp4"));
    QFile empty(dir.filePath(QStringLiteral("empty.mp4")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    for (QString const& bad : {dir.filePath(QStringLiteral("gone.mp4")), empty.fileName(), dir.path(), QString()}) {
        EXPECT_FALSE(accounts->upload(bad, {})) << bad.toStdString();
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("error"));
        EXPECT_EQ(accounts->uploadError(), QStringLiteral("The file isn't there any more."));
    }
    EXPECT_TRUE(fake.requests().isEmpty());

    // An unknown channel id: the first channel.
    FakeReply stall;
    stall.stall = true;
    fake.queue("PUT", videos, stall);
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("channel"), QStringLiteral("UCnone")}}));
    ASSERT_TRUE(waitFor([&] { return puts().size() == 1; }, 20000));
    EXPECT_EQ(sessions().first().header("Authorization"), QByteArray("Bearer token-UC1"));
    // A second upload while one runs: refused, nothing changes.
    QString const error = accounts->uploadError();
    QSignalSpy changed(accounts.get(), &ConnectedAccounts::uploadChanged);
    EXPECT_FALSE(accounts->upload(path, {}));
    EXPECT_FALSE(accounts->upload(dir.filePath(QStringLiteral("gone.mp4")), {}));
    EXPECT_EQ(accounts->uploadError(), error);
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("uploading"));
    EXPECT_EQ(changed.size(), 0);
    accounts->cancelUpload();

    // The second channel when named; no channel at all.
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("channel"), QStringLiteral("UC2")}}));
    ASSERT_TRUE(ended());
    EXPECT_EQ(sessions().last().header("Authorization"), QByteArray("Bearer token-UC2"));
    inside().channels().clear();
    EXPECT_FALSE(accounts->upload(path, {}));
    EXPECT_EQ(accounts->uploadError(), QStringLiteral("Connect YouTube in Settings \u203a Connected accounts first."));
}

TEST_F(YoutubeUpload, MissingThumbnailLeavesTheCoverEmpty)
{
    QString const path = clip(QStringLiteral("thumb.mp4"));
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), dir.filePath(QStringLiteral("none.jpg"))}}));
    EXPECT_EQ(accounts->coverFile(), QString());
    EXPECT_EQ(accounts->coverState(), QString());
    EXPECT_EQ(accounts->playlistState(), QString());
    ASSERT_TRUE(ended());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(fake.requests("POST", thumbnails).isEmpty());
}

TEST_F(YoutubeUpload, CancelClosesTheConnectionAndIgnoresTheAnswer)
{
    QString const path = clip(QStringLiteral("cancel.mp4"));
    FakeReply stall;
    stall.stall = true;
    fake.queue("PUT", videos, stall);
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(waitFor([&] { return puts().size() == 1; }, 20000));
    accounts->clearUpload(); // refused while uploading
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("uploading"));
    accounts->cancelUpload();
    EXPECT_EQ(accounts->uploadState(), QString());
    EXPECT_FALSE(inside().uploadSourceOpen());
    ASSERT_TRUE(waitFor([&] { return fake.abandoned() == 1; }, 20000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->uploadState(), QString());
    EXPECT_EQ(accounts->uploadError(), QString());
    EXPECT_EQ(accounts->uploadFile(), QStringLiteral("cancel.mp4"));
    EXPECT_EQ(puts().size(), 1);
    EXPECT_TRUE(log.linesWith(QStringLiteral("accounts: upload cancelled at ")).size() == 1);
}

TEST_F(YoutubeUpload, ClearAfterDoneEmptiesEverything)
{
    QString const path = clip(QStringLiteral("clear.mp4"));
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), cover()}}));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->coverState(), QStringLiteral("done"));
    accounts->clearUpload();
    EXPECT_EQ(accounts->uploadState(), QString());
    EXPECT_EQ(accounts->uploadFile(), QString());
    EXPECT_EQ(accounts->uploadUrl(), QString());
    EXPECT_EQ(accounts->uploadError(), QString());
    EXPECT_EQ(accounts->uploadProgress(), 0.0);
    EXPECT_FALSE(accounts->uploadLockedPrivate());
    EXPECT_EQ(accounts->coverFile(), QString());
    EXPECT_EQ(accounts->coverState(), QString());
    EXPECT_EQ(accounts->playlistState(), QString());
}

TEST_F(YoutubeUpload, FileThatGrowsFails)
{
    QString const path = bigClip(QStringLiteral("grow.mov"), 10000000);
    QObject::connect(&fake, &FakeGoogle::received, [&](int index) {
        if (fake.requests().at(index).method != "PUT")
            return;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(4096, 'x'));
    });
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    EXPECT_EQ(accounts->uploadState(), QStringLiteral("error"));
    EXPECT_EQ(accounts->uploadError(), QStringLiteral("The file changed while uploading."));
    EXPECT_EQ(puts().size(), 1);
}

TEST_F(YoutubeUpload, LockedPrivateAndOneMessage)
{
    QString const path = clip(QStringLiteral("locked.mp4"));
    fake.setReturnedPrivacy(QStringLiteral("private"));
    QSignalSpy notified(accounts.get(), &ConnectedAccounts::notify);
    for (auto const& [asked, locked] : QList<QPair<QString, bool>> {{"unlisted", true}, {"private", false}}) {
        ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("privacy"), asked}}));
        ASSERT_TRUE(ended());
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("done"));
        EXPECT_EQ(accounts->uploadLockedPrivate(), locked) << asked.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: upload done video fakeVideo1 privacy private (locked private)")));
    ASSERT_EQ(notified.size(), 2);
    EXPECT_EQ(notified.at(1).at(1).toString(), QStringLiteral("locked.mp4"));
}

TEST_F(YoutubeUpload, UnconfirmedVideoIsAnError)
{
    QString const path = clip(QStringLiteral("noid.mp4"));
    QSignalSpy notified(accounts.get(), &ConnectedAccounts::notify);
    for (QByteArray const& body : {QByteArray("{\"kind\":\"youtube#video\"}"), QByteArray("{\"id\":\"../x\"}"),
                                   QByteArray("{\"id\":\"\"}")}) {
        fake.queue("PUT", videos, reply(201, body));
        ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), cover()},
                                            {QStringLiteral("playlist"), QStringLiteral("PLfake1")}}));
        ASSERT_TRUE(ended());
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("error")) << body.constData();
        EXPECT_EQ(accounts->uploadError(), QStringLiteral("YouTube didn't confirm the upload (201)."));
        EXPECT_EQ(accounts->uploadUrl(), QString());
    }
    ASSERT_TRUE(settled());
    EXPECT_TRUE(fake.requests("POST", thumbnails).isEmpty());
    EXPECT_TRUE(fake.requests("POST", playlistItems).isEmpty());
    EXPECT_EQ(notified.size(), 0);
}

TEST_F(YoutubeUpload, CoverAnswers)
{
    QString const path = clip(QStringLiteral("cover.mp4"));
    QString const picture = cover();
    struct Row {
        int status;
        QString state;
    };
    for (Row const& row : QList<Row> {{204, "done"}, {403, "unverified"}, {400, "error"}, {500, "error"}}) {
        fake.queue("POST", thumbnails, reply(row.status, {}));
        ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), picture}}));
        EXPECT_EQ(accounts->coverState(), QStringLiteral("waiting"));
        EXPECT_EQ(accounts->coverFile(), picture);
        ASSERT_TRUE(ended());
        ASSERT_TRUE(settled());
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("done"));
        EXPECT_EQ(accounts->coverState(), row.state) << row.status;
    }
    QList<FakeRequest> const sent = fake.requests("POST", thumbnails);
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent.first().query, (korvel::test::Pairs {{"videoId", "fakeVideo1"}}));
    EXPECT_EQ(sent.first().header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_EQ(sent.first().header("Authorization"), QByteArray("Bearer token-UC1"));
    EXPECT_EQ(sent.first().body, readAll(picture));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: cover done (http 204)")));

    // The picture gone by the end: an error without a request.
    QString const gone = cover(QStringLiteral("gone.jpg"));
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), gone}}));
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->coverState(), QStringLiteral("error"));
    EXPECT_EQ(fake.requests("POST", thumbnails).size(), 4);
}

TEST_F(YoutubeUpload, RetryCoverOnlyWhenDoneAndIdle)
{
    QString const path = clip(QStringLiteral("retry.mp4"));
    QString const picture = cover();
    FakeReply stall;
    stall.stall = true;
    fake.queue("PUT", videos, stall);
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), picture}}));
    accounts->retryCover(); // before done
    ASSERT_TRUE(waitFor([&] { return puts().size() == 1; }, 20000));
    accounts->retryCover(); // while uploading
    accounts->cancelUpload();
    EXPECT_EQ(accounts->coverState(), QStringLiteral("waiting"));

    FakeReply refused = reply(403, {});
    refused.delayMs = 200;
    fake.queue("POST", thumbnails, refused);
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), picture}}));
    ASSERT_TRUE(ended());
    // The state turns "uploading" as the upload ends; the answer comes later.
    EXPECT_EQ(accounts->coverState(), QStringLiteral("uploading"));
    accounts->retryCover();
    ASSERT_TRUE(settled());
    ASSERT_EQ(accounts->coverState(), QStringLiteral("unverified"));
    int const before = int(fake.requests("POST", thumbnails).size());
    accounts->retryCover();
    EXPECT_EQ(accounts->coverState(), QStringLiteral("uploading"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->coverState(), QStringLiteral("done"));
    QList<FakeRequest> const sent = fake.requests("POST", thumbnails);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.last().body, sent.first().body);
    EXPECT_EQ(sent.last().body, readAll(picture));
}

TEST_F(YoutubeUpload, PlaylistInsert)
{
    QString const path = clip(QStringLiteral("list.mp4"));
    for (auto const& [status, state] : QList<QPair<int, QString>> {{200, "done"}, {404, "error"}}) {
        if (status != 200)
            fake.queue("POST", playlistItems, reply(status, {}));
        ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("playlist"), QStringLiteral("PLfake1")}}));
        EXPECT_EQ(accounts->playlistState(), QStringLiteral("waiting"));
        ASSERT_TRUE(ended());
        ASSERT_TRUE(settled());
        EXPECT_EQ(accounts->uploadState(), QStringLiteral("done"));
        EXPECT_EQ(accounts->playlistState(), state) << status;
    }
    QList<FakeRequest> const sent = fake.requests("POST", playlistItems);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.first().query, (korvel::test::Pairs {{"part", "snippet"}}));
    EXPECT_EQ(QJsonDocument::fromJson(sent.first().body).object(),
              (QJsonObject {{"snippet", QJsonObject {{"playlistId", "PLfake1"},
                                                     {"resourceId", QJsonObject {{"kind", "youtube#video"},
                                                                                 {"videoId", "fakeVideo1"}}}}}}));
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: playlist error (http 404)")));
}

TEST_F(YoutubeUpload, ClearWhileTheThumbnailRunsDropsItsAnswer)
{
    QString const path = clip(QStringLiteral("late.mp4"));
    FakeReply late = reply(204, {});
    late.delayMs = 200;
    fake.queue("POST", thumbnails, late);
    ASSERT_TRUE(accounts->upload(path, {{QStringLiteral("thumbnail"), cover()}}));
    ASSERT_TRUE(waitFor([&] { return fake.requests("POST", thumbnails).size() == 1; }, 60000));
    EXPECT_EQ(accounts->coverState(), QStringLiteral("uploading"));
    accounts->clearUpload();
    EXPECT_EQ(accounts->coverState(), QString());
    ASSERT_TRUE(settled());
    EXPECT_EQ(accounts->coverState(), QString());
    EXPECT_EQ(accounts->uploadState(), QString());
    EXPECT_FALSE(log.contains(QStringLiteral("accounts: cover done (http 204)")));
}

TEST_F(YoutubeUpload, OpenVerify)
{
    accounts->openVerify();
    EXPECT_TRUE(log.contains(QStringLiteral("accounts: (test) would open https://www.youtube.com/verify")));
    qunsetenv("KORVEL_TEST_OAUTH_URL_FILE");
    korvel::test::UrlCatcher catcher({QStringLiteral("https")});
    accounts->openVerify();
    EXPECT_EQ(catcher.urls, QList<QUrl> {QUrl(QStringLiteral("https://www.youtube.com/verify"))});
}

TEST_F(YoutubeUpload, RecordedClipWithChaptersArrivesWhole)
{
    QString const chapters = QStringLiteral(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Start\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Clutch\n");
    QString const path = clip(QStringLiteral("chapters.mp4"), 3, chapters);
    ASSERT_TRUE(accounts->upload(path, {}));
    ASSERT_TRUE(ended());
    ASSERT_EQ(accounts->uploadState(), QStringLiteral("done"));
    auto probe = [](QString const& file) {
        QJsonObject o = QJsonDocument::fromJson(runProgram(QStringLiteral("ffprobe"),
                                                           {"-v", "error", "-print_format", "json", "-show_streams",
                                                            "-show_chapters", "-show_format", file}))
                            .object();
        QJsonObject format = o["format"].toObject();
        format.remove("filename");
        o["format"] = format;
        return o;
    };
    QJsonObject const mine = probe(path);
    QJsonObject const theirs = probe(fakeFile());
    EXPECT_GE(mine["streams"].toArray().size(), 2);
    EXPECT_EQ(mine["chapters"].toArray().size(), 2);
    EXPECT_EQ(theirs["streams"], mine["streams"]);
    EXPECT_EQ(theirs["chapters"], mine["chapters"]);
    EXPECT_EQ(theirs["format"]["duration"], mine["format"]["duration"]);
}

} // namespace

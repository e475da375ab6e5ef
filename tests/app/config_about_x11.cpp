// The settings window's About page on the real controller and root document,
// on the test session's X server: the version card and its buttons, the
// diagnostics through the clipboard and the tray, the Discord rows, and the
// Link key card saving and removing the user's own key in the test
// desktop's keyring.
#include "url_catcher.h"

#include "accounts/dasminsecrets.h"
#include "log_capture.h"

#include <QClipboard>
#include "app/website.h"
#include "fake_discord.h"

#include "config_pages_rig.h"

using configpages::ConfigPages;
using configpages::waitFor;
using configpages::balloonTexts;
using x11test::Lines;
using x11test::trayHost;

TEST_F(ConfigPages, AboutShowsTheVersionAndTheKeyCard)
{
    start();
    for (QSize const size : {QSize(1040, 720), QSize(860, 560)}) {
        open(10, size);
        QQuickItem* page = item(QStringLiteral("aboutPage"));
        reveal(page, item(QStringLiteral("versionCard")));
        QQuickItem* card = item(QStringLiteral("versionCard"));
        EXPECT_EQ(card->childItems().value(0)->childItems().value(0)->property("text").toString(), "KORVEL 1.4.0");
        QQuickItem* logo = item(QStringLiteral("aboutLogo"));
        EXPECT_EQ(logo->width(), 64);
        EXPECT_EQ(logo->height(), 64);
        EXPECT_EQ(logo->property("sourceSize").toSize(), QSize(128, 128));
        EXPECT_EQ(logo->property("status").toInt(), 1) << "the logo did not load";
        EXPECT_EQ(item(QStringLiteral("versionLine"))->property("text").toString(),
                  "Version 1.4.0 · linux · the same ideas as DASMIN, built for games that run on this PC.");
        // The tag line wraps above the version line, never over it.
        QQuickItem* tag = item(QStringLiteral("tagLine"));
        QQuickItem* line = item(QStringLiteral("versionLine"));
        EXPECT_LE(sceneRect(tag).bottom(), sceneRect(line).top()) << size.width();
        EXPECT_TRUE(item(QStringLiteral("diagnosticsCaption"))->property("text").toString().endsWith(
            "Log folder: " + controller->logFolder()));
        EXPECT_TRUE(item(QStringLiteral("linkKeyCard"))->isVisible());
        grab(config, QStringLiteral("about-%1x%2").arg(size.width()).arg(size.height()));
        reveal(page, item(QStringLiteral("privacyCard")));
        grab(config, QStringLiteral("about-%1x%2-end").arg(size.width()).arg(size.height()));
        config->close();
        ASSERT_TRUE(waitFor([&] { return !x.viewable(config->winId()); }));
    }
    // What the credits list is what this build links.
    QString const licences = item(QStringLiteral("licenceCaption"))->property("text").toString();
    EXPECT_FALSE(licences.contains("libdatachannel")) << licences.toStdString();
    EXPECT_FALSE(licences.contains("MSYS2")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("Qt 6 (LGPL-3.0)")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("SDL3 (zlib)")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("GStreamer and libnice (LGPL-2.1)")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("qrcodegen (MIT)")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("Opus (BSD-3-Clause)")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("ONNX Runtime (MIT)")) << licences.toStdString();
    EXPECT_TRUE(licences.contains("face mesh models (Apache-2.0)")) << licences.toStdString();
}

TEST_F(ConfigPages, AboutButtonsOpenTheSiteAndTheLogFolder)
{
    start();
    open(10);
    korvel::test::UrlCatcher urls({QStringLiteral("file"), QStringLiteral("https")});
    QQuickItem* web = item(QStringLiteral("webButton"));
    QString const address = web->property("text").toString();
    // The same site as the Discord presence's button.
    EXPECT_EQ(item(QStringLiteral("aboutPage"))->property("webAddress").toString(), QString::fromLatin1(korvel::kWebDomain));
    EXPECT_EQ(QStringLiteral("https://") + address, QString::fromLatin1(korvel::kWebSite));
    EXPECT_EQ(eval(item(QStringLiteral("aboutPage")), QStringLiteral("Accessible.name"), web).toString(), "Open " + address);
    click(web);
    click(item(QStringLiteral("openLogFolder")));
    ASSERT_EQ(urls.urls.size(), 2);
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("https://") + address));
    EXPECT_EQ(urls.urls[1], QUrl::fromLocalFile(controller->logFolder()));
}

TEST_F(ConfigPages, CopyDiagnosticsFromTheAboutPage)
{
    if (!trayHost())
        FAIL() << "no tray host on this display";
    start();
    controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    open(10);
    Lines lines;
    QGuiApplication::clipboard()->clear();
    click(item(QStringLiteral("copyDiagnostics")));
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 5000));
    QString const text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("KORVEL 1.4.0 · linux · Qt %1\n").arg(QString::fromLatin1(qVersion()))))
        << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n--- last 80 log lines ---\n")));
    EXPECT_TRUE(lines.lines().contains(QStringLiteral("tray: message \"Paste it into a message to the KORVEL team.\"")))
        << lines.lines().join('\n').toStdString();
    EXPECT_TRUE(waitFor([] { return balloonTexts().contains(QStringLiteral("Diagnostics copied")); }, 5000))
        << balloonTexts().join('|').toStdString();
}

TEST_F(ConfigPages, DiscordRowsOnTheController)
{
    // A stand-in for the Discord client: the rows drive the presence client.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
    korvel::test::FakeDiscord discord;
    ASSERT_TRUE(discord.listen(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath("discord-ipc-0")));
    start();
    open(10);
    QQuickItem* page = item(QStringLiteral("aboutPage"));
    QQuickItem* sw = item(QStringLiteral("discordSwitch"));
    QQuickItem* field = item(QStringLiteral("discordAppId"));
    QQuickItem* row = item(QStringLiteral("discordRow"));
    reveal(page, field);

    // No id: the switch disabled but showing the stored choice.
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_TRUE(sw->property("checked").toBool());
    EXPECT_TRUE(controller->discordEnabled());
    EXPECT_TRUE(rowText(row, 1).startsWith(QStringLiteral("Needs a Discord application id first")));
    EXPECT_EQ(field->property("placeholderText").toString(), "123456789012345678");
    EXPECT_TRUE(rowText(item(QStringLiteral("discordIdRow")), 1).startsWith(QStringLiteral("discord.com/developers › ")));

    // " 1234 " and Enter: stored trimmed, shown trimmed, the switch enabled.
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }, 5000));
    type({XK_space, XK_1, XK_2, XK_3, XK_4, XK_space, XK_Return});
    EXPECT_EQ(controller->discordAppId(), "1234");
    EXPECT_EQ(QSettings().value(QStringLiteral("discord/app_id")).toString(), "1234");
    EXPECT_EQ(field->property("text").toString(), "1234");
    EXPECT_TRUE(sw->isEnabled());
    EXPECT_TRUE(rowText(row, 1).startsWith(QStringLiteral("On: \"Playing KORVEL · <game>\"")));
    ASSERT_TRUE(waitFor([&] { return discord.frames(1).size() == 1; }, 10000));
    EXPECT_EQ(discord.frames(0).value(0).json().value("client_id").toString(), "1234");

    // Switched off: written, "Off.", the presence cleared and the pipe closed.
    click(sw);
    ASSERT_TRUE(waitFor([&] { return discord.count() == 1 && discord.last().closed; }, 10000));
    EXPECT_EQ(discord.frames(1).size(), 2);
    EXPECT_FALSE(controller->discordEnabled());
    EXPECT_EQ(QSettings().value(QStringLiteral("discord/on")).toBool(), false);
    EXPECT_EQ(rowText(row, 1), "Off.");
    QQuickItem* showGame = item(QStringLiteral("discordShowGame"));
    click(showGame);
    EXPECT_FALSE(controller->discordShowGame());
    EXPECT_EQ(QSettings().value(QStringLiteral("discord/show_game")).toBool(), false);

    // The same id with spaces around it: nothing stored, the text as typed.
    click(field);
    type({XK_End, XK_space, XK_Return});
    EXPECT_EQ(controller->discordAppId(), "1234");
    EXPECT_EQ(field->property("text").toString(), "1234 ");

    // Emptied: the id cleared, the switch disabled, the choice kept.
    click(field);
    x.chord({XK_Control_L, XK_a});
    type({XK_BackSpace, XK_Return});
    EXPECT_EQ(controller->discordAppId(), "");
    EXPECT_EQ(QSettings().value(QStringLiteral("discord/app_id")).toString(), "");
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_FALSE(sw->property("checked").toBool());
    EXPECT_FALSE(controller->discordEnabled());
    grab(config, QStringLiteral("about-discord"));
}


namespace {

std::vector<KeySym> keysOf(QString const& text)
{
    std::vector<KeySym> keys;
    for (QChar const c : text)
        keys.push_back(XStringToKeysym(QString(c).toLatin1().constData()));
    return keys;
}

} // namespace

TEST_F(ConfigPages, LinkKeyCardSavesAndRemovesTheUsersKey)
{
    QString const target = QStringLiteral("KORVEL/link/host-key");
    for (char const* name : {"KORVEL_SECRET_FILE", "DASMIN_LINK_USE_BETA", "DASMIN_LINK_HOST_KEY"})
        qunsetenv(name);
    DasminSecrets::remove(target);
    korvel::test::LogCapture log;
    start();
    open(10);
    QQuickItem* page = item(QStringLiteral("aboutPage"));
    QQuickItem* card = item(QStringLiteral("linkKeyCard"));
    QQuickItem* status = item(QStringLiteral("keyStatusRow"));
    QQuickItem* keyRow = item(QStringLiteral("keyRow"));
    QQuickItem* dot = item(QStringLiteral("keyDot"));
    QQuickItem* field = item(QStringLiteral("linkKeyField"));
    auto dotIs = [&](char const* themeColour) {
        return dot->property("color").value<QColor>()
            == eval(page, QStringLiteral("Theme.%1").arg(QLatin1String(themeColour))).value<QColor>();
    };
    reveal(page, card);
    ASSERT_TRUE(card->isVisible());

    // Nothing of the user's: the built-in key, amber.
    EXPECT_EQ(rowText(status, 0), "Using the built-in beta key");
    EXPECT_TRUE(dotIs("warning"));
    EXPECT_EQ(field->property("placeholderText").toString(), "Paste the key");
    grab(config, QStringLiteral("about-linkkey-beta"));

    // A 32-character key typed and saved.
    QString const typed = QStringLiteral("0123456789abcdef0123456789abcdef");
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }, 5000));
    type(keysOf(typed));
    click(item(QStringLiteral("saveKeyBtn")));
    EXPECT_EQ(rowText(keyRow, 1), "Saved.");
    EXPECT_EQ(field->property("text").toString(), QString());
    QString stored;
    ASSERT_EQ(DasminSecrets::read(target, &stored), DasminSecrets::Ok);
    EXPECT_EQ(stored, typed);
    EXPECT_EQ(rowText(status, 0), "Your own key is set");
    EXPECT_TRUE(dotIs("success"));
    EXPECT_EQ(field->property("placeholderText").toString(), "•••••• saved · paste to replace");
    grab(config, QStringLiteral("about-linkkey-own"));

    // Pasted with the newline a copy from a message brings along.
    QString const pasted = QStringLiteral("pasted-link-key-with-newline-42");
    QGuiApplication::clipboard()->setText(pasted + QStringLiteral("\n"));
    click(field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }, 5000));
    x.chord({XK_Control_L, XK_v});
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString().trimmed() == pasted; }, 5000))
        << field->property("text").toString().toStdString();
    type({XK_Return});
    EXPECT_EQ(rowText(keyRow, 1), "Saved.");
    ASSERT_EQ(DasminSecrets::read(target, &stored), DasminSecrets::Ok);
    EXPECT_EQ(stored, pasted);

    // Removed: the built-in key again.
    click(item(QStringLiteral("removeKeyBtn")));
    EXPECT_EQ(rowText(keyRow, 1), "Removed.");
    EXPECT_EQ(DasminSecrets::read(target), DasminSecrets::NotFound);
    EXPECT_EQ(rowText(status, 0), "Using the built-in beta key");
    EXPECT_TRUE(dotIs("warning"));
    EXPECT_FALSE(item(QStringLiteral("removeKeyBtn"))->isVisible());

    // The built-in key emptied and nothing stored: none on this PC, red.
    QSettings().setValue(QStringLiteral("link/beta_key"), QString());
    emit controller->linkKeyChanged();
    EXPECT_TRUE(waitFor([&] { return rowText(status, 0) == "No Link key on this PC"; }, 5000))
        << rowText(status, 0).toStdString();
    EXPECT_TRUE(dotIs("danger"));
    grab(config, QStringLiteral("about-linkkey-none"));

    for (QString const& line : log.lines()) {
        EXPECT_FALSE(line.contains(typed) || line.contains(pasted)) << "key in the log: " << line.toStdString();
    }
    DasminSecrets::remove(target);
}

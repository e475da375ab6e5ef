// AppController: the Deck's command bridge. The Deck server hands every
// allowed command that is not the gallery's to deckCommand, which checks the
// arguments and carries it out through the same operations as the tray, the
// hotkeys and the windows; it keeps nothing between calls.
#include "app/appcontroller.h"

#include "app/appiconprovider.h"
#include "app/deckbridge.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "deck/decklinkside.h"
#include "deck/deckliveside.h"
#include "games/gamelauncher.h"
#include "inputs/miccapture.h"

#include <QUrl>

#include <algorithm>

namespace {

QString const kOk;

QString code(char const* c) { return QString::fromLatin1(c); }

QString fromUtf8(std::string const& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// "path/" and the program path with every byte but the unreserved ones
// written as %XX.
QString pathIconId(QString const& path)
{
    return QStringLiteral("path/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

} // namespace

korvel::CaptureTarget const* AppController::deckWindow(QString const& id)
{
    auto find = [this, &id]() -> korvel::CaptureTarget const* {
        for (korvel::CaptureTarget const& t : m_windowList) {
            if (fromUtf8(t.id) == id)
                return &t;
        }
        return nullptr;
    };
    if (korvel::CaptureTarget const* t = find())
        return t;
    refreshWindows();
    return find();
}

QString AppController::deckCommand(QString const& action, QJsonObject const& args, QJsonObject* reply)
{
    QJsonValue const onValue = args.value(QStringLiteral("on"));
    bool const onIsBool = onValue.isBool();
    bool const on = onValue.toBool(false);
    bool const gameAttached = attached();
    ExportCapture* const capture = m_capture.get();
    VerticalCapture* const vertical = m_vertical.get();

    // Capture.
    if (action == QLatin1String("record.toggle")) {
        if (!capture)
            return code("unavailable");
        if (!gameAttached && !capture->recording())
            return code("no_game");
        if (capture->busy())
            return code("busy");
        capture->toggleRecording();
        return kOk;
    }
    if (action == QLatin1String("screenshot")) {
        if (!capture)
            return code("unavailable");
        if (!gameAttached)
            return code("no_game");
        capture->takeScreenshot();
        return kOk;
    }
    if (action == QLatin1String("replay.save")) {
        if (!capture || !capture->replayActive())
            return code("not_running");
        capture->saveReplay();
        return kOk;
    }
    if (action == QLatin1String("marker.add")) {
        if (!capture || !capture->recording())
            return code("not_recording");
        capture->addMarker();
        return kOk;
    }
    if (action == QLatin1String("vertical.record")) {
        if (!vertical)
            return code("unavailable");
        if (!gameAttached && !vertical->recording())
            return code("no_game");
        if (vertical->busy())
            return code("busy");
        vertical->toggleRecording();
        return kOk;
    }
    if (action == QLatin1String("vertical.crop")) {
        if (!vertical)
            return code("unavailable");
        QJsonValue const x = args.value(QStringLiteral("x"));
        if (!x.isDouble())
            return code("bad_args");
        double const v = x.toDouble();
        vertical->setCropX(std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0));
        return kOk;
    }

    // Overlay and microphone.
    if (action == QLatin1String("mic.mute") || action == QLatin1String("overlay.set")
        || action == QLatin1String("bar.set") || action == QLatin1String("crosshair.set")) {
        if (!onIsBool)
            return code("bad_args");
        if (action == QLatin1String("mic.mute")) {
            if (m_mic)
                m_mic->setMuted(on);
        } else if (action == QLatin1String("overlay.set")) {
            setOverlayEnabled(on);
        } else if (action == QLatin1String("bar.set")) {
            setStatusBarOn(on);
        } else {
            setOverlayValue(QStringLiteral("crosshair_on"), on);
        }
        return kOk;
    }
    if (action == QLatin1String("card.set")) {
        if (!onIsBool)
            return code("bad_args");
        QString const card = args.value(QStringLiteral("card")).toString();
        auto const& list = deck::cards();
        bool const known = std::any_of(list.begin(), list.end(),
                                       [&card](deck::CardEntry const& e) { return card == QLatin1String(e.id); });
        if (!known)
            return code("unknown_card");
        setOverlayValue(card + QStringLiteral("_on"), on);
        return kOk;
    }

    // Game.
    if (action == QLatin1String("game.resize")) {
        int width = 0;
        int height = 0;
        QString const size = args.value(QStringLiteral("size")).toString();
        if (!deck::gameSizePreset(size, &width, &height))
            return code("bad_args");
        if (!gameAttached)
            return code("no_game");
        bool ok = false;
        if (width > 0) {
            ok = resizeGame(width, height);
        } else {
            ok = restoreGameSize() || !m_gameResized;
        }
        emit gameSizeStateChanged();
        return ok ? kOk : code("refused");
    }
    if (action == QLatin1String("game.list")) {
        refreshWindows();
        std::vector<deck::GameWindow> windows;
        windows.reserve(m_windowList.size());
        for (korvel::CaptureTarget const& t : m_windowList)
            windows.push_back({fromUtf8(t.id), fromUtf8(t.title), fromUtf8(t.exe), t.game});
        QJsonObject const ack = deck::gameListAck(std::move(windows), attachedId());
        if (reply) {
            for (auto it = ack.begin(); it != ack.end(); ++it)
                reply->insert(it.key(), it.value());
        }
        return kOk;
    }
    if (action == QLatin1String("game.attach")) {
        QJsonValue const targetValue = args.value(QStringLiteral("target"));
        QString const target = targetValue.toString();
        if (!targetValue.isString() || target.isEmpty() || target.size() > 64)
            return code("bad_args");
        if (!deckWindow(target))
            return code("unknown_target");
        if (gameAttached && attachedId() == target)
            return kOk;
        return attach(target) ? kOk : code("attach_failed");
    }
    if (action == QLatin1String("game.detach")) {
        if (gameAttached)
            detach();
        return kOk;
    }
    if (action == QLatin1String("game.icon"))
        return deckIcon(args, reply);
    if (action == QLatin1String("game.recent") || action == QLatin1String("game.launch")
        || action == QLatin1String("game.close") || action == QLatin1String("game.kill")) {
        if (!m_games)
            return code("unavailable");
        return m_games->deckCommand(action, args, reply);
    }

    // The Link and Go Live.
    DeckLinkSide* const link = m_deckLink;
    if (action == QLatin1String("link.set")) {
        if (!onIsBool)
            return code("bad_args");
        if (!link)
            return code("unavailable");
        if (on == link->active())
            return kOk;
        if (on && !link->available())
            return code("no_key");
        if (on && !gameAttached)
            return code("no_game");
        if (on)
            link->start();
        else
            link->stop();
        return kOk;
    }
    if (action == QLatin1String("link.config"))
        return deckLinkConfig(args);
    if (action == QLatin1String("golive.set")) {
        if (!onIsBool)
            return code("bad_args");
        DeckLiveSide* const live = m_deckLive;
        if (!live)
            return code("unavailable");
        if (on == live->live())
            return kOk;
        if (!on) {
            live->stop();
            return kOk;
        }
        if (live->enabledCount() == 0)
            return code("no_destinations");
        if (!gameAttached)
            return code("no_game");
        return live->start() ? kOk : code("start_failed");
    }
    if (action == QLatin1String("golive.dest")) {
        QString const id = args.value(QStringLiteral("id")).toString();
        if (!onIsBool || id.isEmpty())
            return code("bad_args");
        DeckLiveSide* const live = m_deckLive;
        if (!live)
            return code("unavailable");
        if (!live->hasDestination(id))
            return code("unknown_dest");
        if (live->live())
            return code("live_locked");
        live->setDestinationEnabled(id, on);
        return kOk;
    }
    if (action.startsWith(QLatin1String("link.")))
        return deckLinkAction(action, args, reply);

    return code("unknown_action");
}

QString AppController::deckLinkConfig(QJsonObject const& args)
{
    QString const key = args.value(QStringLiteral("key")).toString();
    QVariant const v = deck::linkConfigValue(key, args.value(QStringLiteral("value")));
    if (!v.isValid())
        return code("bad_args");
    DeckLinkSide* const link = m_deckLink;
    if (!link || !link->hasMapper())
        return code("unavailable");
    if (key == QLatin1String("mode")) {
        link->setMode(v.toString());
    } else if (key == QLatin1String("play")) {
        if (v.toString() == QLatin1String("pad") && (!link->hasPad() || !link->padSupported()))
            return code("unavailable");
        setLinkPlayMode(v.toString());
    } else if (key == QLatin1String("front")) {
        link->setKeepGameInFront(v.toBool());
    } else if (key == QLatin1String("clip")) {
        link->setClipMouse(v.toBool());
    } else if (key == QLatin1String("scale")) {
        link->setMouseScale(v.toDouble());
    } else if (key == QLatin1String("source")) {
        setLinkCaptureSource(v.toString());
    } else if (key == QLatin1String("fps")) {
        setLinkFps(v.toInt());
    } else if (key == QLatin1String("cards")) {
        setLinkShareCards(v.toBool());
    } else if (key == QLatin1String("pointer")) {
        setLinkShowCursor(v.toBool());
    }
    qInfo("deck: link.config %s", qPrintable(key));
    return kOk;
}

QString AppController::deckLinkAction(QString const& action, QJsonObject const& args, QJsonObject* reply)
{
    DeckLinkSide* const link = m_deckLink;
    if (!link || !link->active())
        return code("link_off");
    QString const peer = args.value(QStringLiteral("peer")).toString();
    QJsonValue const onValue = args.value(QStringLiteral("on"));
    bool const withPeer = action == QLatin1String("link.give") || action == QLatin1String("link.kick")
        || action == QLatin1String("link.mute") || action == QLatin1String("link.star");
    if (withPeer) {
        if (peer.isEmpty())
            return code("bad_args");
        if ((action == QLatin1String("link.mute") || action == QLatin1String("link.star")) && !onValue.isBool())
            return code("bad_args");
        QList<QVariant> const friends = link->friends();
        bool const known = std::any_of(friends.begin(), friends.end(), [&peer](QVariant const& f) {
            return f.toMap().value(QStringLiteral("peer")).toString() == peer;
        });
        if (!known)
            return code("unknown_peer");
    }
    if (action == QLatin1String("link.give")) {
        link->giveController(peer);
    } else if (action == QLatin1String("link.take")) {
        link->takeController();
    } else if (action == QLatin1String("link.kick")) {
        link->kick(peer);
    } else if (action == QLatin1String("link.mute")) {
        link->setMicMuted(peer, onValue.toBool());
    } else if (action == QLatin1String("link.star")) {
        link->setStarred(peer, onValue.toBool());
    } else if (action == QLatin1String("link.answer")) {
        QJsonValue const allow = args.value(QStringLiteral("allow"));
        if (!allow.isBool())
            return code("bad_args");
        link->answerViewRequest(allow.toBool());
    } else if (action == QLatin1String("link.reset_invite")) {
        link->resetInvite();
    } else if (action == QLatin1String("link.invite")) {
        QString const url = link->inviteUrl();
        if (url.isEmpty())
            return code("not_ready");
        if (reply)
            reply->insert(QStringLiteral("invite"), url);
    } else {
        return code("unknown_action");
    }
    return kOk;
}

QString AppController::deckIcon(QJsonObject const& args, QJsonObject* reply)
{
    QJsonValue const key = args.value(QStringLiteral("key"));
    QJsonValue const target = args.value(QStringLiteral("target"));
    QString iconId;
    if (key.isString() && !key.toString().isEmpty() && key.toString().size() <= 64) {
        QString path;
        if (m_games) {
            for (QVariant const& entry : m_games->recent()) {
                QVariantMap const m = entry.toMap();
                if (m.value(QStringLiteral("key")).toString() == key.toString()) {
                    path = m.value(QStringLiteral("path")).toString();
                    break;
                }
            }
        }
        if (path.isEmpty())
            return code("unknown_key");
        iconId = pathIconId(path);
    } else if (target.isString() && !target.toString().isEmpty()) {
        if (target.toString().size() > 64)
            return code("bad_args");
        korvel::CaptureTarget const* const window = deckWindow(target.toString());
        if (!window)
            return code("unknown_target");
        if (!window->path.empty())
            iconId = pathIconId(fromUtf8(window->path));
        else if (window->pid != 0)
            iconId = QStringLiteral("pid/") + QString::number(window->pid);
        else
            return code("no_icon");
    } else {
        return code("bad_args");
    }
    int width = 0;
    QByteArray const png = AppIconProvider::deckPng(AppIconProvider::load(iconId), 6144, &width);
    if (png.isEmpty())
        return code("no_icon");
    if (reply) {
        auto const base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        reply->insert(QStringLiteral("png"), QString::fromLatin1(png.toBase64(base64url)));
        reply->insert(QStringLiteral("size"), width);
    }
    return kOk;
}

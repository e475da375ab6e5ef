// AppController: the Deck state document, the picture of this PC that every
// paired phone keeps. Built anew on each call from the live state; the same
// state always gives the same bytes, since the server pushes only changes.
#include "app/appcontroller.h"

#include "app/deckbridge.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "deck/decklinkside.h"
#include "deck/deckliveside.h"
#include "games/gamelauncher.h"
#include "inputs/miccapture.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// A card coordinate: the stored value as a number, else the default;
// clamped to 0..1, three decimals.
double cardCoordinate(QVariant const& stored, double fallback)
{
    bool ok = false;
    double v = stored.toDouble(&ok);
    if (!ok || std::isnan(v))
        v = fallback;
    return deck::roundTo(std::clamp(v, 0.0, 1.0), 3);
}

} // namespace

QJsonObject AppController::deckState() const
{
    QJsonObject state;
    ExportCapture const* const capture = m_capture.get();
    bool const recording = capture && capture->recording();

    QJsonObject cards;
    QJsonObject cardPos;
    for (deck::CardEntry const& card : deck::cards()) {
        QString const id = QString::fromLatin1(card.id);
        cards.insert(id, overlayValue(id + QStringLiteral("_on"), card.defaultOn).toBool());
        double const x = cardCoordinate(overlayValue(id + QStringLiteral("_x"), card.defaultX), card.defaultX);
        double const y = cardCoordinate(overlayValue(id + QStringLiteral("_y"), card.defaultY), card.defaultY);
        cardPos.insert(id, QJsonArray {x, y});
    }
    cardPos.insert(QStringLiteral("crosshair"), QJsonArray {0.5, 0.5});

    QJsonObject link;
    DeckLinkSide const* const side = m_deckLink;
    if (!side) {
        link = QJsonObject {{QStringLiteral("available"), false},
                            {QStringLiteral("active"), false},
                            {QStringLiteral("state"), QStringLiteral("off")},
                            {QStringLiteral("friends"), 0}};
    } else {
        bool const active = side->active();
        link.insert(QStringLiteral("available"), side->available());
        link.insert(QStringLiteral("active"), active);
        // The Link's own state word; clipped so a long one cannot swell the
        // document.
        link.insert(QStringLiteral("state"), deck::cutUnits(side->state(), 32));
        link.insert(QStringLiteral("friends"), side->friendCount());
        link.insert(QStringLiteral("list"), deck::friendList(side->friends()));
        link.insert(QStringLiteral("controller"), side->controllerPeer());
        link.insert(QStringLiteral("viewRequest"), side->viewRequest());
        QJsonObject const net = deck::linkNet(active ? side->net() : QMap<QString, QVariant>());
        if (!net.isEmpty())
            link.insert(QStringLiteral("net"), net);
        bool const mapper = side->hasMapper();
        bool const padSupported = side->hasPad() && side->padSupported();
        QJsonArray plays;
        if (padSupported)
            plays.append(QStringLiteral("pad"));
        plays.append(QStringLiteral("direct"));
        plays.append(QStringLiteral("kbm"));
        plays.append(QStringLiteral("off"));
        QString const pad = !padSupported ? QStringLiteral("none")
            : side->padAvailable()        ? QStringLiteral("found")
                                          : QStringLiteral("missing");
        link.insert(QStringLiteral("cfg"),
                    QJsonObject {
                        {QStringLiteral("mode"), side->mode()},
                        {QStringLiteral("play"), m_linkPlayMode},
                        {QStringLiteral("plays"), plays},
                        {QStringLiteral("front"), mapper && side->keepGameInFront()},
                        {QStringLiteral("clip"), mapper && side->clipMouse()},
                        {QStringLiteral("scale"), mapper ? deck::roundTo(side->mouseScale(), 2) : 1.0},
                        {QStringLiteral("source"), m_linkCaptureSource},
                        {QStringLiteral("fps"), m_linkFps},
                        {QStringLiteral("cards"), m_linkShareCards},
                        {QStringLiteral("pointer"), m_linkShowCursor},
                        {QStringLiteral("size"), gameSizeText()},
                        {QStringLiteral("resized"), m_gameResized},
                        {QStringLiteral("pad"), pad},
                    });
    }

    state.insert(QStringLiteral("attached"), attached());
    // Any program can give its window a title of thousands of characters:
    // clipped like the game list's, so the document stays small.
    state.insert(QStringLiteral("game"), deck::cutUnits(attachedTitle(), 64));
    state.insert(QStringLiteral("recording"), recording);
    state.insert(QStringLiteral("recBusy"), capture && capture->busy());
    state.insert(QStringLiteral("recSeconds"), recording ? capture->seconds() : 0);
    state.insert(QStringLiteral("micMuted"), m_mic && m_mic->muted());
    state.insert(QStringLiteral("overlay"), m_overlayEnabled);
    state.insert(QStringLiteral("bar"), m_statusBarOn);
    state.insert(QStringLiteral("crosshair"), overlayValue(QStringLiteral("crosshair_on"), false).toBool());
    state.insert(QStringLiteral("cards"), cards);
    state.insert(QStringLiteral("link"), link);
    state.insert(QStringLiteral("accent"), m_accent);
    state.insert(QStringLiteral("cardPos"), cardPos);

    if (capture) {
        state.insert(QStringLiteral("replay"), QJsonObject {{QStringLiteral("enabled"), capture->replayEnabled()},
                                                            {QStringLiteral("active"), capture->replayActive()},
                                                            {QStringLiteral("seconds"), capture->replaySeconds()}});
    }
    if (VerticalCapture const* const vertical = m_vertical.get()) {
        bool const verticalRecording = vertical->recording();
        double const crop = vertical->cropX();
        state.insert(QStringLiteral("vertical"),
                     QJsonObject {{QStringLiteral("active"), vertical->active()},
                                  {QStringLiteral("recording"), verticalRecording},
                                  {QStringLiteral("seconds"), verticalRecording ? vertical->seconds() : 0},
                                  {QStringLiteral("cropX"),
                                   std::isnan(crop) ? 0.5 : deck::roundTo(std::clamp(crop, 0.0, 1.0), 3)}});
    }
    if (DeckLiveSide const* const live = m_deckLive) {
        bool const isLive = live->live();
        // The summary can name the ingest server: scrubbed like the
        // destinations' status texts.
        state.insert(QStringLiteral("golive"),
                     QJsonObject {{QStringLiteral("live"), isLive},
                                  {QStringLiteral("state"), live->state()},
                                  {QStringLiteral("seconds"), isLive ? live->seconds() : 0},
                                  {QStringLiteral("summary"), deck::cutUnits(deck::scrubUrls(live->summary()), 80)},
                                  {QStringLiteral("enabledCount"), live->enabledCount()},
                                  {QStringLiteral("viewers"), live->viewers()},
                                  {QStringLiteral("dests"), deck::destList(live->destinations())}});
    }
    if (m_games)
        m_games->addDeckState(state);
    return state;
}

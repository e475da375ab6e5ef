// DasminLink: the host key, the room's invitation and the service's staff
// view requests.
#include "link/dasminlink.h"

#include "accounts/dasminsecrets.h"
#include "accounts/qrsvg.h"
#include "link/dasminlink_p.h"
#include "link/linkkey.h"
#include "platform/platform_texts.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonObject>

#include <algorithm>

namespace {

// The second place a key may be stored, read only as the last one.
constexpr char const* kDasminKeyTarget = "DASMIN/link/host-key";

// The credential store as this platform names it in texts.
QString storeWord() { return QString::fromUtf8(korvel::platform::platform_texts().credential_store); }

QString storedKey(char const* target)
{
    QString key;
    if (DasminSecrets::read(QLatin1String(target), &key) != DasminSecrets::Ok)
        return QString();
    return key.trimmed();
}

} // namespace

void DasminLink::reloadHostKey()
{
    d->hostKey.clear();
    d->betaKey = false;
    QString const fromEnvironment = QString::fromUtf8(qgetenv("DASMIN_LINK_HOST_KEY")).trimmed();
    if (!fromEnvironment.isEmpty()) {
        d->hostKey = fromEnvironment;
        if (DasminSecrets::write(QLatin1String(linkkey::kHostKeyTarget), fromEnvironment) == DasminSecrets::Ok)
            qCInfo(dasminLink()).noquote() << QStringLiteral("host key saved to %1").arg(storeWord());
    } else if (!qEnvironmentVariableIsSet("DASMIN_LINK_USE_BETA")) {
        d->hostKey = korvelLinkHostKeyFromSecretFile();
        if (d->hostKey.isEmpty())
            d->hostKey = storedKey(linkkey::kHostKeyTarget);
        if (d->hostKey.isEmpty()) {
            d->hostKey = storedKey(kDasminKeyTarget);
            if (!d->hostKey.isEmpty())
                qCInfo(dasminLink()).noquote() << QStringLiteral("host key: using the DASMIN key from %1").arg(storeWord());
        }
    }
    if (d->hostKey.isEmpty()) {
        d->hostKey = korvelLinkBetaKey();
        d->betaKey = !d->hostKey.isEmpty();
    }
}

void DasminLink::setInvite(QString const& room, QString const& link)
{
    d->room = room;
    d->inviteUrl = link;
    d->inviteQr = korvel::qr::svgDataUrl(link);
    emit changed();
}

void DasminLink::copyInvite()
{
    if (d->inviteUrl.isEmpty())
        return;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(d->inviteUrl);
    emit toast(QStringLiteral("success"), tr("Invite link copied"),
               tr("Send it to a friend. They open it in a web browser."));
}

void DasminLink::resetInvite()
{
    if (d->state != QLatin1String("ready"))
        return;
    d->copyInviteOnRoom = true;
    sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("reset-invite")}});
}

void DasminLink::onViewRequest(QJsonObject const& message)
{
    d->viewReqId = message.value(QLatin1String("req")).toString().left(32);
    int const ttl = std::clamp(message.value(QLatin1String("ttl")).toInt(60), 5, 120);
    d->viewReqTimer.start(ttl * 1000);
    d->viewReqUntilMs = QDateTime::currentMSecsSinceEpoch() + ttl * 1000;
    qCInfo(dasminLink()).noquote() << "DASMIN team asks to view this room";
    emit toast(QStringLiteral("info"), tr("DASMIN team asks to view your stream"),
               tr("Allow or decline on the Link card."));
    emit changed();
}

void DasminLink::answerViewRequest(bool allow)
{
    if (d->viewReqId.isEmpty())
        return;
    sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("view-answer")},
                            {QStringLiteral("req"), d->viewReqId},
                            {QStringLiteral("allow"), allow}});
    qCInfo(dasminLink()).noquote() << "view request" << (allow ? "allowed" : "declined");
    // One staff join is let in until the request would have run out.
    d->staffAllowUntilMs = allow ? d->viewReqUntilMs : 0;
    d->viewReqId.clear();
    d->viewReqTimer.stop();
    emit changed();
}

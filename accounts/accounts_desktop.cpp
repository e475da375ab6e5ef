// ConnectedAccounts: the desktop's browser and clipboard.
#include "accounts/accounts.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

bool ConnectedAccounts::openInBrowser(QUrl const& url)
{
    // The desktop services hand the address to the default browser (through
    // xdg-open on Linux); without a GUI application there is none.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QDesktopServices::openUrl(url);
}

void ConnectedAccounts::openUrl(QString const& url)
{
    // Only web pages: a local path, a program name or another scheme would
    // make the desktop open a file or start a program.
    QUrl const address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty()) {
        qWarning("accounts: not opening a non-https address");
        return;
    }
    if (!qEnvironmentVariableIsEmpty("KORVEL_TEST_OAUTH_URL_FILE")) {
        qInfo("accounts: (test) would open %s", qUtf8Printable(address.toString()));
        return;
    }
    if (!openInBrowser(address))
        qWarning("accounts: no browser opened %s", qUtf8Printable(address.toString()));
}

void ConnectedAccounts::copyText(QString const& text)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

// Free loopback ports for a Deck server in a test.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace decktest {

// Two free ports in a row: the Deck's and its file server's (port + 1);
// 0 when none were found.
inline int freePortPair()
{
    for (int tries = 0; tries < 50; ++tries) {
        QTcpServer a;
        QTcpServer b;
        if (!a.listen(QHostAddress::LocalHost, 0))
            continue;
        if (a.serverPort() < 65535 && b.listen(QHostAddress::LocalHost, a.serverPort() + 1))
            return a.serverPort();
    }
    return 0;
}

} // namespace decktest

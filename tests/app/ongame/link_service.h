// The friends' side of the on-game Link tests: a network namespace for the
// friends (this PC's way out through it), the test rendezvous inside it with
// a certificate of a test CA, and the program pointed at it.
#pragma once

#include "ongame_rig.h"

#include "accounts/dasminsecrets.h"
#include "rendezvous/test_rendezvous.h"

#include "../../rtc/netbed.h"
#include "../../rtc/peer_process.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ongame {

struct LinkService {
    korvel::test::NetBed bed;
    QTemporaryDir certs;
    korvel::test::TestRendezvous rendezvous;

    // Call with ASSERT_NO_FATAL_FAILURE.
    void up()
    {
        ASSERT_TRUE(korvel::test::privateNetworkError().empty()) << korvel::test::privateNetworkError();
        std::string e;
        ASSERT_TRUE(bed.up(&e) && bed.routeDefault(&e)) << e;
        QString const address = QString::fromStdString(bed.peerAddress());
        QString error;
        ASSERT_TRUE(korvel::test::makeTestCertificate(certs.path(), "service", address, &error))
            << error.toStdString();
        ASSERT_TRUE(korvel::test::trustTestCa(certs.path() + "/service-ca.crt"));
        QStringList inPeer;
        for (std::string const& a : bed.inPeer({}))
            inPeer << QString::fromStdString(a);
        ASSERT_TRUE(rendezvous.start(address, certs.path(), "service", inPeer, &error)) << error.toStdString();
        ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
        qputenv("DASMIN_LINK_HOST_KEY", "3c2b1a09f8e7d6c5b4a3928170fedcba");
    }
    // After the program has ended.
    void down()
    {
        rendezvous.stop();
        qunsetenv("DASMIN_LINK_SIGNAL");
        qunsetenv("DASMIN_LINK_HOST_KEY");
        DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
    }
};

using korvel::test::takeLive;

// An on-game Link test: the friends' service up before the program's rig,
// and both gone in the other order after what the test added (a test's own
// TearDown stops its friends, then calls this one).
class LinkServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager, tray host)";
        ASSERT_NO_FATAL_FAILURE(service.up());
        rig = std::make_unique<Rig>();
    }
    void TearDown() override
    {
        rig.reset();
        service.down();
    }

    LinkService service;
    std::unique_ptr<Rig> rig;
};

} // namespace ongame

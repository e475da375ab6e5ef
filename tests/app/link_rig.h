// The controller tests of the friends Link: a controller with a working
// capture path (the rig's capture source is the screen's) whose Link talks to
// the test rendezvous on this machine's loopback, over TLS with a certificate
// of a test CA made once for the suite, and has its host key from the
// environment.
#pragma once

#include "capture_rig.h"

#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"
#include "rendezvous/test_rendezvous.h"

#include <gtest/gtest.h>

#include <memory>

class LinkRendezvousTest : public ::testing::Test {
protected:
    static QString hostKey() { return QStringLiteral("9d1e4c7a2b6f48e0a5c3d2e1f0a9b8c7"); }

    static void SetUpTestSuite()
    {
        certs = new QTemporaryDir;
        QString error;
        certsReady = korvel::test::makeTestCertificate(certs->path(), "loopback", "127.0.0.1", &error)
            && korvel::test::trustTestCa(certs->path() + "/loopback-ca.crt");
        certsError = error;
    }
    static void TearDownTestSuite()
    {
        delete certs;
        certs = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(certsReady) << certsError.toStdString();
        QString error;
        ASSERT_TRUE(rendezvous.start("127.0.0.1", certs->path(), "loopback", {}, &error)) << error.toStdString();
        ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
        qputenv("DASMIN_LINK_HOST_KEY", hostKey().toUtf8());
        rig = std::make_unique<CaptureRig>();
        rig->controller->setLinkCaptureSource("screen");
        link = rig->controller->friendsLink();
        ASSERT_NE(link, nullptr);
    }
    void TearDown() override
    {
        rig.reset();
        qunsetenv("DASMIN_LINK_SIGNAL");
        qunsetenv("DASMIN_LINK_HOST_KEY");
        // The Link saves a key from the environment: the desktop's keyring
        // is left as the test found it.
        DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
        rendezvous.stop();
    }

    static inline QTemporaryDir* certs = nullptr;
    static inline bool certsReady = false;
    static inline QString certsError;
    korvel::test::TestRendezvous rendezvous;
    std::unique_ptr<CaptureRig> rig;
    DasminLink* link = nullptr;
};

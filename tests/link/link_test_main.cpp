// GoogleTest main of the Link tests: a Qt core application named as the
// program is, in a home folder of its own (settings included), gone with the
// run. The credential store is the test desktop's keyring. A main thread
// whose event loop stands still ends its test with every thread's stack
// (loop_watchdog.h).
#include "app/processend.h"
#include "loop_watchdog.h"
#include "private_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

int runTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    korvel::test::PrivateHome home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    korvel::linktest::LoopWatchdog const watchdog;
    return RUN_ALL_TESTS();
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown: Qt Multimedia's PulseAudio engine, once the voice output
// has used it, would be destroyed there while its main loop's thread may be
// handling a server event (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

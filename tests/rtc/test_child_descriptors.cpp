// The bed's child processes keep none of the test program's descriptors: a
// pipe that another thread holds open without close-on-exec while a friend
// or a service starts (GStreamer's plugin scanner's report pipe, while the
// library starts on a thread of its own) reaches its end once that thread
// closes it, however long the child lives on.
#include "child_descriptors.h"
#include "peer_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace korvel::test;

namespace {

// The pipe's last writer is gone (its reader sees the hang-up); `ms` only
// bounds a failing test.
bool writerGone(int readEnd, int ms)
{
    pollfd p {readEnd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLHUP) != 0;
}

struct Child {
    char const* what;
    // Starts `cat`, which lives until its input closes; the returned call
    // ends it.
    std::function<std::function<void()>()> start;
};

TEST(ChildDescriptors, AChildThatLivesOnHoldsNoPipeOfTheProgram)
{
    int argc = 1;
    char name[] = "test_netbed";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    std::vector<Child> const children = {
        {"a friend",
         [] {
             auto peer = std::make_shared<PeerProcess>();
             std::string error;
             EXPECT_TRUE(peer->start({"cat"}, &error)) << error;
             return std::function<void()>([peer] { peer->stop(); });
         }},
        {"a service started with QProcess",
         [] {
             auto process = std::make_shared<QProcess>();
             keepOwnDescriptors(*process);
             process->start("cat", {});
             EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
             return std::function<void()>([process] {
                 process->closeWriteChannel();
                 process->waitForFinished(10000);
             });
         }},
    };
    for (Child const& child : children) {
        SCOPED_TRACE(child.what);
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, 0), 0);
        std::function<void()> const end = child.start();
        // The child's descriptors changed, not this program's.
        EXPECT_EQ(::fcntl(pipe[1], F_GETFD) & FD_CLOEXEC, 0);
        ::close(pipe[1]);
        EXPECT_TRUE(writerGone(pipe[0], 10000)) << "the child holds the pipe's writer";
        ::close(pipe[0]);
        end();
    }
}

} // namespace

// The library's clean-up with a connection still open: it returns within
// its time, closes the connection and refuses new connections.
#include "link_peer.h"

using namespace korvel::test;

class LinkCleanupTest : public LinkTest {};

TEST_F(LinkCleanupTest, CleanupReturnsInTimeAndClosesOpenConnections)
{
    LinkConnection link;
    connectToAiortc(link);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(link.signal.wait([&] { return link.controlOpen.load(); }, 5000));

    auto const start = std::chrono::steady_clock::now();
    rtc::cleanup(2000);
    auto const took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(took.count(), 2100);
    EXPECT_EQ(link.pc->state(), rtc::State::Closed);
    std::string error;
    EXPECT_FALSE(link.control->send("late", &error));
    EXPECT_FALSE(link.video->isOpen());

    EXPECT_FALSE(rtc::PeerConnection::create({}, &error));
    EXPECT_EQ(error, "the library has been cleaned up");
}

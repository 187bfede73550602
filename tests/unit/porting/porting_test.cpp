// The queue layer on real System V queues (private keys, removed afterwards).
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <unistd.h>
#include <vector>

#include "porting.h"

namespace {

struct RawMsg {
    long mtype;
    uint8_t data[4096];
};

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { qid = SIP_Q_CREATE(IPC_PRIVATE); ASSERT_GE(qid, 0); }
    void TearDown() override { msgctl(qid, IPC_RMID, nullptr); }

    // Puts a message on the queue as another process would, without the layer's length limit.
    void putRaw(size_t len, uint8_t fill)
    {
        RawMsg m;
        m.mtype = 7;
        memset(m.data, fill, sizeof m.data);
        ASSERT_EQ(msgsnd(qid, &m, len, IPC_NOWAIT), 0);
    }
    int qid = -1;
};

TEST_F(QueueTest, LengthsAreCutToTheLimitAndTheCallersBuffer)
{
    struct Case { size_t put; int bufLen; int expect; };
    const Case cases[] = {
        {2048, 2048, 2048}, // whole
        {3000, 2048, 2048}, // another process's long message: its first 2048 bytes
        {88, 20, 20},       // a short buffer: only what fits, the rest is gone
        {0, 2048, 0},       // no data bytes
    };
    for (const Case &c : cases) {
        putRaw(c.put, 0xA5);
        std::vector<uint8_t> buf(static_cast<size_t>(c.bufLen) + 8, 0x11);
        EXPECT_EQ(SIP_Q_RECV_NOWAIT(qid, buf.data(), c.bufLen), c.expect) << c.put;
        for (int i = 0; i < c.bufLen; i++)
            ASSERT_EQ(buf[i], i < c.expect ? 0xA5 : 0) << "byte " << i << " of " << c.put; // zeroed before
        EXPECT_EQ(buf[c.bufLen], 0x11) << "nothing written past the caller's length";
        EXPECT_EQ(SIP_Q_RECV_NOWAIT(qid, buf.data(), c.bufLen), -1) << "the rest of the message is gone";
    }
}

TEST_F(QueueTest, SendCutsTo2048BytesOfType1)
{
    std::vector<uint8_t> data(2100, 0x5A);
    ASSERT_EQ(SIP_Q_SEND(qid, data.data(), static_cast<int>(data.size())), 0);
    RawMsg m;
    EXPECT_EQ(msgrcv(qid, &m, sizeof m.data, 0, IPC_NOWAIT), 2048);
    EXPECT_EQ(m.mtype, 1);
    EXPECT_EQ(SIP_Q_SEND(qid, nullptr, 4), -1);
    EXPECT_EQ(SIP_Q_SEND(qid, data.data(), -1), -1);
}

TEST_F(QueueTest, FullQueueLosesTheMessageWithoutBlocking)
{
    std::vector<uint8_t> data(2048, 1);
    int sent = 0;
    while (SIP_Q_SEND(qid, data.data(), 2048) == 0)
        ASSERT_LT(++sent, 100000);
    EXPECT_GT(sent, 0);
    EXPECT_EQ(SIP_Q_SEND(qid, data.data(), 2048), -1);
}

TEST_F(QueueTest, ExistingQueueIsAttachedWithItsMessages)
{
    key_t key = 0x7E000000 | ((getpid() & 0xFFFF) << 4);
    int first = SIP_Q_CREATE(key);
    ASSERT_GE(first, 0);
    uint32_t word = 0x8021;
    ASSERT_EQ(SIP_Q_SEND(first, &word, 4), 0);
    EXPECT_EQ(SIP_Q_CREATE(key), first);
    uint32_t got = 0;
    EXPECT_EQ(SIP_Q_RECV_NOWAIT(first, &got, 4), 4);
    EXPECT_EQ(got, word);
    msgctl(first, IPC_RMID, nullptr);
}

// A queue removed under the task: the receive pauses instead of spinning and attaches the queue again.
TEST(QueueInit, RemovedQueueIsAttachedAgainByItsKey)
{
    key_t key = 0x7D000000 | ((getpid() & 0xFFFF) << 4);
    ASSERT_EQ(SIP_Q_INIT(key, 2), 0);
    int old = g_sipQid[SIP_Q_IN];
    ASSERT_GE(old, 0);
    ASSERT_GE(g_sipQid[SIP_Q_TO_MMI].load(), 0);
    ASSERT_EQ(msgctl(old, IPC_RMID, nullptr), 0);

    uint8_t buf[64];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SIP_Q_RECV_WAIT(g_sipQid[SIP_Q_IN], buf, sizeof buf), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    int now = g_sipQid[SIP_Q_IN];
    ASSERT_GE(now, 0);
    EXPECT_NE(now, old);
    EXPECT_EQ(msgget(key, 0), now);

    uint32_t word = 0x8004;
    ASSERT_EQ(SIP_Q_SEND(g_sipQid[SIP_Q_IN], &word, 4), 0);
    EXPECT_EQ(SIP_Q_RECV_WAIT(g_sipQid[SIP_Q_IN], buf, sizeof buf), 4);
    msgctl(g_sipQid[SIP_Q_IN], IPC_RMID, nullptr);
    msgctl(g_sipQid[SIP_Q_TO_MMI], IPC_RMID, nullptr);
}

TEST(Sleep, FiftyMillisecondsPauseFiftyMilliseconds)
{
    auto t0 = std::chrono::steady_clock::now();
    SIP_MSLEEP(50);
    auto dt = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(dt, std::chrono::milliseconds(50));
    // A busy machine may wake the thread late: the ceiling catches a pause in the wrong unit only.
    EXPECT_LT(dt, std::chrono::seconds(5));
}

TEST(Dump, RowsOfSixteenWithPrintableColumn)
{
    g_sipQueueDump = 2;
    const uint8_t data[18] = {'A', 'b', 0x00, 0x7F, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'z', 0xFF};
    testing::internal::CaptureStdout();
    sip_msgDump(1, data, sizeof data);
    std::string out = testing::internal::GetCapturedStdout();
    g_sipQueueDump = 0;
    EXPECT_EQ(out, "\n<VoIP> +00 | 41 62 00 7f 20 01 02 03 04 05 06 07 08 09 0a 0b |Ab.. ...........|"
                   "\n<VoIP> +01 | 7a ff " + std::string(14 * 3, ' ') + "|z." + std::string(14, ' ') + "|\n");
    testing::internal::CaptureStdout();
    sip_msgDump(1, data, sizeof data); // dump level 0: nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace

// The render queue of the software synthesizer: messages come out whole and in order across the
// wrap at the end of its storage, a full queue refuses instead of overwriting, and one producer
// and one consumer on two threads lose and reorder nothing.
#include "platform/mm/MessageRing.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace {

using talvo::mm::MessageRing;

std::vector<BYTE> Message(uint32_t serial, size_t size) {
    std::vector<BYTE> m(size);
    for (size_t i = 0; i < size; ++i) m[i] = static_cast<BYTE>(serial * 7 + i);
    return m;
}

TEST(MessageRing, KeepsOrderAndBytesAcrossTheWrapAndRefusesWhenFull) {
    MessageRing ring(256);
    EXPECT_EQ(ring.MaxMessage(), 120u);
    EXPECT_FALSE(ring.Push(0, Message(0, 121).data(), 121));
    std::deque<std::pair<uint32_t, std::vector<BYTE>>> model;
    uint32_t serial = 0;
    size_t refused = 0;
    // Sizes that leave every kind of gap before the end: exact fits, a header's room, less.
    const size_t sizes[] = {1, 3, 17, 24, 56, 120, 2, 40, 9, 100, 33};
    for (int round = 0; round < 400; ++round) {
        const size_t size = sizes[round % 11];
        const std::vector<BYTE> m = Message(serial, size);
        if (ring.Push(serial, m.data(), m.size())) {
            model.emplace_back(serial, m);
        } else {
            ++refused;
            ASSERT_FALSE(model.empty()) << "refused with room";
        }
        ++serial;
        // Take out one or two, so the queue fills up at times and wraps again and again.
        for (int take = 0; take < (round % 3 == 0 ? 2 : 1) && !model.empty(); ++take) {
            if (round % 5 == 0) break;
            uint32_t stamp = 0;
            const BYTE* data = nullptr;
            size_t n = 0;
            ASSERT_TRUE(ring.Peek(stamp, data, n));
            EXPECT_EQ(stamp, model.front().first);
            ASSERT_EQ(std::vector<BYTE>(data, data + n), model.front().second);
            ring.Pop();
            model.pop_front();
        }
    }
    EXPECT_GT(refused, 0u);
    while (!model.empty()) {
        uint32_t stamp = 0;
        const BYTE* data = nullptr;
        size_t n = 0;
        ASSERT_TRUE(ring.Peek(stamp, data, n));
        EXPECT_EQ(stamp, model.front().first);
        ring.Pop();
        model.pop_front();
    }
    uint32_t stamp = 0;
    const BYTE* data = nullptr;
    size_t n = 0;
    EXPECT_FALSE(ring.Peek(stamp, data, n));
}

TEST(MessageRing, OneProducerAndOneConsumerLoseNothing) {
    MessageRing ring(1024);
    constexpr uint32_t kMessages = 200000;
    std::thread producer([&] {
        for (uint32_t serial = 0; serial < kMessages;) {
            const std::vector<BYTE> m = Message(serial, 1 + serial % 40);
            if (ring.Push(serial, m.data(), m.size())) ++serial;
            else std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    size_t wrong = 0;
    while (expected < kMessages) {
        uint32_t stamp = 0;
        const BYTE* data = nullptr;
        size_t n = 0;
        if (!ring.Peek(stamp, data, n)) {
            std::this_thread::yield();
            continue;
        }
        if (stamp != expected || std::vector<BYTE>(data, data + n) != Message(expected, 1 + expected % 40)) ++wrong;
        ring.Pop();
        ++expected;
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(expected, kMessages);
}

}  // namespace

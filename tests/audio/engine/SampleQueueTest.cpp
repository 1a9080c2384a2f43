#include "audio/engine/SampleQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Stands in for the engine's media sample: a reference count and the queue link.
struct CountedSample {
    std::atomic<int> refs{1};
    CountedSample* m_pQueueNext = reinterpret_cast<CountedSample*>(1);  // Push must clear it
    int producer = 0;
    int serial = 0;
    ULONG AddRef() { return ULONG(++refs); }
    ULONG Release() { return ULONG(--refs); }
};

TEST(SampleQueue, FirstInFirstOutWithBalancedReferences) {
    SampleQueue<CountedSample> q;
    CountedSample a, b, c;
    EXPECT_EQ(q.Peek(), nullptr);
    EXPECT_FALSE(q.Pop());  // empty: nothing touched

    for (CountedSample* s : {&a, &b, &c}) s->AddRef();  // the queue's references
    EXPECT_EQ(q.Push(&a), nullptr);
    EXPECT_EQ(a.m_pQueueNext, nullptr);
    EXPECT_EQ(q.Push(&b), &a);
    EXPECT_EQ(q.Push(&c), &b);
    EXPECT_EQ(q.Count(), 3);
    EXPECT_EQ(q.Peek(), &a);
    EXPECT_EQ(q.Peek(), &a);
    EXPECT_EQ(a.refs, 2);  // peeking adds none

    EXPECT_TRUE(q.Pop());
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(q.Peek(), &b);
    EXPECT_TRUE(q.Pop());
    EXPECT_EQ(q.Peek(), &c);
    EXPECT_FALSE(q.Pop());  // the last one
    EXPECT_EQ(q.Peek(), nullptr);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_FALSE(q.Pop());
    for (CountedSample* s : {&a, &b, &c}) EXPECT_EQ(s->refs, 1);

    // Usable again after running empty: the tail was cleared.
    a.AddRef();
    EXPECT_EQ(q.Push(&a), nullptr);
    EXPECT_EQ(q.Peek(), &a);
    EXPECT_FALSE(q.Pop());
    EXPECT_EQ(a.refs, 1);
}

// Eight producers push while one consumer pops: every sample comes out once, each producer's in
// the order it pushed them, and every reference the queue took is given back.
TEST(SampleQueue, EightProducersOneConsumer) {
    const int kProducers = 8, kPerProducer = 5000;
    std::vector<CountedSample> samples(size_t(kProducers) * kPerProducer);
    SampleQueue<CountedSample> q;
    std::atomic<int> emptyToFull{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPerProducer; ++i) {
                CountedSample& s = samples[size_t(p) * kPerProducer + size_t(i)];
                s.producer = p;
                s.serial = i;
                s.AddRef();
                if (!q.Push(&s)) ++emptyToFull;
            }
        });
    std::vector<int> next(kProducers, 0);
    int popped = 0, outOfOrder = 0, emptyPops = 0;
    go = true;
    const int total = kProducers * kPerProducer;
    // Bounded: far more rounds than samples, so a lost sample fails instead of hanging.
    for (long round = 0; popped < total && round < 200000000L; ++round) {
        CountedSample* head = q.Peek();
        if (!head) {
            std::this_thread::yield();
            continue;
        }
        if (head->serial != next[size_t(head->producer)]++) ++outOfOrder;
        if (!q.Pop()) ++emptyPops;
        ++popped;
    }
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(popped, total);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(q.Peek(), nullptr);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_GE(emptyToFull.load(), 1);
    // Each time the queue ran empty under a pop, a later push saw it empty (the last pop too).
    EXPECT_EQ(emptyToFull.load(), emptyPops);
    int unbalanced = 0;
    for (const CountedSample& s : samples) unbalanced += s.refs != 1;
    EXPECT_EQ(unbalanced, 0);
}

}  // namespace

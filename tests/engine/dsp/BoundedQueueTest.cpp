#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BoundedQueue.h"

using brindle::BoundedQueue;
using namespace std::chrono_literals;

// Many items through a small queue keep their order, and the producer never
// gets more than `capacity` ahead of the consumer.
TEST(BoundedQueue, CarriesItemsInOrderAndHoldsTheProducerBack) {
    BoundedQueue<int> queue(3);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(queue.push(i));
            ++pushed;
        }
        queue.close();
    });
    std::vector<int> got;
    int mostAhead = 0;
    while (auto item = queue.pop()) {
        mostAhead = std::max(mostAhead, pushed.load() - static_cast<int>(got.size()));
        got.push_back(*item);
    }
    producer.join();
    ASSERT_EQ(got.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[size_t(i)], i);
    // Popped but not yet counted here: one more than the capacity at most.
    EXPECT_LE(mostAhead, 4);
    EXPECT_TRUE(queue.isDrained());
    EXPECT_FALSE(queue.push(1)) << "a closed queue takes nothing";
}

// A stop wakes a producer waiting for room and a consumer waiting for an
// item, drops what was queued, and reopening starts afresh.
TEST(BoundedQueue, StopWakesBothSidesAndReopenStartsAfresh) {
    BoundedQueue<int> full(1);
    ASSERT_TRUE(full.push(1));
    std::atomic<int> pushResult{-1};
    std::thread producer([&] { pushResult = full.push(2) ? 1 : 0; });
    BoundedQueue<int> empty(1);
    std::atomic<int> popResult{-1};
    std::thread consumer([&] { popResult = empty.pop() ? 1 : 0; });
    std::this_thread::sleep_for(20ms);  // give both time to wait; the result holds either way
    full.stop();
    empty.stop();
    producer.join();
    consumer.join();
    EXPECT_EQ(pushResult, 0);
    EXPECT_EQ(popResult, 0);
    EXPECT_EQ(full.size(), 0u);
    EXPECT_FALSE(full.tryPop());

    full.reopen();
    EXPECT_FALSE(full.isStopped());
    ASSERT_TRUE(full.push(7));
    EXPECT_EQ(full.peek([](const int* front) { return front ? *front : -1; }), 7);
    EXPECT_EQ(full.pop(), 7);
}

// A timed sleeper returns early on a stop (true) or a wake (false).
TEST(BoundedQueue, WaitForStopReturnsOnStopOrWake) {
    BoundedQueue<int> queue(1);
    std::atomic<bool> returned{false};
    // Woken until it returns, so a wake made before the wait began is not the only one.
    std::thread waker([&] {
        while (!returned) {
            queue.wake();
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_FALSE(queue.waitForStop(60s));
    returned = true;
    waker.join();
    std::thread stopper([&] { queue.stop(); });
    EXPECT_TRUE(queue.waitForStop(60s));
    stopper.join();
}

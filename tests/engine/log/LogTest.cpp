/*
 * Checks how log lines travel from the writing thread to callbacks and sinks, and how uncaught
 * exceptions and stack traces are reported. Ordinary subscribers are called at once for
 * main-thread lines, while lines from other threads wait in a queue until DeliverQueued runs on
 * the main thread. Subscribers registered with AnyThread, and MemorySink, receive a line on the
 * thread that writes it. Subscriptions are shared by the whole process, so the tests here end them
 * before the locals captured by the callbacks go away.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/Log.h"
#include "engine/log/LogSinks.h"

namespace {

TEST(Log, SubscribersReceiveTextStackAndKind) {
    struct Seen {
        std::string text, stack;
        engine::LogKind kind;
    };
    std::vector<Seen> seen;
    // The callback gets references to the strings, so it stores copies. It runs inside the log
    // call because the test writes on the main thread, which is why seen can be checked without
    // DeliverQueued.
    const auto id = engine::Log::Subscribe(
        [&](const std::string& t, const std::string& s, engine::LogKind k) { seen.push_back({t, s, k}); });

    engine::Log::Info("hello");
    engine::Log::Warning("careful");
    engine::Log::Error("broken");
    engine::Log::Exception("boom", "at Foo()\nat Bar()");
    engine::Log::Unsubscribe(id);
    engine::Log::Info("not seen");

    // An ASSERT, because the lines below index into seen and must not run if it is shorter.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].text, "hello");
    EXPECT_EQ(seen[0].kind, engine::LogKind::Info);
    EXPECT_EQ(seen[1].kind, engine::LogKind::Warning);
    EXPECT_EQ(seen[2].kind, engine::LogKind::Error);
    EXPECT_EQ(seen[3].kind, engine::LogKind::Exception);
    EXPECT_EQ(seen[3].stack, "at Foo()\nat Bar()");
    EXPECT_TRUE(seen[0].stack.empty());
}

TEST(Log, SubscriberMayLogAndUnsubscribeWhileReceiving) {
    engine::MemorySink sink;
    // Declared before the lambda, which captures it by reference, and assigned before the first
    // line is logged, so the callback sees the real id.
    engine::Log::SubscriptionId id = 0;
    int calls = 0;
    id = engine::Log::Subscribe([&](const std::string& text, const std::string&, engine::LogKind) {
        ++calls;
        // Unsubscribing before logging "inner" ends the recursion: the nested line no longer
        // reaches this callback, and calls stays at 1.
        engine::Log::Unsubscribe(id);
        if (text == "outer") engine::Log::Info("inner");
    });
    engine::Log::Info("outer");
    EXPECT_EQ(calls, 1);
    // The sink was subscribed before the callback, so it already holds "outer" when the callback
    // logs "inner".
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"outer", "inner"}));
}

TEST(LogSinks, MemorySinkCountsAndStopsAtDestruction) {
    // Held by pointer so that the sink can be destroyed in the middle of the test, with logging
    // going on afterwards.
    auto sink = std::make_unique<engine::MemorySink>();
    engine::Log::Error("DownloadSingleFiles>> error:a");
    engine::Log::Error("DownloadSingleFiles>> error:b");
    engine::Log::Info("other");
    EXPECT_EQ(sink->CountContaining("error:"), 2u);
    EXPECT_EQ(sink->Count(engine::LogKind::Error), 2u);
    EXPECT_TRUE(sink->Contains("other"));
    EXPECT_FALSE(sink->Contains("missing"));
    sink.reset();
    engine::Log::Info("after the sink is gone");  // must not touch the destroyed sink
}

// A worker's Write takes its list of subscribers before calling them; a sink
// destroyed on another thread meanwhile must not be called afterwards.
TEST(LogSinks, SinkDestroyedWhileAnotherThreadWrites) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    // Subscribed first, so the worker stops here before reaching the sink.
    const auto gate = engine::Log::Subscribe(
        [&](const std::string& text, const std::string&, engine::LogKind) {
            // The gate sees lines from whichever thread writes them, so it must let other text
            // pass or it would block unrelated writers.
            if (text != "from worker") return;
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            // Waiting on a predicate covers spurious wakeups and the case where release is already
            // set.
            changed.wait(lock, [&] { return release; });
        },
        engine::LogDelivery::AnyThread);
    // Destroyed in place: a late call would land on a half-destroyed sink.
    std::optional<engine::MemorySink> sink;
    sink.emplace();
    std::thread worker([] { engine::Log::Info("from worker"); });
    {
        std::unique_lock lock(mutex);
        // Once entered is true, the worker is inside the gate: it has taken its list of
        // subscribers but has not yet called the sink.
        changed.wait(lock, [&] { return entered; });
    }
    // The worker is still parked in the gate and is released only below. The sink's destruction
    // must therefore not wait for writes in progress to finish, or this line would deadlock.
    sink.reset();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Join before unsubscribing the gate and leaving the scope, since the worker's callback uses
    // the mutex, the condition variable and both flags.
    worker.join();
    engine::Log::Unsubscribe(gate);

    engine::MemorySink after;
    engine::Log::Info("still logging");
    EXPECT_TRUE(after.Contains("still logging"));
}

// Main-thread subscribers get other threads' lines only when the main thread
// delivers them, each thread's lines in the order written; thread-safe sinks
// take them at once.
TEST(Log, LinesOfOtherThreadsWaitForTheMainThread) {
    struct Seen {
        std::string text;
        bool onMainThread;
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Seen> seen;  // touched on the main thread only, if the log keeps its word
    const auto id = engine::Log::Subscribe([&](const std::string& text, const std::string&, engine::LogKind) {
        // Records the thread the callback runs on, so that the test can tell queued delivery from
        // a direct call on the writer's thread.
        seen.push_back({text, std::this_thread::get_id() == mainThread});
    });
    engine::MemorySink atOnce;

    std::vector<std::thread> writers;
    for (const char* name : {"a", "b"})
        writers.emplace_back([name] {
            for (int i = 0; i < 50; ++i) engine::Log::Info(std::string(name) + std::to_string(i));
        });
    // Both writers are finished before "main" is logged, so all 100 of their lines are already
    // queued and the counts below do not depend on timing.
    for (auto& writer : writers) writer.join();
    engine::Log::Info("main");

    EXPECT_EQ(atOnce.Size(), 101u) << "a thread-safe sink takes every line when it is written";
    // The main thread's line overtakes the 100 queued ones: writing it does not flush the queue.
    ASSERT_EQ(seen.size(), 1u) << "only the main thread's own line is delivered at once";
    EXPECT_EQ(seen[0].text, "main");
    EXPECT_EQ(engine::Log::QueuedCount(), 100u);

    engine::Log::DeliverQueued();
    engine::Log::Unsubscribe(id);
    ASSERT_EQ(seen.size(), 101u);
    std::vector<std::string> fromA, fromB;
    // Starts at 1 to skip "main". The lines are then split by first letter, because order is
    // promised within one thread but not between the two.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].onMainThread) << seen[i].text;
        (seen[i].text[0] == 'a' ? fromA : fromB).push_back(seen[i].text);
    }
    std::vector<std::string> expectedA, expectedB;
    for (int i = 0; i < 50; ++i) {
        expectedA.push_back("a" + std::to_string(i));
        expectedB.push_back("b" + std::to_string(i));
    }
    EXPECT_EQ(fromA, expectedA);
    EXPECT_EQ(fromB, expectedB);
    EXPECT_EQ(engine::Log::QueuedCount(), 0u);
}

// A main thread that stops delivering must not let the queue grow without
// bound: the oldest lines go, and the delivery says how many.
TEST(Log, QueueKeepsTheNewestLinesAndReportsTheDropped) {
    std::vector<std::string> seen;
    const auto id = engine::Log::Subscribe(
        [&](const std::string& text, const std::string&, engine::LogKind) { seen.push_back(text); });
    const std::size_t total = engine::Log::kMaxQueuedLines + 3;
    std::thread([total] {
        for (std::size_t i = 0; i < total; ++i) engine::Log::Info("line " + std::to_string(i));
    }).join();
    engine::Log::DeliverQueued();
    engine::Log::Unsubscribe(id);
    // The extra entry is the notice about dropped lines. It is delivered first, which is why the
    // oldest surviving line is at index 1.
    ASSERT_EQ(seen.size(), engine::Log::kMaxQueuedLines + 1);
    EXPECT_EQ(seen.front(), "[Log] 3 lines written on other threads were dropped before delivery");
    EXPECT_EQ(seen[1], "line 3");
    EXPECT_EQ(seen.back(), "line " + std::to_string(total - 1));

    // With nobody to deliver to, nothing is kept.
    std::thread([] { engine::Log::Info("unheard"); }).join();
    EXPECT_EQ(engine::Log::QueuedCount(), 0u);
}

TEST(Log, ThrowingSubscriberReachesNeitherCallerNorOthers) {
    // Subscribed before the sink, so it throws before the sink's turn comes; the sink must still
    // get the line.
    const auto thrower = engine::Log::Subscribe(
        [](const std::string&, const std::string&, engine::LogKind) { throw std::runtime_error("sink broke"); });
    engine::MemorySink sink;
    EXPECT_NO_THROW(engine::Log::Error("reported"));
    engine::Log::Unsubscribe(thrower);
    EXPECT_TRUE(sink.Contains("reported"));
}

TEST(LogSinks, FileSinkAppendsLines) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("crayon-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
    // The sink appends, so a file left from an earlier run would add its content to the text
    // compared below.
    std::filesystem::remove(path);
    {
        // The block destroys the sink before the file is read, so the check does not depend on
        // when lines are flushed.
        engine::FileSink sink(path.string());
        ASSERT_TRUE(sink.IsOpen());
        engine::Log::Warning("first");
        engine::Log::Exception("second", "trace");
    }
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    // The stack goes on a line of its own after the text, and an empty stack, as for the warning,
    // adds no blank line.
    EXPECT_EQ(content.str(), "[warning] first\n[exception] second\ntrace\n");
    std::filesystem::remove(path);
}

TEST(LogSinks, LinesFromOtherThreadsAreKept) {
    engine::MemorySink sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) engine::Log::Info("worker");
        });
    for (auto& th : threads) th.join();
    // Four threads of 100 lines each, counted without DeliverQueued. Unsynchronized appends to the
    // sink could lose some of them.
    EXPECT_EQ(sink.CountContaining("worker"), 400u);
}

}  // namespace

#include "engine/log/StackTrace.h"
#include "engine/log/UnhandledException.h"

namespace {

TEST(UnhandledException, HandlersReceiveMessageAndStack) {
    std::vector<std::string> seen;
    // Added first, so the test also shows that a handler that throws does not keep the next one
    // from being called.
    const auto throwing = engine::UnhandledException::Add([](const std::string&, const std::string&) {
        throw std::runtime_error("handler failure");
    });
    const auto id = engine::UnhandledException::Add(
        [&](const std::string& message, const std::string& stack) { seen.push_back(message + "|" + stack); });
    engine::UnhandledException::Notify("InvalidOperation: bad", "frame1");
    engine::UnhandledException::Remove(id);
    engine::UnhandledException::Remove(throwing);
    engine::UnhandledException::Notify("ignored", "");
    EXPECT_EQ(seen, (std::vector<std::string>{"InvalidOperation: bad|frame1"}));
}

TEST(UnhandledException, DescribeCurrentExceptionNamesTypeAndMessage) {
    std::string description;
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        // Must be called inside the catch block, where there is a current exception. The handler
        // catches everything, so the type name has to come from that exception and not from a
        // declared type.
        description = engine::DescribeCurrentException();
    }
    EXPECT_EQ(description, "std::out_of_range: index 7");
}

TEST(UnhandledException, TerminateReachesHandlersBeforeAbort) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handlers are installed in the child alone and do not affect later tests. An exception
    // leaving a std::thread function calls std::terminate, and the handler prints to stderr
    // because that is the stream the pattern is matched against.
    EXPECT_DEATH(
        {
            engine::UnhandledException::Add([](const std::string& message, const std::string& stack) {
                std::fprintf(stderr, "notified<%s> trace=%d\n", message.c_str(), stack.empty() ? 0 : 1);
            });
            engine::UnhandledException::InstallTerminateHandler();
            std::thread([] { throw std::logic_error("escaped"); }).join();
        },
        "notified<std::logic_error: escaped> trace=1");
}

}  // namespace

// Outside the anonymous namespace so its symbol is exported (-rdynamic).
__attribute__((noinline)) std::string CrayonTraceProbe() { return engine::CaptureStackTrace(); }

TEST(StackTrace, NamesTheCallingFunction) {
    const std::string trace = CrayonTraceProbe();
    // A substring search, so it holds for a mangled as well as a demangled name. The probe is
    // marked noinline to keep a frame of its own in the trace.
    EXPECT_NE(trace.find("CrayonTraceProbe"), std::string::npos) << trace;
}

#pragma once
// Ready-made log subscribers. Each subscribes on construction and
// unsubscribes on destruction. They lock for themselves, so they take lines
// at once on whichever thread writes them.

#include <cstddef>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/Log.h"

namespace engine {

class LogSink {
public:
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
    virtual ~LogSink();

protected:
    LogSink() = default;
    // Derived constructors call this once they are fully built.
    void Attach(LogDelivery delivery = LogDelivery::AnyThread);
    void Detach();
    virtual void Receive(const std::string& text, const std::string& stack, LogKind kind) = 0;

private:
    Log::SubscriptionId m_id = 0;
};

// Writes every line (or those at or above a kind) to standard error.
class StderrSink final : public LogSink {
public:
    explicit StderrSink(LogKind minimum = LogKind::Info);
    ~StderrSink() override;

private:
    void Receive(const std::string& text, const std::string& stack, LogKind kind) override;
    LogKind m_minimum;
};

// Appends every line to a file.
class FileSink final : public LogSink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    bool IsOpen() const { return m_file.is_open(); }

private:
    void Receive(const std::string& text, const std::string& stack, LogKind kind) override;
    std::mutex m_mutex;
    std::ofstream m_file;
};

// Keeps the lines in memory; used by tests and by crash reporting. Asked
// for main-thread delivery, it sees lines of other threads only once the
// main thread delivers them (Log::DeliverQueued).
class MemorySink final : public LogSink {
public:
    struct Line {
        std::string text;
        std::string stack;
        LogKind kind;
    };

    explicit MemorySink(LogDelivery delivery = LogDelivery::AnyThread);
    ~MemorySink() override;

    std::vector<Line> Lines() const;
    std::vector<std::string> Texts() const;
    // Whether any line contains `fragment`.
    bool Contains(std::string_view fragment) const;
    // How many lines contain `fragment`.
    std::size_t CountContaining(std::string_view fragment) const;
    std::size_t Count(LogKind kind) const;
    std::size_t Size() const;
    void Clear();

private:
    void Receive(const std::string& text, const std::string& stack, LogKind kind) override;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

}  // namespace engine

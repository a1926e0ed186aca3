#pragma once
// Where the engine reads time. The real clock follows the machine's steady
// clock; the virtual clock only moves when told (tests, replays), so runs
// are deterministic and never wait on the wall clock.

#include <chrono>

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the clock was made.
    virtual double Now() const = 0;
    // Lets `seconds` pass (the real clock sleeps, the virtual one advances).
    virtual void Sleep(double seconds) = 0;
    virtual bool IsVirtual() const = 0;
};

class RealClock final : public Clock {
public:
    RealClock() : m_start(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }
    void Sleep(double seconds) override;
    bool IsVirtual() const override { return false; }

private:
    std::chrono::steady_clock::time_point m_start;
};

class VirtualClock final : public Clock {
public:
    double Now() const override { return m_now; }
    void Sleep(double seconds) override { Advance(seconds); }
    void Advance(double seconds) {
        if (seconds > 0.0) m_now += seconds;
    }
    bool IsVirtual() const override { return true; }

private:
    double m_now = 0.0;
};

}  // namespace engine

/*
 * Records the kind and text of log lines so that a test can check afterwards what was logged. The
 * constructor subscribes a callback that appends to one list, the query methods read that list,
 * and the destructor ends the subscription.
 */
#pragma once
// Collects the log lines written while it lives (main thread).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log/Log.h"

namespace hubtest {

struct LogLine {
    engine::LogKind kind;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        m_id = engine::Log::Subscribe(
            [this](const std::string& text, const std::string&, engine::LogKind kind) { m_lines.push_back({kind, text}); });
    }
    ~LogCapture() { engine::Log::Unsubscribe(m_id); }
    // The callback points at this object and the id is released once, so a copy would unsubscribe
    // the same id a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

    // Lines of that kind, in order.
    std::vector<std::string> Texts(engine::LogKind kind) const {
        std::vector<std::string> texts;
        for (const auto& line : m_lines)
            if (line.kind == kind) texts.push_back(line.text);
        return texts;
    }
    // Counts lines of whatever kind, each once even if the part occurs in it twice.
    std::size_t CountContaining(std::string_view part) const {
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const LogLine& line) {
            return line.text.find(part) != std::string::npos;
        }));
    }
    bool Has(engine::LogKind kind, std::string_view text) const {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const LogLine& line) { return line.kind == kind && line.text == text; });
    }

private:
    engine::Log::SubscriptionId m_id = 0;
    std::vector<LogLine> m_lines;
};

}  // namespace hubtest

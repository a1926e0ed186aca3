/*
 * Turns log subscriptions into objects: the base class ties a subscription to a sink's lifetime
 * and forwards lines to the virtual Receive, which filters, prints, appends or stores them.
 */
#include "engine/log/LogSinks.h"

#include <cstdio>

namespace engine {

LogSink::~LogSink() { Detach(); }

// The callback holds a bare this pointer, and another thread may call it before Subscribe returns,
// so whatever Receive uses must be ready first.
void LogSink::Attach(LogDelivery delivery) {
    m_id = Log::Subscribe(
        [this](const std::string& text, const std::string& stack, LogKind kind) { Receive(text, stack, kind); },
        delivery);
}

void LogSink::Detach() {
    // The zero check lets the base destructor call this again after a derived one has done so.
    if (m_id != 0) Log::Unsubscribe(m_id);
    m_id = 0;
}

StderrSink::StderrSink(LogKind minimum) : m_minimum(minimum) { Attach(); }
// Detaching here, not just in the base, stops calls while Receive and the members still exist.
StderrSink::~StderrSink() { Detach(); }

void StderrSink::Receive(const std::string& text, const std::string& stack, LogKind kind) {
    // Relies on the order of LogKind: with Error as minimum, Info and Warning are skipped and
    // Exception passes.
    if (static_cast<int>(kind) < static_cast<int>(m_minimum)) return;
    std::fprintf(stderr, "[%s] %s\n", LogKindName(kind), text.c_str());
    if (!stack.empty()) std::fprintf(stderr, "%s\n", stack.c_str());
}

FileSink::FileSink(const std::string& path) : m_file(path, std::ios::app) { Attach(); }
FileSink::~FileSink() { Detach(); }

void FileSink::Receive(const std::string& text, const std::string& stack, LogKind kind) {
    std::lock_guard lock(m_mutex);
    // A file that failed to open, or a write that failed, makes later lines vanish without an
    // error.
    if (!m_file) return;
    m_file << '[' << LogKindName(kind) << "] " << text << '\n';
    if (!stack.empty()) m_file << stack << '\n';
    // Flushed per line so that lines already written survive an abort.
    m_file.flush();
}

MemorySink::MemorySink(LogDelivery delivery) { Attach(delivery); }
MemorySink::~MemorySink() { Detach(); }

void MemorySink::Receive(const std::string& text, const std::string& stack, LogKind kind) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(Line{text, stack, kind});
}

std::vector<MemorySink::Line> MemorySink::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> MemorySink::Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    texts.reserve(m_lines.size());
    for (const auto& line : m_lines) texts.push_back(line.text);
    return texts;
}

// Takes no lock here, since CountContaining locks the same non-recursive mutex.
bool MemorySink::Contains(std::string_view fragment) const { return CountContaining(fragment) > 0; }

std::size_t MemorySink::CountContaining(std::string_view fragment) const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& line : m_lines)
        if (line.text.find(fragment) != std::string::npos) ++n;
    return n;
}

std::size_t MemorySink::Count(LogKind kind) const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& line : m_lines)
        if (line.kind == kind) ++n;
    return n;
}

std::size_t MemorySink::Size() const {
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

void MemorySink::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

}  // namespace engine

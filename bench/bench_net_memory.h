#pragma once
// Peak resident memory of this process, for the net benchmarks: reset the
// peak, run a case, read how far it rose.

#include <cstring>
#include <fstream>
#include <string>

namespace benchnet {

// A "Vm...:" line of /proc/self/status in KiB, -1 when missing.
inline long ReadStatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, key) == 0) return std::stol(line.substr(keyLength + 1));
    }
    return -1;
}

// Resets VmHWM to the current RSS (Linux 4.0+); false when not permitted.
inline bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return static_cast<bool>(out);
}

// Marks the start of a case; PeakGrowthMiB() then tells how far the peak
// rose above the memory in use at the start.
class PeakMeter {
public:
    PeakMeter() : m_baseline(ResetPeak() ? ReadStatusKiB("VmRSS:") : ReadStatusKiB("VmHWM:")) {}
    double PeakGrowthMiB() const { return static_cast<double>(ReadStatusKiB("VmHWM:") - m_baseline) / 1024.0; }

private:
    long m_baseline;
};

}  // namespace benchnet

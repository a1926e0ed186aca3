#pragma once
// Extracts a downloaded content archive into a folder of the app, on a
// worker thread the main thread polls once per frame (a frame-stepped task
// simply does `co_await extractor;`).
//
// The archive is outside input, so the worker, in this order:
//   1. confines the destination to the writable roots (PathGuard);
//   2. checks the archive's size and streamed MD5 against its description,
//      when one was read - an unverified archive is never opened;
//   3. reads the whole central directory and refuses the archive, before a
//      byte is written, when any entry is unsafe: an absolute path, a ".."
//      or "." or empty component, a backslash, a drive letter, a symbolic
//      link or other special file, an encrypted entry, a duplicate name or a
//      file clashing with a folder, too many entries, too long a name, or a
//      declared total that expands far beyond the archive's size;
//   4. writes each file to a fresh temporary beside it and renames it into
//      place, walking folders with O_NOFOLLOW from the destination, so no
//      link planted in the tree is followed and a kill leaves every file
//      either old or new. Temporaries left by a killed extraction (their
//      names carry the writer's process id) are removed by the next one
//      that writes into their folder. Bytes beyond an entry's declared size (a bomb
//      whose headers lie) stop the extraction.
// Failures are logged and end in a failed result; an archive that fails
// while files are written leaves the files written so far in place (each
// complete) and removes the one being written.
//
// The main thread reads the result only after KeepWaiting() answered false
// (or IsDone()), which orders it after the worker's writes. Progress() may
// be read at any time and is at most a chunk stale.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/task/Task.h"

class ZipExtractor : public engine::WaitObject {
public:
    // The archive's description: MD5 as hexadecimal text and size in bytes.
    struct Description {
        std::string md5;
        std::uint64_t size = 0;
    };

    // What no real content archive exceeds.
    struct Limits {
        std::uint64_t maxEntries = 20000;
        std::size_t maxNameLength = 512;       // bytes of one entry's whole path
        std::size_t maxComponentLength = 255;  // bytes of one folder or file name
        // The entries may expand to at most archive size x maxExpansion +
        // expansionAllowance bytes in total (real content: images and
        // scripts, rarely ten times their compressed size).
        std::uint64_t maxExpansion = 100;
        std::uint64_t expansionAllowance = 64ull << 20;
    };

    struct Options {
        std::string archive;
        std::string destination;  // created when missing
        // Checked before anything is opened; packaged archives have none.
        std::optional<Description> expected;
        Limits limits;
        // Folders the destination must lie in; empty: the persistent data folder.
        std::vector<std::string> roots;
        // Names no entry may have at the top of the destination (files the
        // app keeps there beside the content); refused like hostile names.
        std::vector<std::string> reserved;
        // fsync each file and its folder before and after the rename, so a
        // power cut cannot leave a renamed but empty file.
        bool syncFiles = true;
        std::size_t chunkSize = 256 * 1024;
        // Called on the worker after each chunk written (tests pace the worker).
        std::function<void()> afterChunk;
    };

    struct Result {
        bool ok = false;
        bool cancelled = false;
        std::string error;  // the logged reason when !ok
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };

    enum class Phase { Verifying, Extracting, Done };

    // Starts the worker at once.
    explicit ZipExtractor(Options options);
    // Cancels and joins: a destroyed extractor leaves no worker behind.
    ~ZipExtractor() override;
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    bool KeepWaiting() override { return !IsDone(); }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    Phase GetPhase() const { return m_phase.load(std::memory_order_relaxed); }
    // Fraction of the declared bytes written: 0 while verifying, 1 once
    // extraction succeeded.
    float Progress() const;
    // Asks the worker to stop after its current chunk; the result then reads cancelled.
    void Cancel() { m_cancel.store(true, std::memory_order_relaxed); }

    // Valid once IsDone().
    const Result& GetResult() const { return m_result; }
    bool Succeeded() const { return IsDone() && m_result.ok; }

    // The same work on the calling thread.
    static Result Extract(const Options& options);

private:
    static Result Run(const Options& options, std::atomic<bool>& cancel, std::atomic<Phase>& phase,
                      std::atomic<std::uint64_t>& written, std::atomic<std::uint64_t>& total);

    Options m_options;
    Result m_result;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::atomic<Phase> m_phase{Phase::Verifying};
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_total{0};
    std::thread m_worker;  // last: started once everything above exists
};

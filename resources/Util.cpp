/*
 * Gives scripts and game code one set of static helpers: value conversion, random numbers, files
 * and digests, texture capture, event clearing and calls out to the host. The loaders go through
 * FindContent and ReadWhole, and the savers end in WriteBytes. The random generator, the event map
 * and the installed hooks are shared by the whole process. Hooks may be absent, so they are tested
 * before use, and Reset puts this shared state back at the Services stage.
 */
#include "resources/Util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "engine/bundle/Resources.h"
#include "engine/core/Reflector.h"
#include "engine/crypto/Md5.h"
#include "engine/log/Log.h"
#include "engine/log/ProcessState.h"
#include "engine/platform/Application.h"
#include "engine/render/Font.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"

namespace LuaFramework {

using engine::Application;
using engine::Value;
using engine::ValueKind;
namespace fs = std::filesystem;

// Scratch storage for SendEventMap: holds the pairs of the last event sent with a table until the
// next such event or Reset.
std::map<std::string, std::string> Util::map;

namespace {

// Empty until the setters near the end install something. Calling an empty std::function throws,
// hence the tests before the hooks are used.
ScriptHostHooks s_host;
AnalyticsHooks s_analytics;
std::function<void(const std::string&, bool)> s_activityCall;

std::mt19937& Generator();

// Kept for its initialiser alone, which registers Reset when the program starts; the flag itself
// is not read.
[[maybe_unused]] const bool kResetRegistered =
    engine::ProcessState::Register(engine::ResetStage::Services, [] { Util::Reset(); });

std::mt19937& Generator() {
    // Built on first use, so a draw made during static initialisation already finds it. RandomInt,
    // Random and GUID share this one sequence, so a draw in one changes what the others get next.
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

// The biggest texture the capture helpers create, per side.
constexpr int kMaxCaptureSide = 16384;

// Round to nearest, halves to even (the default floating-point rounding).
double RoundEven(double value) { return std::nearbyint(value); }

[[noreturn]] void NotANumber(const Value& o, const char* type) {
    throw std::invalid_argument("cannot convert " + std::string(o.KindName()) + " \"" + o.ToString() + "\" to " + type);
}

// Converts to a 32-bit or 64-bit integer by the kind of the value and throws rather than wrap or
// clip: out_of_range for too big or too small, invalid_argument for text or a kind that is no
// number.
template <typename I>
I ToInteger(const Value& o, const char* type) {
    constexpr double lowest = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<I>::max());
    switch (o.Kind()) {
        case ValueKind::Bool: return *o.Get<bool>() ? 1 : 0;
        case ValueKind::Integer: {
            const std::int64_t v = *o.Get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
                throw std::out_of_range(std::string("value is out of range for ") + type);
            return static_cast<I>(v);
        }
        case ValueKind::Number: {
            // Rounding comes before the range test: for Int32, 2147483647.4 becomes 2147483647 and
            // passes, while 2147483647.5 goes to the even 2147483648 and throws. Ties elsewhere
            // behave alike: 2.5 gives 2 and 3.5 gives 4.
            const double rounded = RoundEven(*o.Get<double>());
            // `highest` of int64 rounds up to 2^63 as a double: that bound is excluded.
            if (!std::isfinite(rounded) || rounded < lowest || rounded >= highest + 1.0)
                throw std::out_of_range(std::string("value is out of range for ") + type);
            return static_cast<I>(rounded);
        }
        case ValueKind::Text: {
            std::string_view text = o.AsText();
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
            // from_chars takes neither leading spaces nor a plus sign, so both are removed first:
            // " +42 " gives 42.
            if (!text.empty() && text.front() == '+') text.remove_prefix(1);
            I value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc::result_out_of_range)
                throw std::out_of_range(std::string("value is out of range for ") + type);
            // The whole text must be used up: "4.5" stops at the dot and is refused, although the
            // number 4.5 would round to 4.
            if (error != std::errc() || end != text.data() + text.size() || text.empty()) NotANumber(o, type);
            return value;
        }
        default: NotANumber(o, type);
    }
}

std::string Hex(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (unsigned i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// Writes one code point in one to four bytes by its size. U+20AC falls in the three-byte range and
// gives E2 82 AC. The caller must already have replaced surrogates, as they are not tested here.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte-order mark; unpaired surrogates become U+FFFD.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // Steps by whole two-byte units; a single byte left over at the end is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200
                // = 0x1F600. The extra step then skips the low half, which is used up.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced; the unit after it is read again on the next
                // round, since it may be a valid character.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The system calls end a path at its first NUL, so such a path would name
// another file than the one asked for.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

void RequireUsablePath(const std::string& path) {
    if (HasNul(path)) throw std::invalid_argument("Illegal characters in path.");
}

std::string ReadWhole(const std::string& path) {
    RequireUsablePath(path);
    // A folder would read as the empty text, a FIFO block the open.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw std::runtime_error("Access to the path \"" + path + "\" is denied");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Could not find file \"" + path + "\"");
    std::ostringstream content;
    content << in.rdbuf();
    // For an empty file nothing is inserted and the fail bit is set on `content`, not on `in`, so
    // asking `in` keeps the empty file a success.
    if (in.bad()) throw std::runtime_error("Could not read file \"" + path + "\"");
    return content.str();
}

bool IsFile(const std::string& path) {
    if (HasNul(path)) return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The persistent copy, else the package copy (not on Android, where the
// package folder is not a plain folder); empty when in neither.
std::string FindContent(const std::string& relativePath) {
    const std::string persistent = Application::PersistentDataPath() + "/" + relativePath;
    if (IsFile(persistent)) return persistent;
    if (Application::Platform() == engine::RuntimePlatform::Android) return {};
    const std::string package = Application::StreamingAssetsPath() + "/" + relativePath;
    if (IsFile(package)) return package;
    return {};
}

// Looks through subfolders too and stops at the first regular file. Folders alone do not count,
// and an error on the way ends the search with false.
bool HasAnyFile(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) return true;
    }
    return false;
}

}  // namespace

// --- conversions ---

std::int32_t Util::Int(const Value& o) { return ToInteger<std::int32_t>(o, "Int32"); }
std::int64_t Util::Long(const Value& o) { return ToInteger<std::int64_t>(o, "Int64"); }

// Converts by kind as ToInteger does, but then rounds to two decimals: 0.125 gives 12.5, which
// goes to the even 12 and comes back as 0.12, while 0.375 gives 0.38. Text that does not fit a
// double is refused as not a number.
float Util::Float(const Value& o) {
    double value = 0;
    switch (o.Kind()) {
        case ValueKind::Bool: value = *o.Get<bool>() ? 1 : 0; break;
        case ValueKind::Integer: value = static_cast<double>(*o.Get<std::int64_t>()); break;
        case ValueKind::Number: value = *o.Get<double>(); break;
        case ValueKind::Text: {
            std::string_view text = o.AsText();
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
            if (!text.empty() && text.front() == '+') text.remove_prefix(1);
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size() || text.empty()) NotANumber(o, "Single");
            break;
        }
        default: NotANumber(o, "Single");
    }
    // Rounded as the single-precision value the caller gets.
    const double single = static_cast<double>(static_cast<float>(value));
    if (!std::isfinite(single)) return static_cast<float>(single);
    const double scaled = single * 100.0;
    if (std::fabs(scaled) >= 4503599627370496.0) return static_cast<float>(single);  // no decimals left
    return static_cast<float>(RoundEven(scaled) / 100.0);
}

// The upper bound is left out: RandomInt(0, 3) gives 0, 1 or 2. An empty or reversed range gives
// `min` and draws nothing from the generator.
int Util::RandomInt(int min, int max) {
    if (max <= min) return min;
    std::uniform_int_distribution<std::int64_t> pick(min, static_cast<std::int64_t>(max) - 1);
    return static_cast<int>(pick(Generator()));
}

float Util::Random(float min, float max) {
    // Written as a negation so that a NaN bound also ends here.
    if (!(max > min)) return min;
    // Inclusive of `max`: drawn over [0, 1] in 2^24 steps.
    std::uniform_int_distribution<std::uint32_t> pick(0, 1u << 24);
    // The draw runs from 0 to 16777216, so t reaches both 0 and exactly 1. The arithmetic stays in
    // double, where the distance between two far-apart float bounds cannot overflow.
    const double t = static_cast<double>(pick(Generator())) / static_cast<double>(1u << 24);
    return static_cast<float>(min + (static_cast<double>(max) - min) * t);
}

void Util::SeedRandom(std::uint32_t seed) { Generator().seed(seed); }

// Keeps what follows the last underscore: "item_12_34" gives "34", "item" stays whole and "item_"
// gives an empty text.
std::string Util::Uid(std::string_view uid) {
    const std::size_t last = uid.rfind('_');
    return std::string(last == std::string_view::npos ? uid : uid.substr(last + 1));
}

std::string Util::GUID() {
    std::uniform_int_distribution<std::uint32_t> byte(0, 255);
    unsigned char bytes[16];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(Generator()));
    // The masks overwrite just the marker bits and leave the rest random: 0xAB at byte 6 becomes
    // 0x4B and 0xFF at byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    const std::string hex = Hex(bytes, 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string Util::GetTimeString() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return TimeStringFromTicks(ticks);
}

// Ten thousand ticks make a millisecond: 12345678 ticks are 1234.5678 and give "1235".
std::string Util::TimeStringFromTicks(std::int64_t ticks) {
    constexpr double kLimit = 922337203685477.0;
    double milliseconds = static_cast<double>(ticks) * 0.0001;
    // The largest tick count comes to about 922337203685477.58, which would round up to
    // 922337203685478; the limit holds it at 922337203685477.
    if (milliseconds > kLimit) milliseconds = kLimit;
    if (milliseconds < -kLimit) milliseconds = -kLimit;
    return std::to_string(static_cast<std::int64_t>(RoundEven(milliseconds)));
}

// --- scene objects ---

engine::SceneObject* Util::Child(engine::SceneObject* go, std::string_view subnode) {
    return go ? go->Find(subnode) : nullptr;
}
engine::SceneObject* Util::Child(engine::Transform* go, std::string_view subnode) {
    return go ? Child(&go->GetSceneObject(), subnode) : nullptr;
}
engine::SceneObject* Util::Peer(engine::SceneObject* go, std::string_view subnode) {
    // Searches below the parent, so siblings are found. When there is no parent, Child is handed
    // null and returns null.
    return go ? Child(go->Parent(), subnode) : nullptr;
}
engine::SceneObject* Util::Peer(engine::Transform* go, std::string_view subnode) {
    return go ? Peer(&go->GetSceneObject(), subnode) : nullptr;
}

void Util::Enable(engine::Behaviour* behaviour, bool enable) {
    if (behaviour) behaviour->SetEnabled(enable);
}

void Util::ClearChild(engine::Transform* go) {
    if (!go) return;
    // Goes from the last child to the first, so a child leaving the list does not shift the
    // indices still to come; three children are visited as 2, 1, 0.
    for (std::size_t i = go->ChildCount(); i-- > 0;) engine::Destroy(go->GetChild(i).GetSceneObject());
}

// --- files ---

bool Util::HaveDirectory(const std::string& dir) {
    if (HasNul(dir)) return false;
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

void Util::DeleteDirectory(const std::string& dir, bool recursive) {
    RequireUsablePath(dir);
    if (!fs::is_directory(dir)) throw std::runtime_error("Could not find a part of the path \"" + dir + "\"");
    if (recursive) fs::remove_all(dir);
    else fs::remove(dir);  // throws when the folder is not empty
}

void Util::DeleteFile(const std::string& path) {
    RequireUsablePath(path);
    // A missing file is no error; a folder in its place is.
    if (fs::is_directory(path)) throw std::runtime_error("Access to the path \"" + path + "\" is denied");
    fs::remove(path);
}

std::string Util::GetFileText(const std::string& path) {
    std::string bytes = ReadWhole(path);
    // The byte-order mark decides the encoding and is left out of the result. Without a mark the
    // bytes are returned as they are, with no check that they are UTF-8.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return FromUtf16(std::string_view(bytes).substr(2), false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return FromUtf16(std::string_view(bytes).substr(2), true);
    return bytes;
}

void Util::WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    RequireUsablePath(path);
    const fs::path target(path);
    // Only a file is replaced: opening a FIFO would wait for a reader.
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw std::runtime_error("Access to the path \"" + path + "\" is denied");
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not write file \"" + path + "\"");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test because buffered data may be written out only now, and a full disk
    // would show up here.
    out.close();
    if (!out) throw std::runtime_error("Could not write file \"" + path + "\"");
}

// --- digests ---

std::string Util::md5(std::string_view source) {
    return engine::Md5::Of(source);
}

// Fails in two ways: a bad path or a failed open throws, while later trouble is logged and gives
// an empty text, so callers must be ready for both.
std::string Util::md5file(const std::string& file) {
    RequireUsablePath(file);
    // Opened without waiting: a FIFO would block here until a writer came.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Could not open file \"" + file + "\": " + std::strerror(errno));
    struct stat info {};
    // Asks the open descriptor, not the path, so the kind tested belongs to the very file that is
    // read.
    const bool statted = ::fstat(fd, &info) == 0;
    // Saved at once, since fdopen may overwrite errno.
    const int statError = errno;
    // From here the stream owns the descriptor: fclose closes both, and ::close is needed only
    // when fdopen fails.
    std::FILE* in = ::fdopen(fd, "rb");
    if (!in) {
        const int openError = errno;
        ::close(fd);
        throw std::runtime_error("Could not open file \"" + file + "\": " + std::strerror(openError));
    }
    std::string result;
    std::string error;
    engine::Md5 digest;
    // Only regular files have an end: a FIFO or a device may never give one.
    if (!statted) {
        error = std::strerror(statError);
    } else if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (!digest.Ready()) {
        error = "the MD5 digest is unavailable";
    } else {
        char buffer[64 * 1024];
        for (;;) {
            const std::size_t read = std::fread(buffer, 1, sizeof buffer, in);
            if (read > 0 && !digest.Update(buffer, read)) {
                error = "hashing failed";
                break;
            }
            // A short read means the end or an error. A file of 100000 bytes comes as 65536 and
            // then 34464, which ends the loop; one of exactly 65536 needs a second read that
            // returns 0.
            if (read < sizeof buffer) {
                if (std::ferror(in)) error = std::strerror(errno);
                break;
            }
        }
        if (error.empty()) result = digest.Final();
    }
    std::fclose(in);
    if (!error.empty()) {
        engine::Log::Error("md5file() fail, error:" + error);
        return {};
    }
    return result;
}

// --- platform ---

bool Util::IsMobile() { return Application::IsMobilePlatform(); }
bool Util::IsAndroid() { return Application::Platform() == engine::RuntimePlatform::Android; }
bool Util::IsIOS() { return Application::Platform() == engine::RuntimePlatform::IPhonePlayer; }
bool Util::IsEditor() { return Application::IsEditor(); }

std::string Util::DataPath() {
    return (IsMobile() ? Application::PersistentDataPath() : Application::StreamingAssetsPath()) + "/";
}

std::string Util::GetRelativePath() {
    if (IsEditor()) {
        std::string current = fs::current_path().string();
        for (char& c : current)
            if (c == '\\') c = '/';
        return "file://" + current + "/Assets/" + Application::StreamingAssetsPath() + "/";
    }
    if (IsMobile()) return "file:///" + DataPath();
    return "file://" + Application::StreamingAssetsPath() + "/";
}

std::string Util::AppContentPath() {
    if (IsIOS()) return Application::DataPath() + "/Raw/";
    if (IsAndroid()) return "jar:file://" + Application::DataPath() + "!/assets/";
    return Application::DataPath() + "/";
}

// Returns 0 when all is in place or outside the editor, -1 when the streaming folder holds no file
// or lacks files.txt, and -2 when the generated sources are absent. Only the first problem is
// reported, so -1 can hide -2.
int Util::CheckRuntimeFile() {
    if (!IsEditor()) return 0;
    const fs::path data(Application::DataPath());
    const fs::path streaming = data / "StreamingAssets";
    std::error_code ec;
    if (!HasAnyFile(streaming) || !fs::is_regular_file(streaming / "files.txt", ec)) return -1;
    // The binding layer's generated sources, where an editor build keeps them
    // (its folder is the one LuaConst names for its scripts, "LuaBinding").
    if (!HasAnyFile(data / "Framework" / "LuaBinding" / "Source" / "Generate")) return -2;
    return 0;
}

void Util::Log(std::string_view str) { engine::Log::Info(str); }
void Util::LogWarning(std::string_view str) { engine::Log::Warning(str); }
void Util::LogError(std::string_view str) { engine::Log::Error(str); }

// --- loaders ---

std::shared_ptr<engine::Texture2D> Util::LoadTexture2D(const std::string& relativePath, bool readOnly) {
    const std::string path = FindContent(relativePath);
    if (path.empty()) return nullptr;
    const std::string bytes = ReadWhole(path);
    auto texture = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::ARGB32, false, true);
    texture->LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), readOnly);
    return texture;
}

std::shared_ptr<engine::Font> Util::GetDefaultFont() { return engine::Font::GetDefault(); }

std::optional<std::string> Util::LoadFileString(const std::string& relativePath) {
    const std::string path = FindContent(relativePath);
    if (path.empty()) return std::nullopt;
    // The bytes come back raw, byte-order mark included, unlike in GetFileText.
    return ReadWhole(path);
}

// --- textures ---

std::shared_ptr<engine::Texture2D> Util::RenderTextureToTexture2D(engine::RenderTexture* rt, engine::Rect rect) {
    if (!rt || !rt->IsAlive()) return nullptr;
    // The size test below is negated so that NaN fails it too. A fractional size passes and is cut
    // down by the cast: 100.7 gives 100 pixels.
    const double w = rect.width, h = rect.height;
    if (!(w >= 1 && h >= 1 && w <= kMaxCaptureSide && h <= kMaxCaptureSide))
        throw std::invalid_argument("capture size " + std::to_string(w) + " x " + std::to_string(h) +
                                    " is outside 1.." + std::to_string(kMaxCaptureSide));
    auto texture = std::make_shared<engine::Texture2D>(static_cast<int>(w), static_cast<int>(h),
                                                       engine::TextureFormat::ARGB32, false);
    // ReadPixels reads from the active target, so `rt` must be active before it. Afterwards no
    // target is active, so a caller that had set one must set it again.
    engine::RenderTexture::SetActive(rt);
    texture->ReadPixels(rect, 0, 0);
    texture->Apply();
    engine::RenderTexture::SetActive(nullptr);
    return texture;
}

void Util::SaveRenderTexture(const std::string& filePath, engine::RenderTexture* rt) {
    if (!rt || !rt->IsAlive()) return;
    auto texture = RenderTextureToTexture2D(
        rt, engine::Rect(0, 0, static_cast<float>(rt->Width()), static_cast<float>(rt->Height())));
    SaveTexture2D(filePath, texture.get());
}

void Util::SaveTexture2D(const std::string& filePath, engine::Texture2D* t) {
    if (!t || !t->IsAlive()) return;
    WriteBytes(filePath, t->EncodeToPNG());
}

// Undoes colours multiplied by their alpha: red 0.25 at alpha 0.5 becomes 0.5. Alpha 0 is left out
// because it would divide by zero, and 1 would change nothing. The texture is changed in place, so
// a second call would divide again.
engine::Texture2D* Util::RenderTextureCaptureRemoveWeirdOutline(engine::Texture2D* texture) {
    if (!texture || !texture->IsAlive()) return texture;
    std::vector<engine::Color> pixels = texture->GetPixels();
    for (engine::Color& c : pixels) {
        if (c.a > 0.0f && c.a < 1.0f) {
            c.r /= c.a;
            c.g /= c.a;
            c.b /= c.a;
        }
    }
    texture->SetPixels(pixels);
    return texture;
}

// --- host, analytics, events ---

void Util::ClearMemory() {
    engine::Resources::UnloadUnused();
    if (s_host.isAlive && s_host.isAlive() && s_host.collect) s_host.collect();
}

std::vector<Value> Util::CallMethod(const std::string& module, const std::string& func, engine::ValueArgs args) {
    if (!s_host.isAlive || !s_host.isAlive() || !s_host.callFunction) return {};
    return s_host.callFunction(module + "." + func, args);
}

std::map<std::string, std::string> Util::ConvertTableToDic(const std::map<std::string, std::string>* table) {
    return table ? *table : std::map<std::string, std::string>{};
}

void Util::SendEventMap(const std::string& eventName, const std::map<std::string, std::string>* table) {
    if (!table) {
        if (s_analytics.sendEvent) s_analytics.sendEvent(eventName, "");
        return;
    }
    // Cleared first so that keys of an earlier event do not go out with this one.
    map.clear();
    for (const auto& [key, value] : *table) map[key] = value;
    if (s_analytics.sendEventData) s_analytics.sendEventData(eventName, map);
}

void Util::ClearEvents(engine::Object* objectHasEvents, std::string_view eventName) {
    if (!objectHasEvents || !objectHasEvents->IsAlive()) return;
    const engine::TypeInfo* type = engine::TypeRegistry::Of(*objectHasEvents);
    // Goes from the object's own class up through its bases and stops at the first event of that
    // name, so a same-named event further up stays untouched. Static events are passed over, since
    // they are not part of this object.
    for (; type; type = type->Base()) {
        for (const engine::FieldInfo& field : type->Fields()) {
            if (field.type.kind != engine::TypeKind::Event || field.isStatic || field.name != eventName) continue;
            if (void* self = field.owner->Cast(*objectHasEvents)) field.accessor->Clear(self);
            return;
        }
    }
}

void Util::ClearAllEvents(engine::Object* objectHasEvents) {
    if (!objectHasEvents || !objectHasEvents->IsAlive()) return;
    // Unlike ClearEvents this does not stop at a match, so events of base classes are cleared as
    // well.
    for (const engine::TypeInfo* type = engine::TypeRegistry::Of(*objectHasEvents); type; type = type->Base()) {
        for (const engine::FieldInfo& field : type->Fields()) {
            if (field.type.kind != engine::TypeKind::Event || field.isStatic) continue;
            if (void* self = field.owner->Cast(*objectHasEvents)) field.accessor->Clear(self);
        }
    }
}

void Util::SendCanShowInterstitialAd(bool b) {
    if (!IsAndroid() || !s_activityCall) return;
    s_activityCall("setCanShowAd", b);
}

void Util::SetScriptHost(ScriptHostHooks hooks) { s_host = std::move(hooks); }
void Util::SetAnalytics(AnalyticsHooks hooks) { s_analytics = std::move(hooks); }
void Util::SetActivityCall(std::function<void(const std::string&, bool)> call) { s_activityCall = std::move(call); }

// Drops the hooks too, so the host must install them again before scripts, analytics or the
// activity can be reached.
void Util::Reset() {
    map.clear();
    s_host = {};
    s_analytics = {};
    s_activityCall = {};
    Generator().seed(std::random_device{}());
}

}  // namespace LuaFramework

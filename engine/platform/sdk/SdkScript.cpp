/*
 * Checks a script text and builds an SdkScript from it, or refuses it with a message that starts
 * with a line number. The text is read twice: first into a JSON document, then through LineSax,
 * which maps the JSON pointer of every value to its line. The checks walk the document and build
 * the same pointers, which Refusal looks up when a check fails. CountingIterator and LineSax work
 * on one shared count of consumed characters. The first problem found ends the work, and no
 * partial script is returned.
 */
#include "engine/platform/sdk/SdkScript.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

namespace engine {
namespace {

using json = nlohmann::json;

// An input iterator that tells how far the parser has read, so that the
// line of every value can be known while the SAX events arrive.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    // Points to a counter outside the iterator, because the parser takes its iterators by value:
    // what its copies count still reaches LineSax.
    std::size_t* consumed = nullptr;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        ++*consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p == b.p; }
};

// A key as a JSON pointer part.
std::string EscapeKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        // The '~' is the escape character itself, so it needs a code of its own: "a/b~c" becomes
        // "a~1b~0c". With a raw '/' in a key, Refusal would cut the pointer in the middle of that
        // key when it looks for an ancestor.
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// Deeper than any script needs (a callback's argument is four levels down
// and a payload may nest 64 more); past it the pointers to every value
// would cost time and memory with the square of the depth.
constexpr std::size_t kMaxDepth = 100;

// Records the line of every value by its JSON pointer ("/after/0/delayFrames").
class LineSax {
public:
    // Keeps a view and a reference: the text and the counter must outlive this object, and the
    // counter must be the one the iterators advance.
    LineSax(std::string_view text, const std::size_t& consumed) : m_text(text), m_consumed(consumed) {}

    std::map<std::string, int> lines;
    // The line at which the nesting went past kMaxDepth, 0 if it never did.
    int tooDeepAt = 0;

    bool null() { return Scalar(); }
    bool boolean(bool) { return Scalar(); }
    bool number_integer(json::number_integer_t) { return Scalar(); }
    bool number_unsigned(json::number_unsigned_t) { return Scalar(); }
    bool number_float(json::number_float_t, const std::string&) { return Scalar(); }
    bool string(std::string&) { return Scalar(); }
    bool binary(json::binary_t&) { return Scalar(); }
    bool start_object(std::size_t) { return Open(false); }
    bool start_array(std::size_t) { return Open(true); }
    bool key(std::string& k) {
        // A key arrives only inside an object, whose frame is then on top, so back() exists. The
        // value event that follows reads the key through Path().
        m_stack.back().key = k;
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // One open container. index is the position of the next item and matters only in an array; key
    // is the last key read and matters only in an object.
    struct Frame {
        bool array;
        std::size_t index;
        std::string key;
    };

    std::string Path() const {
        std::string path;
        // Example: key "after", then array index 0, then key "send" give "/after/0/send". With no
        // container open the path is "", the pointer of the top value.
        for (const Frame& f : m_stack) path += "/" + (f.array ? std::to_string(f.index) : EscapeKey(f.key));
        return path;
    }

    // The line of the value just read: the parser may have read one
    // character past a number, so step back over separators first.
    // Counted on from the last answer, so that a whole script costs one pass.
    int CurrentLine() {
        // Example: for a 3 at the end of a line the parser has already taken the newline, and
        // counting it would give the next line. An opening bracket or a closing quote is not in
        // the separator set, so the step back stops there at once.
        std::size_t end = std::min(m_consumed, m_text.size());
        while (end > 0 && std::string_view(" \t\r\n,]}").find(m_text[end - 1]) != std::string_view::npos) --end;
        const auto at = [&](std::size_t i) { return m_text.begin() + static_cast<std::ptrdiff_t>(i); };
        if (end >= m_countedTo) m_newlines += static_cast<int>(std::count(at(m_countedTo), at(end), '\n'));
        else m_newlines -= static_cast<int>(std::count(at(end), at(m_countedTo), '\n'));
        m_countedTo = end;
        return 1 + m_newlines;
    }

    // A repeated key overwrites the earlier line, which matches the document, where the last value
    // of a repeated key wins as well.
    void Record() { lines[Path()] = CurrentLine(); }
    // The next item of an enclosing array has the next index.
    void Advance() {
        if (!m_stack.empty() && m_stack.back().array) ++m_stack.back().index;
    }
    bool Scalar() {
        Record();
        Advance();
        return true;
    }
    bool Open(bool array) {
        // The stack holds the containers already open, so 100 nested ones pass and the 101st ends
        // the pass.
        if (m_stack.size() >= kMaxDepth) {
            tooDeepAt = CurrentLine();
            return false;
        }
        // Recorded before the push, so that the path names the container itself and not something
        // inside it. For {"after":[{}]} this stores "", "/after" and "/after/0".
        Record();
        m_stack.push_back({array, 0, {}});
        return true;
    }
    bool Close() {
        // Popped before Advance, so the index that grows belongs to the enclosing array and not to
        // the container just closed.
        m_stack.pop_back();
        Advance();
        return true;
    }

    std::string_view m_text;
    const std::size_t& m_consumed;
    std::size_t m_countedTo = 0;
    int m_newlines = 0;  // before m_countedTo
    std::vector<Frame> m_stack;
};

// Builds the refused result for a JSON pointer and a problem. It keeps a reference to the line
// map, so the LineSax that owns the map must outlive it. A pointer must be "" or start with '/',
// or the loop could not shorten it.
class Refusal {
public:
    explicit Refusal(const std::map<std::string, int>& lines) : m_lines(lines) {}

    SdkScriptParse operator()(const std::string& pointer, const std::string& problem) const {
        // The nearest recorded ancestor when the value itself is missing.
        std::string p = pointer;
        int line = 1;
        for (;;) {
            if (auto it = m_lines.find(p); it != m_lines.end()) {
                line = it->second;
                break;
            }
            if (p.empty()) break;
            // Example: "/after/0/send/to" with no "to" present is cut to "/after/0/send", so the
            // message gets the line where "send" opens. The cuts lead to "" at last, which ends
            // the loop.
            p.erase(p.rfind('/'));
        }
        return {std::nullopt, "line " + std::to_string(line) + ": " + problem};
    }

private:
    const std::map<std::string, int>& m_lines;
};

// "Class.method" with both parts present.
bool IsCallKey(std::string_view key) {
    // The last dot is the divider, since class names hold dots themselves: "a.B.c" passes, while
    // ".c" and "a.B." do not.
    const std::size_t dot = key.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < key.size();
}

// Fills out with one answer and returns nullopt, or returns the problem as text. The caller takes
// a list apart and passes its items singly, so an array seen here is a list inside a list. JSON
// null is accepted as an answer.
std::optional<std::string> ReadAnswer(const json& value, SdkAnswer& out) {
    if (value.is_object()) {
        if (value.size() != 1 || !value.contains("throws"))
            return std::string("an answer object must be { \"throws\": \"message\" }");
        // Relies on the contains() test above: operator[] on a const object must not be given a
        // key that is absent.
        if (!value["throws"].is_string() || value["throws"].get_ref<const std::string&>().empty())
            return std::string("\"throws\" must be a non-empty text");
        out.failure = value["throws"].get<std::string>();
        return std::nullopt;
    }
    if (value.is_array()) return std::string("a list of answers cannot hold another list");
    out.value = value;
    return std::nullopt;
}

}  // namespace

SdkScriptParse ParseSdkScript(std::string_view text) {
    std::size_t consumed = 0;
    LineSax sax(text, consumed);
    json document;
    // The handler for parse_error has to stand before the one for json::exception, its base class,
    // or syntax errors would be reported without a column.
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The parser counts a newline it stopped on as the next line; the
        // problem is on the line of the last character that is not blank.
        std::size_t pos = e.byte > 0 ? std::min<std::size_t>(e.byte - 1, text.size()) : 0;
        while (pos > 0 && (pos >= text.size() || std::string_view(" \t\r\n").find(text[pos]) != std::string_view::npos))
            --pos;
        const auto before = text.substr(0, pos);
        const int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t lineStart = before.rfind('\n');
        const std::size_t column = lineStart == std::string_view::npos ? pos + 1 : pos - lineStart;
        // "[json.exception.parse_error.101] parse error at line 2, column 5: syntax error ..."
        std::string message = e.what();
        // Cuts off the library's own position, which the one computed above replaces. If "column"
        // is not found, the outer search starts at npos and fails too, and the whole message is
        // kept.
        const std::size_t colon = message.find(": ", message.find("column"));
        message = colon == std::string::npos ? message : message.substr(colon + 2);
        return {std::nullopt, "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message};
    } catch (const json::exception& e) {
        // Not a syntax error (a number too large for a double): the SAX pass
        // stops at the same place and tells the line.
        CountingIterator first{text.data(), &consumed};
        CountingIterator last{text.data() + text.size(), &consumed};
        json::sax_parse(first, last, &sax);
        const auto before = text.substr(0, std::min(consumed, text.size()));
        const int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        std::string message = e.what();
        const std::size_t end = message.find("] ");
        if (end != std::string::npos) message = message.substr(end + 2);
        return {std::nullopt, "line " + std::to_string(line) + ": " + message};
    }
    CountingIterator first{text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), &consumed};
    json::sax_parse(first, last, &sax);
    // The text has parsed as JSON by now, so only the depth limit can have stopped the pass. This
    // is tested before the lines are used, because a stopped pass leaves the map incomplete.
    if (sax.tooDeepAt > 0)
        return {std::nullopt, "line " + std::to_string(sax.tooDeepAt) + ": nested deeper than " +
                                  std::to_string(kMaxDepth) + " levels"};
    const Refusal refuse(sax.lines);

    if (!document.is_object()) return refuse("", "the script must be a JSON object");
    SdkScript script;
    // A misspelt key is refused here, as it would otherwise be skipped without a word.
    for (const auto& [key, value] : document.items()) {
        if (key != "strict" && key != "calls" && key != "after")
            return refuse("/" + EscapeKey(key), "unknown key \"" + key + "\" (expected strict, calls, after)");
    }
    if (document.contains("strict")) {
        if (!document["strict"].is_boolean()) return refuse("/strict", "\"strict\" must be true or false");
        script.strict = document["strict"].get<bool>();
    }
    if (document.contains("calls")) {
        const json& calls = document["calls"];
        if (!calls.is_object()) return refuse("/calls", "\"calls\" must be an object of \"Class.method\": answer");
        for (const auto& [key, value] : calls.items()) {
            const std::string where = "/calls/" + EscapeKey(key);
            if (!IsCallKey(key)) return refuse(where, "\"" + key + "\" is not \"Class.method\"");
            std::vector<SdkAnswer> answers;
            if (value.is_array()) {
                // A stored list is never empty: SimulatedSdk clamps its position to size() - 1,
                // which would wrap around for size 0.
                if (value.empty()) return refuse(where, "\"" + key + "\" has an empty list of answers");
                for (std::size_t i = 0; i < value.size(); ++i) {
                    SdkAnswer answer;
                    if (auto problem = ReadAnswer(value[i], answer))
                        return refuse(where + "/" + std::to_string(i), key + ": " + *problem);
                    answers.push_back(std::move(answer));
                }
            } else {
                SdkAnswer answer;
                if (auto problem = ReadAnswer(value, answer)) return refuse(where, key + ": " + *problem);
                // A lone answer is stored as a list of one, so that whoever reads calls has a
                // single case to handle.
                answers.push_back(std::move(answer));
            }
            script.calls.emplace(key, std::move(answers));
        }
    }
    if (document.contains("after")) {
        const json& after = document["after"];
        if (!after.is_array()) return refuse("/after", "\"after\" must be a list of callbacks");
        for (std::size_t i = 0; i < after.size(); ++i) {
            const json& entry = after[i];
            const std::string where = "/after/" + std::to_string(i);
            const std::string name = "after[" + std::to_string(i) + "]";
            if (!entry.is_object()) return refuse(where, name + " must be an object");
            for (const auto& [key, value] : entry.items()) {
                if (key != "when" && key != "send" && key != "delayFrames")
                    return refuse(where + "/" + EscapeKey(key),
                                  name + ": unknown key \"" + key + "\" (expected when, send, delayFrames)");
            }
            SdkCallback callback;
            // Left out, when stays "", which means once at start. An explicit "" is refused by
            // IsCallKey, so the two cannot be confused.
            if (entry.contains("when")) {
                if (!entry["when"].is_string() || !IsCallKey(entry["when"].get_ref<const std::string&>()))
                    return refuse(where + "/when", name + ".when must be a \"Class.method\" text");
                callback.when = entry["when"].get<std::string>();
            }
            if (!entry.contains("send")) return refuse(where, name + " has no \"send\"");
            const json& send = entry["send"];
            if (!send.is_object()) return refuse(where + "/send", name + ".send must be an object");
            for (const auto& [key, value] : send.items()) {
                if (key != "to" && key != "method" && key != "arg")
                    return refuse(where + "/send/" + EscapeKey(key),
                                  name + ".send: unknown key \"" + key + "\" (expected to, method, arg)");
            }
            // The reads of "to" and "method" below depend on this loop. A missing field has no
            // line of its own, so its message gets the line of "send".
            for (const char* field : {"to", "method"}) {
                if (!send.contains(field) || !send[field].is_string() || send[field].get_ref<const std::string&>().empty())
                    return refuse(where + "/send/" + field, name + ".send." + field + " must be a non-empty text");
            }
            callback.to = send["to"].get<std::string>();
            callback.method = send["method"].get<std::string>();
            if (send.contains("arg")) {
                const json& arg = send["arg"];
                // A text is sent without its JSON quotes, any other value as compact JSON: {"a":
                // 1} goes out as {"a":1}. Without "arg" the argument stays empty.
                callback.arg = arg.is_string() ? arg.get<std::string>() : arg.dump();
            }
            if (entry.contains("delayFrames")) {
                const json& delay = entry["delayFrames"];
                // A value such as 3.0 counts as a float and is refused. A number past the signed
                // 64-bit range reads as negative and fails with the negatives:
                // 18446744073709551615 gives -1. The upper limit refuses 2147483648, which the
                // cast to int below could not hold.
                if (!delay.is_number_integer() || delay.get<long long>() < 0 ||
                    delay.get<long long>() > std::numeric_limits<int>::max())
                    return refuse(where + "/delayFrames", name + ".delayFrames must be a whole number of frames, 0 or more");
                callback.delayFrames = static_cast<int>(delay.get<long long>());
            }
            script.after.push_back(std::move(callback));
        }
    }
    return {std::move(script), {}};
}

}  // namespace engine

/*
 * Turns engine callbacks into text that a test can compare in one assertion. Recorder overrides
 * the lifecycle callbacks and passes them through Note, which appends to a Journal held by
 * reference and then runs the test's hook, if one is set. Several Recorders can share one Journal,
 * so the joined text shows their calls in one common order. The Journal must outlive them, since
 * OnDestroy writes to it too.
 */
#pragma once
// A component that writes each lifecycle call it receives into a shared
// journal as "<label>.<Callback>", so tests compare whole call sequences.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"

namespace engine::test {

struct Journal {
    std::vector<std::string> entries;
    void Add(std::string entry) { entries.push_back(std::move(entry)); }
    std::string Joined() const {
        std::string out;
        for (const auto& e : entries) {
            if (!out.empty()) out += ' ';
            out += e;
        }
        return out;
    }
    void Clear() { entries.clear(); }
};

class Recorder : public Behaviour {
public:
    Recorder(Journal& journal, std::string label) : m_journal(journal), m_label(std::move(label)) {}

    // Optional extra work run inside a callback (after it was journaled).
    std::function<void(Recorder&)> onAwake, onStart, onUpdate, onDisable, onDestroy;
    // Turning this off silences FixedUpdate, Update and LateUpdate, but the onUpdate hook still
    // runs.
    bool recordFrames = true;

protected:
    void Awake() override { Note("Awake", onAwake); }
    void OnEnable() override { Note("OnEnable", nullptr); }
    void Start() override { Note("Start", onStart); }
    void FixedUpdate() override {
        if (recordFrames) Note("FixedUpdate", nullptr);
    }
    void Update() override {
        if (recordFrames) Note("Update", onUpdate);
        else if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override {
        if (recordFrames) Note("LateUpdate", nullptr);
    }
    void OnDisable() override { Note("OnDisable", onDisable); }
    void OnDestroy() override { Note("OnDestroy", onDestroy); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause(true)" : "Pause(false)", nullptr); }
    void OnApplicationFocus(bool focused) override { Note(focused ? "Focus(true)" : "Focus(false)", nullptr); }
    void OnApplicationQuit() override { Note("Quit", nullptr); }

private:
    // Journals first, so calls that the hook sets off come after this entry, and a hook that
    // throws cannot lose it.
    void Note(const char* callback, const std::function<void(Recorder&)>& extra) {
        m_journal.Add(m_label + "." + callback);
        if (extra) extra(*this);
    }

    Journal& m_journal;
    std::string m_label;
};

}  // namespace engine::test

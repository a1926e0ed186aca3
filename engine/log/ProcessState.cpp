#include "engine/log/ProcessState.h"

#include <algorithm>
#include <vector>

#include "engine/log/MainThread.h"

namespace engine {
namespace {

struct Hook {
    ResetStage stage;
    ProcessState::ResetFunction reset;
};

std::vector<Hook>& Hooks() {
    // Never destroyed: static initialisers of other files register into it.
    static auto* hooks = new std::vector<Hook>();
    return *hooks;
}

}  // namespace

bool ProcessState::Register(ResetStage stage, ResetFunction reset) {
    if (reset) Hooks().push_back({stage, reset});
    return true;
}

void ProcessState::Reset(ResetStage last) {
    CRAYON_ASSERT_MAIN_THREAD("ResetProcessState");
    // A copy: a reset may touch a module whose first use registers it.
    std::vector<Hook> hooks = Hooks();
    std::stable_sort(hooks.begin(), hooks.end(), [](const Hook& a, const Hook& b) { return a.stage < b.stage; });
    for (const Hook& hook : hooks) {
        if (hook.stage <= last) hook.reset();
    }
}

}  // namespace engine

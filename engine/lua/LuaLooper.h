#pragma once
// The per-frame pump of a script host: a component that drives the three
// script-side beat events, the global values
//   UpdateBeat(deltaTime, unscaledDeltaTime)   every frame, in Update
//   LateUpdateBeat()                           every frame, in LateUpdate,
//                                              then one garbage-collection step
//   FixedUpdateBeat(fixedDeltaTime)            at every fixed step
// Each may be a function or a callable table (an event object with __call).
// They are fetched once, when the component starts; one that is missing
// then is never fired. An error in a beat is logged and the next frame fires
// it again. Once the state is closed the pump does nothing.

#include <memory>

#include "engine/core/Behaviour.h"

struct lua_State;

namespace engine {

class LuaState;
struct LuaStateToken;

class LuaLooper : public Behaviour {
public:
    static constexpr const char* kUpdateBeat = "UpdateBeat";
    static constexpr const char* kLateUpdateBeat = "LateUpdateBeat";
    static constexpr const char* kFixedUpdateBeat = "FixedUpdateBeat";

    ~LuaLooper() override;
    void SetLuaState(LuaState& state);

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    enum Beat { kUpdate, kLate, kFixed, kBeats };
    // Pushes the beat's value and its `nargs` numbers, then calls it.
    void Fire(Beat beat, int nargs, double a = 0, double b = 0);
    void Release();
    LuaState* Open() const;
    static int FetchBeats(lua_State* L);

    std::shared_ptr<const LuaStateToken> m_token;
    int m_refs[kBeats] = {-1, -1, -1};
};

}  // namespace engine

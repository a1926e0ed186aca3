#pragma once
// Script tasks: Lua coroutines stepped by the engine's task scheduler, with
// the state as their owner (Close stops them before the state goes).
//
//   local id = Tasks.Start(function(a, b)
//       Tasks.WaitFrames(2)         -- two frames
//       Tasks.WaitSeconds(2)        -- scaled engine time
//       Tasks.WaitFixedStep()       -- after the next fixed step
//       Tasks.WaitEndOfFrame()
//       Tasks.Wait(request)         -- a native wait object, polled per frame
//   end, 1, 2)
//   Tasks.Stop(id)  Tasks.IsRunning(id)  Tasks.StopAll()
//
// An error in a task ends it and is logged with the task's traceback.

struct lua_State;

namespace engine::luabind {

void OpenTasks(lua_State* L);

}  // namespace engine::luabind

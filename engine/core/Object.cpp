#include "engine/core/Object.h"

#include <atomic>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/task/TaskScheduler.h"

namespace engine {

namespace {
// Objects may be made off the main thread (pictures decoded by workers).
std::atomic<int> g_lastInstanceId{0};

std::vector<Ref<Object>>& Pending() {
    static auto* pending = new std::vector<Ref<Object>>();
    return *pending;
}

struct DelayedDestroy {
    Ref<Object> object;
    double deadline;
};

std::vector<DelayedDestroy>& Delayed() {
    static auto* delayed = new std::vector<DelayedDestroy>();
    return *delayed;
}

// The frame's scaled time, as the frame loop gave it to the scheduler.
double Now() { return TaskScheduler::Instance().Time(); }
}  // namespace

Object::Object(std::string name)
    : m_name(std::move(name)),
      m_instanceId(g_lastInstanceId.fetch_add(1, std::memory_order_relaxed) + 1),
      m_lifeline(std::make_shared<detail::Lifeline>()) {
    m_lifeline->object = this;
}

Object::~Object() {
    if (m_lifeline->object) MarkDestroyed();
}

void Object::MarkDestroyed() {
    if (!m_lifeline->object) return;
    m_lifeline->name = m_name;
    m_lifeline->object = nullptr;
}

void Object::DestroyNow() {
    MarkDestroyed();
    OnObjectDestroyed();
}

void Destroy(Object& object) {
    if (object.IsAlive()) Pending().emplace_back(object);
}

void Destroy(Object* object) {
    if (object) Destroy(*object);
}

void Destroy(Object& object, float delaySeconds) {
    if (delaySeconds <= 0.0f) {
        Destroy(object);
        return;
    }
    if (object.IsAlive()) Delayed().push_back({Ref<Object>(object), Now() + delaySeconds});
}

void DestroyImmediate(Object& object) {
    if (object.IsAlive()) object.DestroyNow();
}

void DestroyImmediate(Object* object) {
    if (object) DestroyImmediate(*object);
}

namespace detail {

void FlushPendingDestroys() {
    if (!Delayed().empty()) {
        // Same tolerance as timed task waits: summed float frame times fall
        // a hair short of exact deadlines.
        const double now = Now() + 1e-5;
        auto& delayed = Delayed();
        for (std::size_t i = 0; i < delayed.size();) {
            if (!delayed[i].object) {
                delayed.erase(delayed.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (delayed[i].deadline <= now) {
                Pending().push_back(delayed[i].object);
                delayed.erase(delayed.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    // Destroys queued by OnDestroy handlers are run in the same flush; the
    // bound stops a handler that keeps queueing new objects forever.
    for (int round = 0; round < 16 && !Pending().empty(); ++round) {
        std::vector<Ref<Object>> batch;
        batch.swap(Pending());
        for (auto& ref : batch)
            if (Object* object = ref.Get()) DestroyImmediate(*object);
    }
}

std::size_t PendingDestroyCount() { return Pending().size() + Delayed().size(); }

void ClearPendingDestroys() {
    Pending().clear();
    Delayed().clear();
}

}  // namespace detail
}  // namespace engine

/*
 * Gives scripts a native surface with many kinds of member: fields, a property, overloads, slots,
 * an event, an enum, a nested type, a base class and a wait object. Each class lists in Reflect
 * what scripts can reach, and RegisterTestTypes enters those lists in the registry under dotted
 * names. The fixture does this before it creates its LuaState and exposes the types, so the order
 * in its constructor matters. Sticker::alive and Gadget::level are static and are not reset here,
 * so their values carry over from one test to the next in the same process.
 */
#pragma once
// Small reflected classes the binding tests run scripts against, and a
// fixture with an engine on a virtual clock and one Lua state.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaState.h"
#include "engine/signal/Event.h"
#include "engine/signal/Slot.h"
#include "engine/task/Task.h"
#include "tests/support/World.h"

namespace luatest {

using namespace engine;

// An asset that counts its living instances.
class Sticker : public Asset {
public:
    // Raised by both constructors and lowered by the destructor, so native code can tell whether a
    // script still keeps an instance alive. It is not reflected.
    static inline int alive = 0;
    int size = 0;
    Sticker() { ++alive; }
    Sticker(std::string name, int size_) : Asset(std::move(name)), size(size_) { ++alive; }
    ~Sticker() override { --alive; }
    static void Reflect(Reflector<Sticker>& r) {
        r.Field("size", &Sticker::size, Access::All).Constructor<std::string, int>();
    }
};

class Gadget : public Behaviour {
public:
    enum class Mode { Off, On, Auto };
    struct Part {
        int depth = 0;
        static void Reflect(Reflector<Part>& r) { r.Field("depth", &Part::depth, Access::All).Constructor<>(); }
    };

    static inline int level = 3;
    int count = 0;
    std::string label;
    Mode mode = Mode::Off;
    Vector3 offset;
    Slot<int(int)> onCompute;
    Slot<void()> onPoke;
    Event<int> onHit;
    std::shared_ptr<Sticker> sticker;

    int Add(int a, int b) const { return a + b; }
    // Takes two arguments like the int version, so a call can only be resolved by their types: 2
    // and 3 give 5, "2" and "3" give "23".
    std::string Add(std::string a, const std::string& b) const { return a + b; }
    // The Pick overloads return a text that names the parameter type, which lets a script see
    // which of them a call reached.
    std::string Pick(int) const { return "int"; }
    std::string Pick(float) const { return "float"; }
    std::string Pick(const std::string&) const { return "text"; }
    std::string Pick(SceneObject& object) const { return "object " + object.Name(); }
    Gadget* Self() { return this; }
    void Fail() { throw std::runtime_error("no luck"); }
    // Native code calling back into Lua.
    int Compute(int x) { return onCompute ? onCompute(x) : -1; }
    // Calls f once for each item, in order, and adds up the results. An empty list gives 0 without
    // a call.
    int Each(const std::vector<int>& items, const std::function<int(int)>& f) {
        int sum = 0;
        for (int item : items) sum += f(item);
        return sum;
    }
    // Works on a copy: a Part with depth 1 comes back as a new one with depth 2, and the caller's
    // own keeps 1.
    Part Deeper(Part part) const {
        part.depth += 1;
        return part;
    }
    int Doubled() const { return count * 2; }
    // Integer division drops the remainder, so setting 7 stores a count of 3 and Doubled then
    // reads 6.
    void SetDoubled(int value) { count = value / 2; }
    static int Twice(int x) { return 2 * x; }

    // Add and Pick are entered once per overload under the same name. Overload<...> states the
    // signature, since &Gadget::Add alone would be ambiguous. A new member stays unknown to
    // scripts until it is added to this chain.
    static void Reflect(Reflector<Gadget>& r) {
        r.Field("count", &Gadget::count, Access::All)
            .Field("label", &Gadget::label, Access::All)
            .Field("mode", &Gadget::mode, Access::All)
            .Field("offset", &Gadget::offset, Access::All)
            .Field("onCompute", &Gadget::onCompute, Access::Script)
            .Field("onPoke", &Gadget::onPoke, Access::ScriptRead)
            .Field("onHit", &Gadget::onHit, Access::ScriptRead)
            .Field("sticker", &Gadget::sticker, Access::All)
            .Property("doubled", &Gadget::Doubled, &Gadget::SetDoubled, Access::Script)
            .Method("Add", Overload<int(int, int) const>(&Gadget::Add))
            .Method("Add", Overload<std::string(std::string, const std::string&) const>(&Gadget::Add))
            .Method("Pick", Overload<std::string(int) const>(&Gadget::Pick))
            .Method("Pick", Overload<std::string(float) const>(&Gadget::Pick))
            .Method("Pick", Overload<std::string(const std::string&) const>(&Gadget::Pick))
            .Method("Pick", Overload<std::string(SceneObject&) const>(&Gadget::Pick))
            .Method("Self", &Gadget::Self)
            .Method("Fail", &Gadget::Fail)
            .Method("Compute", &Gadget::Compute)
            .Method("Each", &Gadget::Each)
            .Method("Deeper", &Gadget::Deeper)
            .StaticField("level", &Gadget::level, Access::Script)
            .StaticMethod("Twice", &Gadget::Twice)
            .Enum<Mode>("Mode", {{"Off", Mode::Off}, {"On", Mode::On}, {"Auto", Mode::Auto}})
            .Nested<Part>("Part");
    }
};

class BigGadget : public Gadget {
public:
    int Extra() const { return 7; }
    // Only Extra is listed here; Base<Gadget> ties in the members that Gadget reflects.
    static void Reflect(Reflector<BigGadget>& r) { r.Base<Gadget>().Method("Extra", &BigGadget::Extra); }
};

// A native wait object scripts can wait on.
class Gate : public Asset, public WaitObject {
public:
    bool open = false;
    // Asked by the scheduler while a task waits; the wait ends once open is true, and nothing here
    // closes the gate again.
    bool KeepWaiting() override { return !open; }
    static void Reflect(Reflector<Gate>& r) { r.Field("open", &Gate::open, Access::All).Constructor<>(); }
};

// A namespace of helpers: a class with statics only.
struct Util {
    static std::string Join(const std::string& a, const std::string& b) { return a + "/" + b; }
    static void Reflect(Reflector<Util>& r) { r.StaticMethod("Join", &Util::Join); }
};

// Runs for every test through the fixture's constructor, so registering the same type again under
// the same name has to work. Util's prefix begins with the same letters as the others but is a
// different namespace.
inline void RegisterTestTypes() {
    TypeRegistry::Register<Sticker>("LuaTest.Sticker");
    TypeRegistry::Register<Gadget>("LuaTest.Gadget");
    TypeRegistry::Register<BigGadget>("LuaTest.BigGadget");
    TypeRegistry::Register<Gate>("LuaTest.Gate");
    TypeRegistry::Register<Util>("LuaTestFramework.Util");
}

class LuaTest : public ::testing::Test {
protected:
    LuaTest() {
        RegisterTestTypes();
        lua = std::make_unique<LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }

    // Runs a chunk that must succeed.
    void Run(const std::string& code) { ASSERT_TRUE(lua->DoString(code, "test.lua")) << lua->LastError(); }
    // Runs a chunk that must fail; its error's first line.
    std::string Fails(const std::string& code) {
        // The chunk name becomes the prefix of the message, as in "case.lua:1:". A chunk that
        // unexpectedly succeeds yields a marker text, so the comparison in the test fails
        // readably.
        if (lua->DoString(code, "case.lua")) return "(no error)";
        const std::string& error = lua->LastError();
        // Cuts off the stack traceback. Without a line break find returns npos, and substr then
        // keeps the whole message.
        return error.substr(0, error.find('\n'));
    }

    // Declared before lua, so the engine exists when the state is created and is still there when
    // the state is destroyed.
    test::World world;
    std::unique_ptr<LuaState> lua;
    std::vector<std::string> printed;
};

}  // namespace luatest

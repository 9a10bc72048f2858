// The record of the running event. Every script callback the engine makes saves it, sets it,
// runs and restores it (also when the script raises), so nested events see their own values and
// the caller's come back afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

struct CurrentEventRecord {
    uint16_t ownerType = 0;  // runtime type id of the resource kind that owns the running code
    int32_t ownerIndex = -1;  // for object events: the object the lookup started from
    int32_t type = 0;
    int32_t number = 0;
};

extern CurrentEventRecord CurrentEvent;

// Saves CurrentEvent, sets it and puts the saved record back when it goes out of scope.
class CurrentEventScope {
public:
    explicit CurrentEventScope(const CurrentEventRecord& record) : saved_(CurrentEvent) { CurrentEvent = record; }
    ~CurrentEventScope() { CurrentEvent = saved_; }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

private:
    CurrentEventRecord saved_;
};

// "<TypeName>_<subtype>", the name an event has as a method of its object's wrapper; empty for a
// type outside 0 to 14.
std::string EventMethodName(int32_t type, int32_t subtype);
// The atom of that name in the calling thread's atom table; false for a type outside 0 to 14. The
// atoms of the usual subtypes are interned once per table and kept, since events are looked up
// for every instance in every step.
bool EventMethodAtom(int32_t type, int32_t subtype, uint32_t* atom);

}  // namespace tw

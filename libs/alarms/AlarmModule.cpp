// The alarm built-ins: they read and set the counters of the calling instance.
#include "alarms/Alarms.h"
#include "instances/Instance.h"
#include "modules/ModuleInits.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Gives scripts two functions and an indexed property over the same alarm counters. Each built-in
// converts its arguments first; CallerAlarms then finds the counters of the instance in self, or
// raises an error if it has none, and AlarmComponent deals with indexes out of range.
AlarmComponent* CallerAlarms(twval self) {
    CInstance* instance = ValueToInstance(self);
    AlarmComponent* alarms = AlarmsOf(instance);
    // Every instance gets its counters with its entity; one without them has no running alarms.
    if (!alarms) RaiseError("could not coerce to instance");
    return alarms;
}

int32_t Impl_alarm_get(const BuiltinCall& call) {
    const int32_t index = call.Convert<int32_t>(0, "index");
    return CallerAlarms(call.self)->Get(index);
}

void Impl_alarm_set(const BuiltinCall& call) {
    const int32_t index = call.Convert<int32_t>(0, "index");
    const int32_t value = call.Convert<int32_t>(1, "value");
    // Set limits what is stored: a value of -5 becomes -1, and index 12 changes nothing.
    CallerAlarms(call.self)->Set(index, value);
}

double Impl_get_alarm(const BuiltinCall& call) {
    const int32_t index = call.Convert<int32_t>(0, "index");
    return CallerAlarms(call.self)->Get(index);
}

void Impl_set_alarm(const BuiltinCall& call) {
    const int32_t index = call.Convert<int32_t>(0, "index");
    const int32_t value = call.Convert<int32_t>(1, "v");
    CallerAlarms(call.self)->Set(index, value);
}

}  // namespace

void AlarmModuleInit() {
    // Repeated calls leave the hooks alone, whereas the definitions below are made on each call.
    InstallAlarmHooks();
    // With this property, alarm[2] = 30 reaches Impl_set_alarm as index 2 and value 30.
    DefineIndexedAccessorProperty(nullptr, InternAtom("alarm"), VariadicBuiltin<Impl_get_alarm, "GET_alarm", 0>,
                                  VariadicBuiltin<Impl_set_alarm, "SET_alarm", 0>, "alarm", 0);
    DefineVariadicBuiltin<Impl_alarm_get, "alarm_get", 1>({.attributes = 0});
    DefineVariadicBuiltin<Impl_alarm_set, "alarm_set", 2>({.attributes = 0});
}

}  // namespace tw

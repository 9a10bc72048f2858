// The ds_stack_ and ds_queue_ built-ins.
#include "data/DsBuiltins.h"
#include "data/DsQueue.h"
#include "data/DsStack.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

CDS_Stack* Impl_ds_stack_create() { return CDS_Stack::Create(); }
// The object itself is not deleted here: its entries are freed and its flag is set, and the
// converter then raises for a later use of the same reference.
void Impl_ds_stack_destroy(CDS_Stack* stack) { stack->Destroy(); }
void Impl_ds_stack_clear(CDS_Stack* stack) { stack->Clear(); }
// The destination comes first: what it held is dropped for the entries of src.
void Impl_ds_stack_copy(CDS_Stack* dest, CDS_Stack* src) { dest->CopyFrom(*src); }
double Impl_ds_stack_size(CDS_Stack* stack) { return stack->Size(); }
bool Impl_ds_stack_empty(CDS_Stack* stack) { return stack->Empty(); }

// Every argument after the stack is pushed in order.
void Impl_ds_stack_push(const BuiltinCall& call) {
    // Convert raises for a value that is no stack or for a destroyed one, so nothing has been
    // pushed by then.
    CDS_Stack* stack = call.Convert<CDS_Stack*>(0, "stack");
    // Argument 0 is the stack itself, so values start at 1: pushing 1, 2, 3 leaves 3 on top.
    for (int32_t i = 1; i < call.argc; ++i) stack->Push(call.argv[i]);
}

// An empty stack and a stored undefined both give undefined; ds_stack_empty tells them apart.
twval Impl_ds_stack_pop(CDS_Stack* stack) { return stack->Pop(); }
twval Impl_ds_stack_top(CDS_Stack* stack) { return stack->Top(); }
VXString* Impl_ds_stack_write(CDS_Stack* stack) { return VXString::FromStdString(stack->Write()); }

// The text's own header tells its version, so legacy changes nothing once converted.
void Impl_ds_stack_read(CDS_Stack* stack, const char* str, Optional<bool>) { stack->Read(str); }

CDS_Queue* Impl_ds_queue_create() { return CDS_Queue::Create(); }
void Impl_ds_queue_destroy(CDS_Queue* queue) { queue->Destroy(); }
void Impl_ds_queue_clear(CDS_Queue* queue) { queue->Clear(); }
// The taken prefix, head and end count come along too, so the copy writes the same text as its
// source.
void Impl_ds_queue_copy(CDS_Queue* dest, CDS_Queue* src) { dest->CopyFrom(*src); }
// Taken entries still in the storage are not counted.
double Impl_ds_queue_size(CDS_Queue* queue) { return queue->Size(); }
bool Impl_ds_queue_empty(CDS_Queue* queue) { return queue->Empty(); }

// Every argument after the queue is enqueued in order.
void Impl_ds_queue_enqueue(const BuiltinCall& call) {
    CDS_Queue* queue = call.Convert<CDS_Queue*>(0, "queue");
    // Enqueuing 1, 2, 3 on an empty queue makes 1 the head and 3 the tail.
    for (int32_t i = 1; i < call.argc; ++i) queue->Enqueue(call.argv[i]);
}

// This call may also drop the taken prefix: after 40 entries are enqueued on a new queue, the 21st
// dequeue does so, leaving 19 slots with the head at 0.
twval Impl_ds_queue_dequeue(CDS_Queue* queue) { return queue->Dequeue(); }
twval Impl_ds_queue_head(CDS_Queue* queue) { return queue->Head(); }
twval Impl_ds_queue_tail(CDS_Queue* queue) { return queue->Tail(); }
VXString* Impl_ds_queue_write(CDS_Queue* queue) { return VXString::FromStdString(queue->Write()); }
// The result of Read is dropped, so a text with another header leaves the queue as it was and
// raises nothing.
void Impl_ds_queue_read(CDS_Queue* queue, const char* str, Optional<bool>) { queue->Read(str); }

}  // namespace

void RegisterDsStackBuiltins() {
    DefineBuiltin<Impl_ds_stack_create, "ds_stack_create">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_destroy, "ds_stack_destroy", "stack">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_clear, "ds_stack_clear", "stack">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_copy, "ds_stack_copy", "dest", "src">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_size, "ds_stack_size", "stack">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_empty, "ds_stack_empty", "stack">({.attributes = 0});
    // Push takes a varying number of values, so it is registered as variadic and converts its own
    // first argument.
    DefineVariadicBuiltin<Impl_ds_stack_push, "ds_stack_push", 1>({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_pop, "ds_stack_pop", "stack">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_top, "ds_stack_top", "stack">({.attributes = 0});
    DefineBuiltin<Impl_ds_stack_write, "ds_stack_write", "stack">({.attributes = 0});
    // The given length of 2 leaves out the optional legacy argument.
    DefineBuiltin<Impl_ds_stack_read, "ds_stack_read", "stack", "str", "legacy">({.attributes = 0, .length = 2});
}

void RegisterDsQueueBuiltins() {
    DefineBuiltin<Impl_ds_queue_create, "ds_queue_create">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_destroy, "ds_queue_destroy", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_clear, "ds_queue_clear", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_copy, "ds_queue_copy", "dest", "src">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_size, "ds_queue_size", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_empty, "ds_queue_empty", "queue">({.attributes = 0});
    DefineVariadicBuiltin<Impl_ds_queue_enqueue, "ds_queue_enqueue", 1>({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_dequeue, "ds_queue_dequeue", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_head, "ds_queue_head", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_tail, "ds_queue_tail", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_write, "ds_queue_write", "queue">({.attributes = 0});
    DefineBuiltin<Impl_ds_queue_read, "ds_queue_read", "queue", "str", "legacy">({.attributes = 0, .length = 2});
}

}  // namespace tw

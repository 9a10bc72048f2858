// The input manager's listener lists: every SDL event goes to the common-event listeners, and
// window close and resize events also to their own lists. Listeners are static objects of the
// modules that own them and link themselves in during static initialisation.
#pragma once

#include <cstdint>
#include <functional>

union SDL_Event;

namespace tw {

struct CommonEvent {
    const SDL_Event* event;
};
struct WindowCloseEvent {
    uint32_t windowId;
};
struct WindowResizeEvent {
    uint32_t windowId;
    int32_t width;
    int32_t height;
};

// A listener of one event kind. It goes in front of the first node whose order key is at least
// its own, so among equal keys the node linked in last runs first.
template <typename Event>
struct InputListener {
    struct List {
        InputListener* first = nullptr;
        void Dispatch(const Event& event) const {
            for (InputListener* node = first; node; node = node->next) node->function(event);
        }
    };

    InputListener(List& list, int32_t order, std::function<void(const Event&)> function)
        : order(order), function(std::move(function)), list(&list) {
        InputListener** link = &list.first;
        while (*link && (*link)->order < order) link = &(*link)->next;
        next = *link;
        *link = this;
    }
    ~InputListener() {
        for (InputListener** link = &list->first; *link; link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                break;
            }
        }
    }
    InputListener(const InputListener&) = delete;
    InputListener& operator=(const InputListener&) = delete;

    int32_t order;
    std::function<void(const Event&)> function;
    List* list;
    InputListener* next = nullptr;
};

using CommonEventListener = InputListener<CommonEvent>;
using WindowCloseListener = InputListener<WindowCloseEvent>;
using WindowResizeListener = InputListener<WindowResizeEvent>;

struct InputListenerLists {
    CommonEventListener::List common;
    WindowCloseListener::List windowClose;
    WindowResizeListener::List windowResize;
};
// Constant-initialised, so listeners of any source file may link in at static initialisation.
extern InputListenerLists gInputListeners;

// Begins the input manager's frame (input/InputManager.h), then reads every pending SDL event and
// hands it to the lists.
void PumpSDLEvents(int32_t unused = 0);
// Hands one event to the lists, as the pump does.
void DispatchSDLEvent(const SDL_Event& event);

}  // namespace tw

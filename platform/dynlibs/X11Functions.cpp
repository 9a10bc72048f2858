// Forwarders for the Xlib and shared-memory extension functions the presenter calls; the headers'
// own declarations check each signature.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "dynlibs/LazyLibraries.h"

// X(library, return type, name, parameters, arguments)
#define KORVEL_X11_FUNCTIONS(X)                                                                                        \
    X(LazyX11, int, XCloseDisplay, (Display * display), (display))                                                     \
    X(LazyX11, GC, XCreateGC, (Display * display, Drawable d, unsigned long mask, XGCValues* values),                  \
      (display, d, mask, values))                                                                                      \
    X(LazyX11, XImage*, XCreateImage,                                                                                  \
      (Display * display, Visual * visual, unsigned int depth, int format, int offset, char* data, unsigned int width, \
       unsigned int height, int bitmapPad, int bytesPerLine),                                                          \
      (display, visual, depth, format, offset, data, width, height, bitmapPad, bytesPerLine))                          \
    X(LazyX11, int, XFlush, (Display * display), (display))                                                            \
    X(LazyX11, int, XFreeGC, (Display * display, GC gc), (display, gc))                                                \
    X(LazyX11, Status, XGetWindowAttributes, (Display * display, Window w, XWindowAttributes * attributes),            \
      (display, w, attributes))                                                                                        \
    X(LazyX11, int, XNextEvent, (Display * display, XEvent * event), (display, event))                                 \
    X(LazyX11, Display*, XOpenDisplay, (const char* name), (name))                                                     \
    X(LazyX11, int, XPending, (Display * display), (display))                                                          \
    X(LazyX11, int, XPutImage,                                                                                         \
      (Display * display, Drawable d, GC gc, XImage * image, int srcX, int srcY, int dstX, int dstY,                   \
       unsigned int width, unsigned int height),                                                                       \
      (display, d, gc, image, srcX, srcY, dstX, dstY, width, height))                                                  \
    X(LazyX11, Bool, XQueryExtension,                                                                                  \
      (Display * display, const char* name, int* opcode, int* firstEvent, int* firstError),                            \
      (display, name, opcode, firstEvent, firstError))                                                                 \
    X(LazyX11, XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler))                                    \
    X(LazyX11, int, XSync, (Display * display, Bool discard), (display, discard))                                      \
    X(LazyXext, Bool, XShmAttach, (Display * display, XShmSegmentInfo * info), (display, info))                        \
    X(LazyXext, XImage*, XShmCreateImage,                                                                              \
      (Display * display, Visual * visual, unsigned int depth, int format, char* data, XShmSegmentInfo* info,          \
       unsigned int width, unsigned int height),                                                                       \
      (display, visual, depth, format, data, info, width, height))                                                     \
    X(LazyXext, Bool, XShmDetach, (Display * display, XShmSegmentInfo * info), (display, info))                        \
    X(LazyXext, int, XShmGetEventBase, (Display * display), (display))                                                 \
    X(LazyXext, Bool, XShmPutImage,                                                                                    \
      (Display * display, Drawable d, GC gc, XImage * image, int srcX, int srcY, int dstX, int dstY,                   \
       unsigned int width, unsigned int height, Bool sendEvent),                                                       \
      (display, d, gc, image, srcX, srcY, dstX, dstY, width, height, sendEvent))                                       \
    X(LazyXext, Bool, XShmQueryVersion, (Display * display, int* major, int* minor, Bool* sharedPixmaps),              \
      (display, major, minor, sharedPixmaps))

// The first argument names the accessor to call, so one list can serve two libraries: XShmDetach
// is marked LazyXext and gets its address from tw::LazyXext().Symbol("XShmDetach"), while XFlush
// goes through tw::LazyX11(). Marking an XShm function LazyX11 would still compile, but the lookup
// would fail at its first call, as libX11 does not depend on libXext. A return type that is a
// function pointer must be given by a typedef, as XErrorHandler is, because the macro writes the
// type directly before the name and before (*).
#define KORVEL_X11_FORWARD(library, Ret, name, params, args)                                   \
    extern "C" Ret name params {                                                               \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::library().Symbol(#name)); \
        return real args;                                                                      \
    }
// The two libraries open separately: a presenter that calls only Xlib functions does not load
// libXext, and the first XShm call does. A Display from XOpenDisplay() can be handed to
// XShmAttach() because libXext works with the same loaded copy of libX11. Xlib macros that call
// through a pointer in the object, such as XDestroyImage() on an XImage, need no entry here; only
// functions called by name do.
KORVEL_X11_FUNCTIONS(KORVEL_X11_FORWARD)

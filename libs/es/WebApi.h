// The few browser objects that code written for web pages expects: console.log, alert and
// window.alert. Nothing else of the browser exists.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

// The message's text, formatted with the values when there are any ("{}" placeholders): a
// formatting problem raises "error encountered when formatting" and nothing is written.
void ConsoleLog(const twval& message, int32_t count, const twval* values);
// The same text in a message box; without a window it goes to standard error, so a headless run
// never blocks and its standard output stays the script's own.
void AlertMessage(const twval& message, int32_t count, const twval* values);

// Defines alert, console and window on the global object; the registration master calls it once.
void WebApiModuleInit();

}  // namespace tw

// The HTTP request built-ins of the file module.
#pragma once

namespace tw {

// Defines http_post_string ... http_set_request_crossorigin in the file module's order.
void RegisterHttpBuiltins();

}  // namespace tw

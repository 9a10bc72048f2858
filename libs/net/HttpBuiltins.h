// The HTTP request built-ins of the file module, and the request handlers that turn finished
// requests into web events (62) for the async queue.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

class CDS_Map;

// Defines http_post_string ... http_set_request_crossorigin in the file module's order, starts the
// client and lets the async queue reap its workers first in every processing.
void RegisterHttpBuiltins();

// A raw response header block as a new ds_map: one entry per "Name: value" line (a later name
// replaces an earlier one); lines without ": " (the status line) are skipped.
CDS_Map* Http_ParseResponseHeaders(const char* headers);
// The request header text of a script's map, one "key: value\r\n" line per entry in the map's
// order. A string "Content-Length" entry with a numeric value of 0 or more sets `bodyLength` when
// that is unknown (negative) or larger, and its line carries `bodyLength`.
std::string Http_BuildHeaderText(CDS_Map* map, int64_t& bodyLength);

}  // namespace tw

// Paths in a project description and their PATH chunk.
//
//   "paths": [ { "name": "pth_loop", "kind": "smooth", "closed": true, "precision": 4,
//                "points": [ { "x": 0, "y": 0, "speed": 100 }, ... ] } ]
//
// kind is "straight" (0) or "smooth" (1), or a number written as it is, as are closed and
// precision (the game keeps a stored precision unchecked); a point's speed defaults to 100.
// Defaults: straight, closed, precision 4, no points.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wad/Wad.h"

namespace wadtool {

struct PathPointDescription {
    float x = 0, y = 0, speed = 100;
};

struct PathDescription {
    std::string name;
    int32_t kind = 0;
    int32_t closed = 1;
    int32_t precision = 4;
    std::vector<PathPointDescription> points;
};

// A fault in the description, thrown with its message ("paths[2].kind: ...").
struct PathDescriptionError {
    std::string message;
};

// Reads one element of "paths"; `where` names it in messages ("paths[2]").
PathDescription ReadPath(const rapidjson::Value& v, const std::string& where);

// The PATH chunk: a record per path, in description order (the index that RREF gives the name).
void WritePaths(tw::WAD& wad, const std::vector<PathDescription>& paths);

}  // namespace wadtool

/*
 * Reads one path from the JSON description and writes the list of paths as the PATH chunk.
 * ReadPath checks the keys and types of the path and its points, and the first problem ends it
 * with a PathDescriptionError that carries the place in the description. WritePaths does no
 * checking of its own and writes the fields as they stand.
 */
#include "PathWriter.h"

#include <cmath>
#include <limits>

namespace wadtool {

namespace {

[[noreturn]] void Fault(const std::string& message) { throw PathDescriptionError{message}; }

// Accepts true and false as 1 and 0, so "closed" can be given either way. Fractions and numbers
// beyond 32 bits fault.
int32_t Int(const rapidjson::Value& v, const std::string& where) {
    if (v.IsInt()) return v.GetInt();
    if (v.IsBool()) return v.GetBool() ? 1 : 0;
    Fault(where + " must be a 32-bit integer");
}

float Float(const rapidjson::Value& v, const std::string& where) {
    if (!v.IsNumber()) Fault(where + " must be a number");
    const double d = v.GetDouble();
    // The negated comparison also catches NaN. A value such as 1e39 is a valid double but too
    // large for a float, and narrowing it would be undefined.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) Fault(where + " must be a finite single-precision number");
    return static_cast<float>(d);
}

// Null is treated as absent, so an optional field keeps its default and a null name is reported as
// missing.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

void CheckKeys(const rapidjson::Value& object, const std::string& where, std::initializer_list<const char*> known) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        // Built with its length, so a key with a zero character inside cannot pass for a known
        // one.
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        bool found = false;
        for (const char* k : known) found = found || key == k;
        if (!found) Fault(where + "." + key + ": unknown key");
    }
}

}  // namespace

PathDescription ReadPath(const rapidjson::Value& v, const std::string& where) {
    if (!v.IsObject()) Fault(where + " must be an object");
    CheckKeys(v, where, {"name", "kind", "closed", "precision", "points"});
    PathDescription path;
    const rapidjson::Value* name = Member(v, "name");
    if (!name) Fault(where + ".name is missing");
    if (!name->IsString()) Fault(where + ".name must be a string");
    path.name.assign(name->GetString(), name->GetStringLength());
    if (path.name.find('\0') != std::string::npos) Fault(where + ".name must not hold a zero character");
    if (const rapidjson::Value* kind = Member(v, "kind")) {
        if (kind->IsString()) {
            const std::string text(kind->GetString(), kind->GetStringLength());
            if (text == "straight")
                path.kind = 0;
            else if (text == "smooth")
                path.kind = 1;
            else
                Fault(where + ".kind: a path is \"straight\" or \"smooth\"");
        } else {
            // An integer is taken as it is, with no check against the two named kinds, so 2 is
            // kept and written as 2.
            path.kind = Int(*kind, where + ".kind");
        }
    }
    if (const rapidjson::Value* closed = Member(v, "closed")) path.closed = Int(*closed, where + ".closed");
    if (const rapidjson::Value* precision = Member(v, "precision"))
        path.precision = Int(*precision, where + ".precision");
    // Points are optional: without the key the path has none and is written with a count of 0.
    if (const rapidjson::Value* points = Member(v, "points")) {
        if (!points->IsArray()) Fault(where + ".points must be an array");
        for (rapidjson::SizeType i = 0; i < points->Size(); ++i) {
            const std::string at = where + ".points[" + std::to_string(i) + "]";
            const rapidjson::Value& p = (*points)[i];
            if (!p.IsObject()) Fault(at + " must be an object");
            CheckKeys(p, at, {"x", "y", "speed"});
            // Coordinates or a speed left out keep the defaults of PathPointDescription.
            PathPointDescription point;
            if (const rapidjson::Value* x = Member(p, "x")) point.x = Float(*x, at + ".x");
            if (const rapidjson::Value* y = Member(p, "y")) point.y = Float(*y, at + ".y");
            if (const rapidjson::Value* s = Member(p, "speed")) point.speed = Float(*s, at + ".speed");
            path.points.push_back(point);
        }
    }
    return path;
}

void WritePaths(tw::WAD& wad, const std::vector<PathDescription>& paths) {
    // With no paths the chunk is left out altogether, not written empty.
    if (paths.empty()) return;
    wad.BeginChunk("PATH");
    tw::WriteRecordList(wad, paths.size(), [&](size_t i) {
        const PathDescription& p = paths[i];
        wad.WriteStringRef(p.name);
        wad.WriteUInt32(static_cast<uint32_t>(p.kind));
        wad.WriteUInt32(static_cast<uint32_t>(p.closed));
        wad.WriteUInt32(static_cast<uint32_t>(p.precision));
        // The count tells a reader how many points follow, at three floats or 12 bytes each: two
        // points take 24 bytes.
        wad.WriteUInt32(static_cast<uint32_t>(p.points.size()));
        for (const PathPointDescription& point : p.points) {
            wad.WriteFloat(point.x);
            wad.WriteFloat(point.y);
            wad.WriteFloat(point.speed);
        }
    });
}

}  // namespace wadtool

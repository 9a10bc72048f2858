// wadtool: builds a game file from a readable project description (JSON).
//
//   wadtool project.json -o game.wad [--kelc kelc.js] [--flatc flatc] [--node node]
//
// The format is documented in USAGE below and in the README. Every fault is reported as
// "<file>: <message>" on standard error with exit status 1, and no game file is left behind.

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AudioWriter.h"
#include "PathWriter.h"
#include "ShaderWriter.h"
#include "Pages.h"
#include "SpriteWriter.h"
#include "FontWriter.h"
#include "Textures.h"
#include "TilesetWriter.h"
#include "wad/Wad.h"

// Turns a JSON project description into one game file in two phases. ReadDescription parses the
// text, resolves resource names to list indices, has the scripts compiled and the texture pages
// built, and collects the results in a Project; WriteGame then streams that Project, chunk by
// chunk, into a temporary file that takes the final name on success. Resources refer to each other
// by position in their lists, so list order must not change once the names are indexed. Faults
// leave as ToolError exceptions, which main turns into a message and exit status 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using rapidjson::Value;

#ifndef WADTOOL_DEFAULT_KELC
// A build may define this macro to point at its own copy of the compiler. Without it the bare name
// is used, which Node resolves against the folder the tool is started in.
#define WADTOOL_DEFAULT_KELC "kelc.js"
#endif
#ifndef WADTOOL_DEFAULT_FLATC
// A bare program name by default. It is passed on to kelc as the value of its --flatc option and
// is not run from here.
#define WADTOOL_DEFAULT_FLATC "flatc"
#endif

// The text --help prints, and the reference for the description's keys. A key accepted by one of
// the CheckKeys lists below has to be described here too. The raw literal ends at the first
// closing parenthesis followed directly by a double quote, so the text must not contain that pair.
const char* const kUsage = R"(usage: wadtool project.json -o game.wad [--kelc PATH] [--flatc PATH] [--node PATH]

Builds a game file that korvel loads with --wad=game.wad from a project
description in JSON. Files named in the description are relative to the
description's folder.

  -o, --output FILE   the game file to write (required)
  --kelc PATH         the script compiler, kelc.js (default: the source tree's)
  --flatc PATH        the FlatBuffers compiler kelc uses (default: the build's)
  --node PATH         the Node.js program that runs kelc (default: node)
  -h, --help          show this text

The description (every key but project.name may be left out):

{
  "project": {
    "name": "My Game",        the project name (required)
    "firstRoom": 0,           index of the first room
    "width": 640,             window and application-surface size
    "height": 480,
    "lastInstanceId": 100000, the instance-id counter
    "roomOrder": []           room indices in play order
  },
  "options": {
    "sandbox": true,          false turns the save area's file sandbox off
    "config": "text",         the text os_get_config returns (no text: "")
    "collision": {            the collision rules (no key: no component)
      "useFastCollision": false, "collisionCompatibility": false },
    "framework": {            window and pacing; defaults shown
      "interpolatePixels": false, "useNewAudio": true, "showCursor": true,
      "screenKey": false, "fullScreen": false, "borderless": false,
      "sizeable": false, "stayOnTop": false,
      "drawColour": 16777215, "scale": 0, "windowColour": 0,
      "displayName": <the project name>,
      "versionMajor": 1, "versionMinor": 0, "versionBuild": 0,
      "versionRevision": 0, "sleepMargin": 10, "gameSpeed": 60
    }
  },
  "scripts": [
    { "name": "scr_hello", "file": "scr_hello.js", "tags": ["ui"] }
  ],
  "sprites": [
    { "name": "spr_player", "width": 16, "height": 16, "frames": 4,
      "xOrig": 8, "yOrig": 8, "bBoxLeft": 0, "bBoxTop": 0, "bBoxRight": 15,
      "bBoxBottom": 15, "bBoxMode": 0, "colCheck": 1, "transparent": false,
      "smooth": 0, "preload": 0, "spriteType": 0, "playbackSpeed": 15,
      "playbackSpeedType": 0, "named": true, "masks": [ ["#.", ".#"] ] },
    { "name": "spr_coin", "width": 16, "height": 16,
      "frames": [ { "imagePath": "coin0.png" }, { "imagePath": "coin1.png" } ],
      "textureGroups": [0], "for3D": false, "sepMasks": false, "colKind": 0,
      "colTolerance": 0, "nineSlice": { "left": 2, "top": 2, "right": 2,
      "bottom": 2, "enabled": true, "tileMode": [0, 0, 0, 0, 0] } },
    { "name": "spr_logo", "spriteType": 1, "vector": "logo.json" },
    { "name": "spr_rig", "spriteType": 2, "skeleton": { "json": "rig.json",
      "atlas": "rig.atlas", "pages": ["rig.png"] } },
    { "name": "spr_old", "spriteType": 2, "cachedVXSData": "rig.bin" }
  ],
  "tilesets": [
    { "name": "ts_ground", "imagePaths": ["ground.png"], "textureGroups": [0],
      "tileWidth": 16, "tileHeight": 16, "tileHSep": 0, "tileVSep": 0,
      "columns": 8, "tileCount": 32, "frames": 1, "frameLength": 100000,
      "spriteIndex": "spr_ground", "transparent": false, "smooth": false,
      "preload": false, "frameData": [0, 1, 2, ...] }
  ],
  "objects": [
    { "name": "obj_player", "parent": "obj_actor", "persistent": false,
      "visible": true, "tags": ["hero"], "sprite": "spr_player", "mask": -1,
      "solid": false,
      "events": [ { "type": "Create", "subtype": 0, "script": "scr_hello" } ] }
  ],
  "paths": [
    { "name": "pth_loop", "kind": "smooth", "closed": true, "precision": 4,
      "points": [ { "x": 0, "y": 0, "speed": 100 } ] }
  ],
  "shaders": [
    { "name": "shd_wave", "vertexFilename": "wave_vert.wgsl",
      "fragmentFilename": "wave_frag.wgsl", "fragmentMetadata": { ... } }
  ],
  "rooms": [
    { "name": "rm_start", "width": 640, "height": 480, "persistent": false,
      "enableViews": false, "creationCode": "scr_room",
      "views": [ { "enabled": true, "x": 0, "y": 0, "width": 640, "height": 480,
                   "portX": 0, "portY": 0, "portWidth": 640, "portHeight": 480,
                   "hborder": 32, "vborder": 32, "hspeed": -1, "vspeed": -1,
                   "follow": "obj_player" } ],
      "instances": [ { "name": "inst_hero", "object": "obj_player", "x": 64,
                       "y": 32, "id": 100001, "xscale": 1, "yscale": 1,
                       "imageSpeed": 1, "imageIndex": 0, "colour": 4294967295,
                       "angle": 0, "creationCode": "scr_a",
                       "preCreationCode": "scr_b" } ],
      "layers": [
        { "type": "instances", "name": "Instances", "id": 1, "depth": 0,
          "x": 0, "y": 0, "hspeed": 0, "vspeed": 0, "visible": true,
          "instances": ["inst_hero", 100002] },
        { "type": "background", "depth": 100, "background": { "visible": true,
          "foreground": false, "sprite": -1, "htiled": false, "vtiled": false,
          "stretch": false, "colour": 4294967295, "imageIndex": 0,
          "imageSpeed": 1, "speedType": 0 } },
        { "type": "assets", "sprites": [ { "name": "graphic_0", "sprite": 0,
          "x": 0, "y": 0, "xscale": 1, "yscale": 1, "colour": 4294967295,
          "imageSpeed": 1, "speedType": 0, "imageIndex": 0, "angle": 0 } ],
          "tiles": [ { "x": 0, "y": 0, "sprite": 0, "left": 0, "top": 0,
          "width": 16, "height": 16, "xscale": 1, "yscale": 1,
          "colour": 4294967295 } ] },
        { "type": "tilemap", "tilemap": { "tileset": "ts_ground", "width": 2,
          "height": 1, "cells": [1, 2] } },
        { "type": "registered", "kind": "name of a registered layer kind" }
      ] }
  ],
  "audiogroups": [ "audiogroup_default", { "name": "ag_music" } ],
  "sounds": [
    { "name": "snd_jump", "file": "jump.wav", "group": "audiogroup_default",
      "streamed": false, "newAudio": true, "compressed": false,
      "unCompressOnLoad": false, "origName": "jump.wav", "effects": 0,
      "volume": 1, "pan": 0, "length": 0.25 }
  ],
  "textures": [
    { "id": 0, "file": "page0.png" },   a texture page; the format follows the
                                        file's first bytes (PNG, QOI, qoz2) unless
                                        "format" gives it: 0 or "png", 1 or "qoi",
                                        2 or "qoz2", or any number, written as is
    { "id": 7 }                         no file: a texture that loads later from
                                        its group's files
  ],
  "textureGroups": [
    { "name": "Default", "directory": "", "extension": "png", "loadType": 0,
      "textures": [0], "resources": [ { "kind": "sprite", "names": ["spr_a"] } ] }
  ]
}

Textures: ids default to the position in the list and are unique. A group's
directory and extension name its files, <directory>/<name>_<index>.<extension>;
loadType 0 keeps the group in the game file, 1 loads it from files on demand.
Keys left out of a group are written as no text.

Scripts: a .js file is compiled with kelc (all of them in one run), a .twir
file is taken as it is; the program must define a global function named after
the script. Event types are names (Create, Destroy, Alarm, Step, Collision,
Keyboard, Mouse, Other, Draw, KeyPress, KeyRelease, Trigger, CleanUp, Gesture,
PreCreate) or numbers 0 to 14; a Collision event's subtype may name an object.
Resource names are unique across scripts, sprites, objects, rooms, paths, fonts, shaders,
sounds and audio groups and
become indices from 0 in description order per kind; project.firstRoom and
project.roomOrder may name rooms.

Sprites: "frames" is a count of frames without a texture page, or a list of
PNG files that go onto texture pages: in the groups "textureGroups" names (by
position or name) or that list the sprite, else in a group "Default" (held in
the game file, qoz2 pages); "for3D" gives each frame a page of its own. Pages of
groups with a loadType other than 0 are written beside the game file. The masks
of image frames are computed from them: "colKind" 0 precise (alpha above
"colTolerance"), 1 rectangle, 2 ellipse, 3 diamond; "bBoxMode" 0 bounds them
by the opaque pixels, 1 by the whole sprite, 2 by the bBox keys; "sepMasks"
gives one mask per frame instead of one for all. "masks" gives them instead:
height rows of width characters, '#' or 'x' solid and '.' empty; one mask per
frame makes the masks separate. "nineSlice" (bitmap sprites) writes the
nine-slice block. Vector (spriteType 1, after "swfFileVersion" and, from
version 8, its frames) and skeleton sprites (2) copy their "cachedVXSData"
file into the record. A skeleton sprite may give "skeleton" instead: its JSON
export ("json"), its atlas text ("atlas") and the atlas's page images in the
atlas's page order ("pages", PNG files) become a skeleton section of version 2,
the texts scrambled (docs/skeleton-sections.md); a skeleton sprite needs one of
the two. A sprite with "named": false is
left out of the resource names. An object's "sprite" and "mask" name a sprite
or give an index; either writes its "TW.Systems.spritemanager" component.
An object's "solid" writes its "TW.Systems.collision" component; a Collision
event's subtype names the other object or gives its index. Any of an object's
physics keys writes its "TW.Systems.physics" component: physicsObject,
physicsSensor, physicsShape, physicsGroup, physicsStartAwake, physicsKinematic
(integers or true/false; defaults 0, 0, 1, 0, 1, 0), physicsDensity,
physicsRestitution, physicsLinearDamping, physicsAngularDamping, physicsFriction
(defaults 0.5, 0.1, 0.1, 0.1, 0.2) and physicsShapePoints ([{x, y}], pixels).

Rooms: a room has at most eight views. Instances without an id take the ids
after the highest id given (and after lastInstanceId), and lastInstanceId
becomes the highest id in the game. Creation codes name scripts; an instance's
creationCode runs between its PreCreate and Create events, its
preCreationCode after Create. An instances layer lists instance ids or the
names of instances of its room; instances on no layer are placed by depth when
the room runs. Layer ids default to the layer's position in the room plus 1;
an assets layer without "sprites" or "tiles" writes no such list. Layers and
rooms are written with empty component lists, except for a room's physics keys:
"physicsWorld" (integer or true/false), "physicsWorldGravityX",
"physicsWorldGravityY" and "physicsWorldPixToMetres" (defaults 0, 0, 10, 0.1)
write its "TW.Systems.physics" component.

Vector sprites: "vector" names a JSON file that becomes the vector block (files
it names are relative to it; lengths are in twips, 1/20 pixel; every key may be
left out but an item's type, a display object's item and a fill's type):

{
  "version": 6,                4 to 8; the sprite's swfFileVersion follows it
                               unless the sprite gives one
  "jpegTables": "tables.bin",  the JPEG tables kind-0 bitmaps share
  "unchecked": false,          true writes indices as given (the tool checks
                               them against their lists otherwise)
  "items": [
    { "type": "shape", "name": "box", "id": 0, "bounds": { "left": 0,
      "top": 0, "right": 400, "bottom": 400 },
      "subShapes": [ { "fills": [ <fill>, ... ], "lines": [ <colour>, ... ],
                       "meshes": [ <mesh>, ... ] } ] },
    { "type": "bitmap", "name": "tex", "id": 1, "image": "tex.png",
      "format": "png" },       below version 8; format "png" (the file),
                               "pixels" (its 32-bit pixels), "palette" (its
                               colours, at most 256, and rows of indices),
                               "jpeg" (the file; "alpha": a PNG whose alpha
                               channel becomes the alpha plane), "gif", or a
                               bitmap kind number: "image", "alpha" and
                               "palette" files written as they are, with
                               "width" and "height"
    { "type": "bitmap", "id": 2, "page": 0, "width": 4, "height": 4 },
                               from version 8: entry 0 of the sprite's frames
    { "type": 9, "id": 3 }     any other kind number: an empty item
  ],
  "bounds": { ... },           the timeline's bounds (the frames' extent when
                               left out)
  "frames": [ { "bounds": { ... }, "objects": [
    { "item": "box", "depth": 1, "clipDepth": 0, "draw": true,
      "matrix": [1, 0, 0, 0, 1, 0], "multiply": [255, 255, 255, 255],
      "add": [0, 0, 0, 0], "bounds": { ... } } ] } ],
  "masks": [ ["##..", "##.."] ] collision masks, rows as a bitmap sprite's
}

<fill>: { "type": "solid", "colour": "#RRGGBB" }, { "type": "gradient",
"gradient": "linear" or "radial", "matrix": [...], "stops": [[0, "#FF0000"],
[255, "#0000FF"]], "page": 0 (version 8) }, { "type": "bitmap", "bitmap": the
id or name of an item before the shape, "mode": "repeat" or "clamp" or a
number, "matrix": [...] }, or { "type": <another kind number> }.
<mesh>: { "fill": 0, "line": -1 (indices into the sub-shape's fills and
lines, negative for none), "vertices": [[x, y], ...], "edges": [[a, b], ...],
"triangles": [[a, b, c], ...], "lineVertices", "lineTriangles", "aaEdges" and
"extrusions" (fill anti-aliasing, version 5 on: edges of vertex indices, one
extrusion vector per vertex), "lineAaEdges" and "lineExtrusions" (version 6
on) }. A matrix [a, b, c, d, e, f] maps (x, y) to (a x + b y + c, d x + e y +
f). Colours are "#RRGGBB", "#RRGGBBAA" or the stored word (byte 0 red). A
display object's item is an index or a name; "multiply" and "add" are its
colour transform by lane (red, green, blue, alpha). Bounds left out are those
of the vertices. Indices are 0 to 65535.

Tilesets: the first of "imagePaths" goes onto a texture page untrimmed, in the
groups "textureGroups" names (else "Default"), listed there as a tileset.
"frameData" holds tileCount x frames words, tile by tile (left out: each tile
shows itself on every frame); "frameLength" is in microseconds; "spriteIndex"
names the sprite whose masks tile collision reads. A tilemap's "tileset" names a
tileset or gives its index.

Paths: kind is "straight" or "smooth" (or 0 and 1), closed and precision are
written as given (defaults: straight, closed, precision 4); a point's speed is
a percentage of the follower's path speed (default 100).

Fonts: a PNG page ("bitmapFileName") with a glyph table ("glyphs": char, x, y,
w, h, shift, offset, kerning [{other, amount}]), or a TrueType file
("ttfFileName") whose characters first to last are rendered at "size" points
(96 dpi) onto a page with their kerning pairs. Keys: name, fontName, size, bold,
italic, first, last, charSet, antiAlias, ascenderOffset, textureGroups. The page
goes onto the texture pages untrimmed, in the groups that list the font (else
"Default"), and the groups' "font" lists name it.

Shaders: "vertexFilename" and "fragmentFilename" name each stage's file, WGSL
text (".wgsl") or binary code (".spv", ".shdata"); a WGSL stage's metadata
(uniform blocks, uniforms, textures, samplers, vertex inputs, colour outputs) is
made from its text unless "vertexMetadata" or "fragmentMetadata" gives it
(tools/wadtool/ShaderWriter.h). The uniform variable named "globals" is the
block the shader built-ins write; a sampler "<texture>Sampler" takes the
texture's name.

Sounds: the kind follows the flags: streamed 1 (100 with newAudio), else 0
without newAudio, 103 with unCompressOnLoad, 102 compressed, 101 otherwise. A
sound's "file" is its waveform (WAV or Ogg); a streamed sound has none and plays
from <name>.ogg beside the game. "group" names an audio group or gives its
index (default 0; without "audiogroups" the one group is "audiogroup_default").
Group 0's waveforms go into AUDO, every other group's into audiogroup<g>.dat
beside the game file.

Chunks are written in the order RREF, PRJT, OPTN, SCPT, SPRT, BGND, OBJT, ROOM,
PATH, FONT, SHDR, AGRP, SOND, AUDO, TPAG, TXTR, TGIN, TAGS, STRG (SPRT, BGND,
PATH, FONT and SHDR only when there are sprites, tilesets, paths, fonts or
shaders; AGRP, SOND and AUDO only with sounds or audio groups).
)";

// The position in this table is the event type's number in the game file: Create is 0, Collision
// is 4, PreCreate is 14. Reordering the names would change the numbers that are written.
const char* const kEventTypeNames[] = {"Create",     "Destroy", "Alarm",   "Step",    "Collision",
                                       "Keyboard",   "Mouse",   "Other",   "Draw",    "KeyPress",
                                       "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};
// Must equal the number of names in kEventTypeNames. It bounds both the search through that table
// and the check on types given as numbers.
constexpr int kEventTypeCount = 15;
constexpr int kAssetTypeObject = 0;
// The asset type byte that WriteTags puts before an asset's index; an index alone would not tell
// script 0 from object 0.
constexpr int kAssetTypeScript = 6;
// Bit 28, 0x10000000. WriteOptions sets it when the sandbox is turned off, so a flags word of 0
// means the sandbox is on.
constexpr uint32_t kSandboxOffBit = 1u << 28;

// A fault in one of the inputs: reported as "<file>: <message>".
struct ToolError {
    // The input that caused the fault, or "wadtool" for a fault in the command line. It becomes
    // the part before the colon in the printed message.
    std::string file;
    std::string message;
};

// Throws instead of exiting, so that destructors run on the way to main and the scratch folder is
// removed. ToolError has no base class, so a handler for std::exception or for one of the
// description errors does not catch it.
[[noreturn]] void Fail(const std::string& file, const std::string& message) { throw ToolError{file, message}; }

// The command line's values. The description and the output start out empty, which ParseArguments
// takes to mean that they were not given and reports as a fault.
struct Options {
    std::string description;
    std::string output;
    std::string kelc = WADTOOL_DEFAULT_KELC;
    std::string flatc = WADTOOL_DEFAULT_FLATC;
    // Has no folder in it, so Run looks it up through PATH.
    std::string node = "node";
};

// One event handler of an object. The members stand in a different order from the file, where
// WriteObjects puts the subtype before the type.
struct Event {
    int32_t type = 0;
    int32_t subtype = 0;
    // Index into Project::scripts, resolved from the name when the description is read.
    int32_t script = 0;
};

// One script of the project. Its position in Project::scripts is the number by which events, rooms
// and instances refer to it.
struct Script {
    std::string name;
    // As the description gives it. ReadDescription resolves a relative name against the
    // description's folder.
    std::string file;
    // The compiled program, filled late: either read straight from a .twir file or read back from
    // the scratch folder after kelc has run. An empty program is a fault, so the writer finds at
    // least one byte here.
    std::vector<uint8_t> program;
    std::vector<std::string> tags;
};

// An object's "TW.Systems.physics" record, in the order it is written (the project's defaults
// for keys left out).
struct ObjectPhysics {
    // Integers rather than bools, because the description may give either form and the record
    // stores a whole word for each.
    int32_t object = 0, sensor = 0, shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    int32_t startAwake = 1, kinematic = 0;
    // The record holds their count before friction, while the points themselves follow the twelve
    // fixed words.
    std::vector<std::pair<float, float>> points;
};

// A room's "TW.Systems.physics" record.
struct RoomPhysics {
    // A room gets this record as soon as one of its physics keys is given. The keys left out then
    // keep these defaults, for example gravity (0, 10) and 0.1 metres per pixel.
    int32_t world = 0;
    float gravityX = 0.0f, gravityY = 10.0f, pixToMetres = 0.1f;
};

// One object as OBJT stores it. The optional members separate a key that was left out, which
// writes no component, from one given with its default value, which does.
struct Object {
    std::string name;
    // Index of the parent in Project::objects, or -1 for none. ReadDescription rejects chains that
    // loop, so following parents from an object ends at -1.
    int32_t parent = -1;
    bool persistent = false;
    bool visible = true;
    std::vector<Event> events;
    // WriteTags keeps pointers to this list while it writes, so the objects must stay in place
    // during that call.
    std::vector<std::string> tags;
    // The default sprite and mask; a component is written when either is given.
    std::optional<int32_t> sprite, mask;
    // Written as the collision component when given.
    std::optional<bool> solid;
    // Written as the physics component when any physics key is given.
    std::optional<ObjectPhysics> physics;
};

// One view, at most eight to a room. WriteRooms writes its fourteen values as plain words in the
// order of these members.
struct RoomView {
    bool enabled = false;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    // Index of the object the view follows, or -1 for none.
    int32_t follow = -1;
};

// One placed instance. The id is provisional until AssignInstanceIds has run, since instances
// without one depend on the highest id of the whole project.
struct RoomInstance {
    std::string name;  // empty: none
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;
    // Cleared when the description gives an id. A flag is needed because 0 is accepted as a given
    // id and so cannot stand for a missing one.
    bool autoId = true;
    // Index into Project::scripts, with -1 for no script; the same holds for creationCode below.
    int32_t preCreationCode = -1;
    float xscale = 1, yscale = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t creationCode = -1;
};

// A sprite placed on an assets layer. It has a name, unlike a LayerTile, and ReadRoom gives it one
// from its position when the description does not.
struct LayerSprite {
    std::string name;
    int32_t sprite = -1;
    int32_t x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    // A float here, whereas a RoomInstance's imageIndex is an integer; each is written in its own
    // form.
    float imageIndex = 0, angle = 0;
};

// A tile placed on an assets layer: the rectangle left, top, width, height within a sprite, drawn
// at x, y. The size defaults to 0, so it has to be given for the tile to cover anything.
struct LayerTile {
    int32_t x = 0, y = 0, sprite = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};

// Holds the members of every layer type side by side. The type decides which group WriteRooms
// writes, and ReadRoom rejects keys that belong to another type, so the unused groups keep their
// defaults.
struct RoomLayer {
    std::string name;
    int32_t id = 0;
    // One of the numbers in kLayerTypeNumbers: 1 background, 2 instances, 3 assets, 4 tilemap, 7
    // registered.
    int32_t type = 2;
    std::string kind;  // type 7
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    // background
    bool bgVisible = true, bgForeground = false, htiled = false, vtiled = false, stretch = false;
    // Index of the background's sprite, -1 for none. ReadRoom takes it as a number, not as a name.
    int32_t bgSprite = -1, speedType = 0;
    uint32_t bgColour = 0xFFFFFFFF;
    float bgImageIndex = 0, bgImageSpeed = 1;
    // instances
    std::vector<int32_t> instances;
    // Runs parallel to the instances list: the entry at k names the instance whose id belongs at
    // instances[k]. Both lists must grow together.
    std::vector<std::string> instanceNames;  // "" for an entry given as an id; names resolve once ids are known
    // assets: absent lists are written as offset 0
    std::optional<std::vector<LayerSprite>> sprites;
    // An empty list differs from an absent one: it writes an offset to a table with no entries,
    // where an absent list leaves the offset at 0.
    std::optional<std::vector<LayerTile>> tiles;
    // tilemap
    int32_t tileset = -1, cellsWide = 0, cellsHigh = 0;
    // Has cellsWide times cellsHigh entries. WriteRooms writes both sizes and then this list
    // without a count of its own, so the three must agree.
    std::vector<uint32_t> cells;
};

// One room as ROOM stores it. Layers list instances by id, so the room's layers are complete only
// after AssignInstanceIds.
struct Room {
    std::string name;
    int32_t width = 640, height = 480;
    bool persistent = false, enableViews = false;
    // Index into Project::scripts, or -1 when the room has no creation code.
    int32_t creationCode = -1;
    std::vector<RoomView> views;
    std::vector<RoomInstance> instances;
    std::vector<RoomLayer> layers;
    std::optional<RoomPhysics> physics;
};

// The window and pacing settings behind the "TW.Framework" component, which WriteOptions writes
// for each project, with or without an "options" key.
struct Framework {
    // One bit per entry of kFlagKeys in ReadFramework. The 0 here is not the effective default:
    // ReadDescription sets bits 1 and 2 before it applies the description's keys.
    uint32_t flags = 0;
    int32_t drawColour = 0xFFFFFF;
    int32_t scale = 0;
    int32_t windowColour = 0;
    std::string displayName;
    // Major, minor, build and revision, in the order of kVersionKeys.
    int32_t version[4] = {1, 0, 0, 0};
    int32_t sleepMargin = 10;
    int32_t gameSpeed = 60;
};

// The whole game in memory, and the sole thing passed from the reading phase to the writing phase.
// Indices between resources are positions in these vectors.
struct Project {
    std::string name;
    int32_t firstRoom = 0;
    int32_t width = 640;
    int32_t height = 480;
    // Starts as the description's counter. AssignInstanceIds raises it to the highest instance id
    // in the game.
    int32_t lastInstanceId = 100000;
    // Room indices. An entry given as a name holds -1 until the room names are resolved at the end
    // of reading.
    std::vector<int32_t> roomOrder;
    bool sandbox = true;
    // Without a value no "TW.Core" component is written. An empty string is a value, so it writes
    // the component with an empty text.
    std::optional<std::string> config;
    // The collision component's word: bit 0 useFastCollision, bit 1 collisionCompatibility.
    std::optional<uint32_t> collisionFlags;
    Framework framework;
    std::vector<Script> scripts;
    std::vector<wadtool::SpriteDescription> sprites;
    std::vector<wadtool::TilesetDescription> tilesets;
    std::vector<Object> objects;
    std::vector<Room> rooms;
    std::vector<wadtool::PathDescription> paths;
    std::vector<wadtool::FontDescription> fonts;
    std::vector<wadtool::ShaderDescription> shaders;
    std::vector<std::string> audioGroups;
    std::vector<tw::SoundDescription> sounds;
    wadtool::TextureSet textures;
    // Filled by CompileSpritePages as the last step of reading, and written by WritePageEntries.
    wadtool::CompiledPages pages;
};

// Reads one description file; `where` names the value being read in messages ("objects[2].events").
class DescriptionReader {
public:
    // Keeps just the file name for messages; the JSON values are passed to each call. References
    // and pointers returned by the methods point into the parsed document and are valid as long as
    // it lives.
    explicit DescriptionReader(std::string file) : file(std::move(file)) {}

    // Names the description itself as the faulty file. Faults in files that the description names
    // go through Fail with their own path.
    [[noreturn]] void Fault(const std::string& message) const { Fail(file, message); }

    // Rejects keys outside the given list, so a misspelt optional key is reported instead of
    // silently leaving its default in place. The value must already be known to be an object,
    // because rapidjson's member iteration requires it.
    void CheckKeys(const Value& object, const std::string& where, std::initializer_list<const char*> known) const {
        for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
            std::string key(it->name.GetString(), it->name.GetStringLength());
            bool found = false;
            // The whole list is compared as std::string against const char*, so the key's contents
            // are compared and not the pointers.
            for (const char* k : known) found = found || key == k;
            if (!found) Fault(Join(where, key) + ": unknown key");
        }
    }

    const Value& ObjectAt(const Value& v, const std::string& where) const {
        if (!v.IsObject()) Fault(where + " must be an object");
        return v;
    }

    // Gives a null pointer both for a missing key and for one whose value is null, so writing null
    // has the same effect as leaving the key out.
    const Value* Member(const Value& object, const char* key) const {
        auto it = object.FindMember(key);
        return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
    }

    std::string String(const Value& v, const std::string& where) const {
        if (!v.IsString()) Fault(where + " must be a string");
        std::string text(v.GetString(), v.GetStringLength());
        if (text.find('\0') != std::string::npos) Fault(where + " must not hold a zero character");
        return text;
    }

    // Accepts the signed and the unsigned 32-bit range and keeps the bits. The colour 4294967295
    // comes back as -1, and a cast to uint32_t turns it into 0xFFFFFFFF again. Fractions and
    // larger numbers are faults.
    int32_t Int(const Value& v, const std::string& where) const {
        if (v.IsInt()) return v.GetInt();
        if (v.IsUint()) return static_cast<int32_t>(v.GetUint());  // colours such as 0xFFFFFFFF
        Fault(where + " must be a 32-bit integer");
    }

    // Takes true, false or an integer, where any integer but 0 counts as true. A fraction or a
    // string is a fault.
    bool Bool(const Value& v, const std::string& where) const {
        if (v.IsBool()) return v.GetBool();
        if (v.IsInt()) return v.GetInt() != 0;
        Fault(where + " must be true or false");
    }

    const Value& Array(const Value& v, const std::string& where) const {
        if (!v.IsArray()) Fault(where + " must be an array");
        return v;
    }

    // Array is called in the loop condition, which runs before the first element is touched, so a
    // value that is no array is reported before it is indexed. The other loops over lists use the
    // same form.
    std::vector<std::string> Strings(const Value& v, const std::string& where) const {
        std::vector<std::string> out;
        for (rapidjson::SizeType i = 0; i < Array(v, where).Size(); ++i) out.push_back(String(v[i], Index(where, i)));
        return out;
    }

    // The description's root has an empty name, so a fault there reads "sounds: unknown key"
    // without a leading dot.
    static std::string Join(const std::string& where, const std::string& key) {
        return where.empty() ? key : where + "." + key;
    }
    static std::string Index(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

    const std::string file;
};

// Applies the keys that are present on top of what fw already holds. The caller must first have
// set the default flags and the display name, because this function does not restore either.
void ReadFramework(const DescriptionReader& r, const Value& v, Framework& fw) {
    const std::string where = "options.framework";
    r.ObjectAt(v, where);
    // The position is the bit number in the flags word: useNewAudio is bit 1, fullScreen is bit 4.
    // The order is part of the file's format.
    static const char* const kFlagKeys[] = {"interpolatePixels", "useNewAudio", "showCursor", "screenKey",
                                            "fullScreen",        "borderless",  "sizeable",   "stayOnTop"};
    static const char* const kVersionKeys[] = {"versionMajor", "versionMinor", "versionBuild", "versionRevision"};
    r.CheckKeys(v, where,
                {"interpolatePixels", "useNewAudio", "showCursor", "screenKey", "fullScreen", "borderless", "sizeable",
                 "stayOnTop", "drawColour", "scale", "windowColour", "displayName", "versionMajor", "versionMinor",
                 "versionBuild", "versionRevision", "sleepMargin", "gameSpeed"});
    // Clears a bit as well as setting it, because some flags are on by default. With the starting
    // value 0b110, "useNewAudio": false gives 0b100, and a key left out keeps its bit.
    for (int bit = 0; bit < 8; ++bit) {
        if (const Value* flag = r.Member(v, kFlagKeys[bit])) {
            if (r.Bool(*flag, where + "." + kFlagKeys[bit]))
                fw.flags |= 1u << bit;
            else
                fw.flags &= ~(1u << bit);
        }
    }
    auto intKey = [&](const char* key, int32_t& out) {
        if (const Value* x = r.Member(v, key)) out = r.Int(*x, where + "." + key);
    };
    intKey("drawColour", fw.drawColour);
    intKey("scale", fw.scale);
    intKey("windowColour", fw.windowColour);
    intKey("sleepMargin", fw.sleepMargin);
    intKey("gameSpeed", fw.gameSpeed);
    if (const Value* name = r.Member(v, "displayName")) fw.displayName = r.String(*name, where + ".displayName");
    for (int i = 0; i < 4; ++i) {
        const Value* x = r.Member(v, kVersionKeys[i]);
        if (!x) continue;
        // Versions are numbers or texts such as "2"; a text that is no number counts as 0, as the
        // game reads it.
        if (x->IsString()) {
            std::string text = r.String(*x, where + "." + kVersionKeys[i]);
            char* end = nullptr;
            errno = 0;
            // Reads the leading number and ignores what follows it, so "2b" gives 2. A text
            // without leading digits, or a value outside 32 bits such as "3000000000", gives 0.
            long long n = std::strtoll(text.c_str(), &end, 10);
            fw.version[i] =
                (end == text.c_str() || errno != 0 || n < INT32_MIN || n > INT32_MAX) ? 0 : static_cast<int32_t>(n);
        } else {
            fw.version[i] = r.Int(*x, where + "." + kVersionKeys[i]);
        }
    }
}

// Reads a whole file into memory. The name to report is separate from the path, so that a missing
// compiled program is reported under its script's name instead of its scratch file. An empty file
// gives an empty vector, which the callers reject where it matters.
std::vector<uint8_t> ReadFile(const std::string& path, const std::string& reportAs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(reportAs, std::string("cannot read: ") + std::strerror(errno));
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(reportAs, "cannot read");
    return bytes;
}

// Runs a program with its arguments as they are (no shell); returns its exit status, or -1.
int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which stay alive for the whole call. posix_spawnp
    // takes pointers to non-const characters, hence the cast.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument list must end with a null pointer, as posix_spawnp finds its length that way.
    args.push_back(nullptr);
    pid_t pid;
    // No file actions are given, so the child shares this program's standard output and error, and
    // what the compiler prints reaches the user directly.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended. Waiting again then is needed to
    // collect the exit status and not leave the child behind unread.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit status and counts as -1, the same result as a program
    // that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scratch folder for compiled scripts, removed when the tool ends.
class ScratchFolder {
public:
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    // On failure path stays empty, and the users of the folder check for that.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "wadtool-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    // Runs when ReadDescription returns or is left by an exception. The compiled programs must
    // therefore be read into memory before then. The error code overload keeps a failed removal
    // from throwing out of a destructor.
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

// A .js script to compile: its index among the scripts, its file and where its program goes.
struct ScriptSource {
    // Index into Project::scripts, used to put the program back in its place. The list of sources
    // skips .twir scripts, so a position in it is not a script index.
    size_t script;
    std::string file;
    // Path of the output in the scratch folder. Whether it exists after a failed run tells which
    // script was at fault.
    std::string program;
};

// Compiles every .js script of the project in one run of kelc: Node's start-up and the compiler's
// loading cost more than compiling a script, so they are paid once. kelc reports each faulty script
// itself (file:line:col: message) and writes only the programs that compiled; the first script left
// without a program is the one named here.
void CompileScripts(const Options& options, const std::vector<ScriptSource>& sources) {
    // A project without .js scripts does not need Node or kelc to be installed.
    if (sources.empty()) return;
    // Builds a command such as: node kelc.js --flatc flatc a.js -o 0.twir b.js -o 1.twir. Each
    // source is followed directly by its own -o pair.
    std::vector<std::string> argv = {options.node, options.kelc, "--flatc", options.flatc};
    for (const ScriptSource& s : sources) {
        // A file name that begins with '-' would read as an option.
        argv.push_back(s.file[0] == '-' ? "./" + s.file : s.file);
        argv.push_back("-o");
        argv.push_back(s.program);
    }
    int status = Run(argv);
    // With -1 there was no regular exit, so no single script can be blamed. The message gives the
    // command and is filed under the first source.
    if (status == -1) Fail(sources[0].file, "cannot run the script compiler " + options.node + " " + options.kelc);
    if (status == 0) return;
    for (const ScriptSource& s : sources)
        if (!fs::exists(s.program))
            Fail(s.file, "the script compiler failed (exit status " + std::to_string(status) + ")");
    // Reached when the compiler failed although each program exists. The first source then carries
    // the report, since the failure must still stop the build.
    Fail(sources[0].file, "the script compiler failed (exit status " + std::to_string(status) + ")");
}

// The layer type names of the description, parallel to kLayerTypeNumbers below: entry 4,
// "registered", has the number 7. The two tables must keep the same order and length, and ReadRoom
// loops over exactly five entries.
const char* const kLayerTypeNames[] = {"background", "instances", "assets", "tilemap", "registered"};
const int32_t kLayerTypeNumbers[] = {1, 2, 3, 4, 7};

// Accepts integers as well as fractions. The value is narrowed to a float, the form in which the
// game file holds it.
float Float(const DescriptionReader& r, const Value& v, const std::string& where) {
    if (!v.IsNumber()) r.Fault(where + " must be a number");
    return static_cast<float>(v.GetDouble());
}

// An integer key that may also be given as true or false.
int32_t IntOrBool(const DescriptionReader& r, const Value& v, const std::string& where) {
    return v.IsBool() ? (v.GetBool() ? 1 : 0) : r.Int(v, where);
}

// The object's physics keys; any of them makes the object's physics record.
void ReadObjectPhysics(const DescriptionReader& r, const Value& o, const std::string& where, Object& object) {
    static const char* const kKeys[] = {"physicsObject",        "physicsSensor",         "physicsShape",
                                        "physicsDensity",       "physicsRestitution",    "physicsGroup",
                                        "physicsLinearDamping", "physicsAngularDamping", "physicsFriction",
                                        "physicsStartAwake",    "physicsKinematic",      "physicsShapePoints"};
    // Looks for a key with a value before making the record, so an object without physics keys, or
    // with nothing but nulls there, gets no component.
    bool any = false;
    for (const char* key : kKeys) any = any || r.Member(o, key);
    if (!any) return;
    // Starts from the defaults in ObjectPhysics, which the keys then overwrite. An object that
    // gives nothing but "physicsDensity": 2 gets density 2, shape 1, friction 0.2 and so on.
    ObjectPhysics& ph = object.physics.emplace();
    // Pairs each integer key with the field it fills. The float keys need a loop of their own,
    // because one braced list can hold pairs of a single type only.
    for (auto [key, field] : {std::pair{"physicsObject", &ph.object}, std::pair{"physicsSensor", &ph.sensor},
                              std::pair{"physicsShape", &ph.shape}, std::pair{"physicsGroup", &ph.group},
                              std::pair{"physicsStartAwake", &ph.startAwake},
                              std::pair{"physicsKinematic", &ph.kinematic}}) {
        if (const Value* v = r.Member(o, key)) *field = IntOrBool(r, *v, where + "." + key);
    }
    for (auto [key, field] :
         {std::pair{"physicsDensity", &ph.density}, std::pair{"physicsRestitution", &ph.restitution},
          std::pair{"physicsLinearDamping", &ph.linearDamping}, std::pair{"physicsAngularDamping", &ph.angularDamping},
          std::pair{"physicsFriction", &ph.friction}}) {
        if (const Value* v = r.Member(o, key)) *field = Float(r, *v, where + "." + key);
    }
    if (const Value* points = r.Member(o, "physicsShapePoints")) {
        const std::string at = where + ".physicsShapePoints";
        for (rapidjson::SizeType k = 0; k < r.Array(*points, at).Size(); ++k) {
            const std::string pat = DescriptionReader::Index(at, k);
            const Value& point = r.ObjectAt((*points)[k], pat);
            r.CheckKeys(point, pat, {"x", "y"});
            // Both coordinates are required. The check also protects the indexing on the next
            // line, since rapidjson does not allow operator[] with a key that is absent.
            if (!r.Member(point, "x") || !r.Member(point, "y")) r.Fault(pat + " needs x and y");
            ph.points.emplace_back(Float(r, point["x"], pat + ".x"), Float(r, point["y"], pat + ".y"));
        }
    }
}

// Reads one room. The caller must have checked that the value is an object with a name, and the
// three tables must already be complete, because names are resolved here. Instance ids and the
// layers' lists of instance names stay open until AssignInstanceIds.
Room ReadRoom(const DescriptionReader& r, const Value& v, const std::string& where,
              const std::map<std::string, int32_t>& scripts, const std::map<std::string, int32_t>& objects,
              const std::map<std::string, int32_t>& tilesets) {
    r.CheckKeys(v, where, {"name", "width", "height", "persistent", "enableViews", "creationCode", "views",
                           "instances", "layers", "physicsWorld", "physicsWorldGravityX", "physicsWorldGravityY",
                           "physicsWorldPixToMetres"});
    // Turns a name into its index. A value that is no string is a fault too, so callers that also
    // accept a number test for a string first.
    auto lookUp = [&](const std::map<std::string, int32_t>& table, const Value& x, const std::string& at,
                      const char* kind) {
        std::string n = r.String(x, at);
        auto it = table.find(n);
        if (it == table.end()) r.Fault(at + ": no " + kind + " named " + n);
        return it->second;
    };
    // A script given by name, or none.
    auto script = [&](const Value& x, const std::string& at) { return lookUp(scripts, x, at, "script"); };
    auto intKey = [&](const Value& o, const char* key, const std::string& at, int32_t& out) {
        if (const Value* x = r.Member(o, key)) out = r.Int(*x, at + "." + key);
    };
    auto floatKey = [&](const Value& o, const char* key, const std::string& at, float& out) {
        if (const Value* x = r.Member(o, key)) out = Float(r, *x, at + "." + key);
    };
    auto boolKey = [&](const Value& o, const char* key, const std::string& at, bool& out) {
        if (const Value* x = r.Member(o, key)) out = r.Bool(*x, at + "." + key);
    };
    // Goes through Int, which accepts 4294967295 as -1, and casts back, so each 32-bit pattern
    // arrives unchanged.
    auto colourKey = [&](const Value& o, const char* key, const std::string& at, uint32_t& out) {
        if (const Value* x = r.Member(o, key)) out = static_cast<uint32_t>(r.Int(*x, at + "." + key));
    };

    Room room;
    // Indexed without a check because ReadDescription's pass over the room names has already
    // faulted on a missing one.
    room.name = r.String(v["name"], where + ".name");
    intKey(v, "width", where, room.width);
    intKey(v, "height", where, room.height);
    boolKey(v, "persistent", where, room.persistent);
    boolKey(v, "enableViews", where, room.enableViews);
    if (const Value* x = r.Member(v, "creationCode")) room.creationCode = script(*x, where + ".creationCode");
    // One key is enough to create the record. A second key replaces it with another set of
    // defaults, which does no harm because the values are read after this loop.
    for (const char* key : {"physicsWorld", "physicsWorldGravityX", "physicsWorldGravityY", "physicsWorldPixToMetres"}) {
        if (r.Member(v, key)) room.physics.emplace();
    }
    if (room.physics) {
        if (const Value* x = r.Member(v, "physicsWorld"))
            room.physics->world = x->IsBool() ? x->GetBool() : r.Int(*x, where + ".physicsWorld");
        floatKey(v, "physicsWorldGravityX", where, room.physics->gravityX);
        floatKey(v, "physicsWorldGravityY", where, room.physics->gravityY);
        floatKey(v, "physicsWorldPixToMetres", where, room.physics->pixToMetres);
    }

    if (const Value* views = r.Member(v, "views")) {
        for (rapidjson::SizeType i = 0; i < r.Array(*views, where + ".views").Size(); ++i) {
            std::string at = DescriptionReader::Index(where + ".views", i);
            const Value& o = r.ObjectAt((*views)[i], at);
            r.CheckKeys(o, at, {"enabled", "x", "y", "width", "height", "portX", "portY", "portWidth", "portHeight",
                                "hborder", "vborder", "hspeed", "vspeed", "follow"});
            RoomView view;
            boolKey(o, "enabled", at, view.enabled);
            intKey(o, "x", at, view.x);
            intKey(o, "y", at, view.y);
            intKey(o, "width", at, view.width);
            intKey(o, "height", at, view.height);
            intKey(o, "portX", at, view.portX);
            intKey(o, "portY", at, view.portY);
            intKey(o, "portWidth", at, view.portWidth);
            intKey(o, "portHeight", at, view.portHeight);
            intKey(o, "hborder", at, view.hborder);
            intKey(o, "vborder", at, view.vborder);
            intKey(o, "hspeed", at, view.hspeed);
            intKey(o, "vspeed", at, view.vspeed);
            // A string names an object and must match one; a number is taken as the index itself.
            if (const Value* x = r.Member(o, "follow"))
                view.follow = x->IsString() ? lookUp(objects, *x, at + ".follow", "object") : r.Int(*x, at + ".follow");
            room.views.push_back(view);
        }
        // Tested after the whole list is read, so a fault inside one of the views is reported
        // first.
        if (room.views.size() > 8) r.Fault(where + ".views: a room has at most eight views");
    }

    if (const Value* instances = r.Member(v, "instances")) {
        for (rapidjson::SizeType i = 0; i < r.Array(*instances, where + ".instances").Size(); ++i) {
            std::string at = DescriptionReader::Index(where + ".instances", i);
            const Value& o = r.ObjectAt((*instances)[i], at);
            r.CheckKeys(o, at, {"name", "object", "x", "y", "id", "xscale", "yscale", "imageSpeed", "imageIndex",
                                "colour", "angle", "creationCode", "preCreationCode"});
            RoomInstance inst;
            if (const Value* x = r.Member(o, "name")) inst.name = r.String(*x, at + ".name");
            const Value* object = r.Member(o, "object");
            // The object is the one key an instance must have; the rest have defaults.
            if (!object) r.Fault(at + ".object is missing");
            inst.object = lookUp(objects, *object, at + ".object", "object");
            intKey(o, "x", at, inst.x);
            intKey(o, "y", at, inst.y);
            // A given id counts towards the highest id of the project, after which the automatic
            // ids start.
            if (const Value* x = r.Member(o, "id")) {
                inst.id = r.Int(*x, at + ".id");
                inst.autoId = false;
                if (inst.id < 0) r.Fault(at + ".id must not be negative");
            }
            floatKey(o, "xscale", at, inst.xscale);
            floatKey(o, "yscale", at, inst.yscale);
            floatKey(o, "imageSpeed", at, inst.imageSpeed);
            intKey(o, "imageIndex", at, inst.imageIndex);
            colourKey(o, "colour", at, inst.colour);
            floatKey(o, "angle", at, inst.angle);
            if (const Value* x = r.Member(o, "creationCode")) inst.creationCode = script(*x, at + ".creationCode");
            if (const Value* x = r.Member(o, "preCreationCode"))
                inst.preCreationCode = script(*x, at + ".preCreationCode");
            room.instances.push_back(inst);
        }
    }

    if (const Value* layers = r.Member(v, "layers")) {
        // The layer ids used so far in this room. Another room may use the same ids again.
        std::set<int32_t> ids;
        for (rapidjson::SizeType i = 0; i < r.Array(*layers, where + ".layers").Size(); ++i) {
            std::string at = DescriptionReader::Index(where + ".layers", i);
            const Value& o = r.ObjectAt((*layers)[i], at);
            r.CheckKeys(o, at, {"name", "id", "type", "kind", "depth", "x", "y", "hspeed", "vspeed", "visible",
                                "background", "instances", "sprites", "tiles", "tilemap"});
            RoomLayer layer;
            // The default is the position plus 1 and takes part in the check for duplicates. If
            // the first layer gives id 2 and the second gives none, the second also gets 2 and the
            // description is rejected.
            layer.id = static_cast<int32_t>(i) + 1;
            const Value* type = r.Member(o, "type");
            if (!type) r.Fault(at + ".type is missing");
            std::string typeName = r.String(*type, at + ".type");
            // 0 marks a name that was not found, which works because no entry of kLayerTypeNumbers
            // is 0.
            layer.type = 0;
            for (int t = 0; t < 5; ++t)
                if (typeName == kLayerTypeNames[t]) layer.type = kLayerTypeNumbers[t];
            if (layer.type == 0)
                r.Fault(at + ".type: no layer type named " + typeName +
                        " (background, instances, assets, tilemap, registered)");
            // The type name doubles as the default name, except for instance layers, which get
            // "Instances" with a capital.
            layer.name = layer.type == 2 ? "Instances" : typeName;
            if (const Value* x = r.Member(o, "name")) layer.name = r.String(*x, at + ".name");
            intKey(o, "id", at, layer.id);
            if (!ids.insert(layer.id).second) r.Fault(at + ".id: the layer id " + std::to_string(layer.id) + " is used twice");
            intKey(o, "depth", at, layer.depth);
            floatKey(o, "x", at, layer.x);
            floatKey(o, "y", at, layer.y);
            floatKey(o, "hspeed", at, layer.hspeed);
            floatKey(o, "vspeed", at, layer.vspeed);
            boolKey(o, "visible", at, layer.visible);
            // Reports a key that the layer's type would not write. Without this, "tiles" on a
            // background layer would be read and then left out of the game file without a word.
            auto only = [&](const char* key, int32_t t) {
                if (r.Member(o, key) && layer.type != t) r.Fault(at + "." + key + " does not belong to a " + typeName + " layer");
            };
            only("kind", 7);
            only("background", 1);
            only("instances", 2);
            only("sprites", 3);
            only("tiles", 3);
            only("tilemap", 4);
            // The kind is what identifies a registered layer, so it is required here. The checks
            // above keep it off the other types.
            if (layer.type == 7) {
                const Value* kind = r.Member(o, "kind");
                if (!kind) r.Fault(at + ".kind is missing");
                layer.kind = r.String(*kind, at + ".kind");
            }
            if (const Value* b = r.Member(o, "background")) {
                std::string bat = at + ".background";
                r.ObjectAt(*b, bat);
                r.CheckKeys(*b, bat, {"visible", "foreground", "sprite", "htiled", "vtiled", "stretch", "colour",
                                      "imageIndex", "imageSpeed", "speedType"});
                boolKey(*b, "visible", bat, layer.bgVisible);
                boolKey(*b, "foreground", bat, layer.bgForeground);
                intKey(*b, "sprite", bat, layer.bgSprite);
                boolKey(*b, "htiled", bat, layer.htiled);
                boolKey(*b, "vtiled", bat, layer.vtiled);
                boolKey(*b, "stretch", bat, layer.stretch);
                colourKey(*b, "colour", bat, layer.bgColour);
                floatKey(*b, "imageIndex", bat, layer.bgImageIndex);
                floatKey(*b, "imageSpeed", bat, layer.bgImageSpeed);
                intKey(*b, "speedType", bat, layer.speedType);
            }
            if (const Value* list = r.Member(o, "instances")) {
                for (rapidjson::SizeType k = 0; k < r.Array(*list, at + ".instances").Size(); ++k) {
                    const Value& x = (*list)[k];
                    std::string kat = DescriptionReader::Index(at + ".instances", k);
                    // A name cannot be resolved yet, since its instance may still be waiting for
                    // an automatic id. The name is kept and -1 holds its place. Empty names are
                    // refused because an empty entry means that an id was given.
                    if (x.IsString()) {
                        layer.instanceNames.push_back(r.String(x, kat));
                        if (layer.instanceNames.back().empty()) r.Fault(kat + " must not be empty");
                        layer.instances.push_back(-1);
                    } else {
                        layer.instanceNames.emplace_back();
                        layer.instances.push_back(r.Int(x, kat));
                    }
                }
            }
            if (const Value* list = r.Member(o, "sprites")) {
                // Created before the loop, so that an empty list in the description still counts
                // as present.
                layer.sprites.emplace();
                for (rapidjson::SizeType k = 0; k < r.Array(*list, at + ".sprites").Size(); ++k) {
                    std::string kat = DescriptionReader::Index(at + ".sprites", k);
                    const Value& e = r.ObjectAt((*list)[k], kat);
                    r.CheckKeys(e, kat, {"name", "sprite", "x", "y", "xscale", "yscale", "colour", "imageSpeed",
                                         "speedType", "imageIndex", "angle"});
                    LayerSprite sprite;
                    // The number is the position in this layer's list, so the second unnamed
                    // sprite is "graphic_1". Two layers can hold the same default names.
                    sprite.name = "graphic_" + std::to_string(k);
                    if (const Value* x = r.Member(e, "name")) sprite.name = r.String(*x, kat + ".name");
                    intKey(e, "sprite", kat, sprite.sprite);
                    intKey(e, "x", kat, sprite.x);
                    intKey(e, "y", kat, sprite.y);
                    floatKey(e, "xscale", kat, sprite.xscale);
                    floatKey(e, "yscale", kat, sprite.yscale);
                    colourKey(e, "colour", kat, sprite.colour);
                    floatKey(e, "imageSpeed", kat, sprite.imageSpeed);
                    intKey(e, "speedType", kat, sprite.speedType);
                    floatKey(e, "imageIndex", kat, sprite.imageIndex);
                    floatKey(e, "angle", kat, sprite.angle);
                    layer.sprites->push_back(sprite);
                }
            }
            if (const Value* list = r.Member(o, "tiles")) {
                layer.tiles.emplace();
                for (rapidjson::SizeType k = 0; k < r.Array(*list, at + ".tiles").Size(); ++k) {
                    std::string kat = DescriptionReader::Index(at + ".tiles", k);
                    const Value& e = r.ObjectAt((*list)[k], kat);
                    r.CheckKeys(e, kat, {"x", "y", "sprite", "left", "top", "width", "height", "xscale", "yscale",
                                         "colour"});
                    LayerTile tile;
                    intKey(e, "x", kat, tile.x);
                    intKey(e, "y", kat, tile.y);
                    intKey(e, "sprite", kat, tile.sprite);
                    intKey(e, "left", kat, tile.left);
                    intKey(e, "top", kat, tile.top);
                    intKey(e, "width", kat, tile.width);
                    intKey(e, "height", kat, tile.height);
                    floatKey(e, "xscale", kat, tile.xscale);
                    floatKey(e, "yscale", kat, tile.yscale);
                    colourKey(e, "colour", kat, tile.colour);
                    layer.tiles->push_back(tile);
                }
            }
            if (const Value* t = r.Member(o, "tilemap")) {
                std::string tat = at + ".tilemap";
                r.ObjectAt(*t, tat);
                r.CheckKeys(*t, tat, {"tileset", "width", "height", "cells"});
                // A missing tileset also takes the second branch, where intKey finds nothing and
                // leaves -1.
                if (const Value* x = r.Member(*t, "tileset"); x && x->IsString())
                    layer.tileset = lookUp(tilesets, *x, tat + ".tileset", "tileset");
                else
                    intKey(*t, "tileset", tat, layer.tileset);
                intKey(*t, "width", tat, layer.cellsWide);
                intKey(*t, "height", tat, layer.cellsHigh);
                // Multiplies in 64 bits, since 65536 x 65536 would overflow a 32-bit product. 4096
                // x 4096 is exactly 2^24 and still allowed. The limit comes before the allocation
                // below, so a huge size faults instead of claiming memory.
                if (layer.cellsWide < 0 || layer.cellsHigh < 0 ||
                    int64_t{layer.cellsWide} * layer.cellsHigh > (int64_t{1} << 24))
                    r.Fault(tat + ": width and height must not be negative, nor hold more than 2^24 cells");
                // Without "cells" the map keeps its size and is filled with zero words.
                layer.cells.assign(static_cast<size_t>(layer.cellsWide) * static_cast<size_t>(layer.cellsHigh), 0);
                if (const Value* cells = r.Member(*t, "cells")) {
                    // The count must match exactly, because the file stores the sizes and the
                    // words but no separate count. A 2 x 1 map takes two words.
                    if (r.Array(*cells, tat + ".cells").Size() != layer.cells.size())
                        r.Fault(tat + ".cells must hold width x height words");
                    // Array has already checked the list in the condition above, so Size can be
                    // read directly here.
                    for (rapidjson::SizeType k = 0; k < cells->Size(); ++k)
                        layer.cells[k] = static_cast<uint32_t>(r.Int((*cells)[k], DescriptionReader::Index(tat + ".cells", k)));
                }
            }
            room.layers.push_back(std::move(layer));
        }
    }
    return room;
}

// Instances without an id take the next ids after every id given or counted; the project's
// counter then starts after all of them. Instance layers may list instances by name.
void AssignInstanceIds(const DescriptionReader& r, Project& p) {
    // Held in 64 bits so the comparison with INT32_MAX can be made before the increment. With a
    // counter of 100000 and a given id of 100005, the first automatic id is 100006.
    int64_t highest = p.lastInstanceId;
    // The given ids of all rooms are collected before any id is handed out. Otherwise an automatic
    // id in an early room could equal one given in a later room.
    for (const Room& room : p.rooms)
        for (const RoomInstance& inst : room.instances)
            if (!inst.autoId) highest = std::max<int64_t>(highest, inst.id);
    for (size_t ri = 0; ri < p.rooms.size(); ++ri) {
        Room& room = p.rooms[ri];
        for (size_t i = 0; i < room.instances.size(); ++i) {
            RoomInstance& inst = room.instances[i];
            // The numbering runs on from room to room. From 100000, two open instances in the
            // first room get 100001 and 100002, and one in the next room gets 100003.
            if (inst.autoId) {
                if (highest >= INT32_MAX) r.Fault("instance ids run past 2^31 - 1");
                inst.id = static_cast<int32_t>(++highest);
            }
        }
        // Built for each room after its ids are settled, so a layer can name instances of its own
        // room but not of another. Unnamed instances are left out and can be listed by id.
        std::map<std::string, int32_t> byName;
        for (const RoomInstance& inst : room.instances)
            if (!inst.name.empty()) byName[inst.name] = inst.id;
        for (size_t li = 0; li < room.layers.size(); ++li) {
            RoomLayer& layer = room.layers[li];
            for (size_t k = 0; k < layer.instanceNames.size(); ++k) {
                const std::string& n = layer.instanceNames[k];
                // An empty entry marks an instance given by id, whose number is already in place.
                if (n.empty()) continue;
                auto it = byName.find(n);
                if (it == byName.end())
                    r.Fault(DescriptionReader::Index("rooms", ri) + ".layers[" + std::to_string(li) +
                            "].instances: no instance named " + n + " in the room");
                layer.instances[k] = it->second;
            }
        }
    }
    // Fits in 32 bits: the start value and the given ids are 32-bit numbers, and the loop stops
    // with a fault before it passes INT32_MAX.
    p.lastInstanceId = static_cast<int32_t>(highest);
}

// Reads and checks the whole description and returns a Project that is ready to be written. The
// order matters: names are indexed before the references that use them, instance ids follow the
// rooms, and the costly work, compiling scripts and building pages, comes after the description's
// own faults have been reported.
Project ReadDescription(const Options& options) {
    const std::string& file = options.description;
    std::vector<uint8_t> text = ReadFile(file, file);
    rapidjson::Document doc;
    // The length is passed because the bytes read from the file do not end with a zero. The
    // document owns the values that the rest of this function points into, so it must live until
    // the end.
    doc.Parse(reinterpret_cast<const char*>(text.data()), text.size());
    if (doc.HasParseError())
        Fail(file, "invalid JSON at byte " + std::to_string(doc.GetErrorOffset()) + ": " +
                       rapidjson::GetParseError_En(doc.GetParseError()));
    DescriptionReader r(file);
    r.ObjectAt(doc, "the description");
    r.CheckKeys(doc, "", {"project", "options", "scripts", "sprites", "tilesets", "objects", "rooms", "paths", "fonts",
                          "shaders", "textures", "textureGroups", "audiogroups", "sounds"});
    // Empty when the description lies in the current folder. Joining a file name to an empty path
    // gives the name itself, so relative files still resolve.
    const fs::path base = fs::path(file).parent_path();

    Project p;
    const Value* project = r.Member(doc, "project");
    if (!project) r.Fault("project is missing");
    r.ObjectAt(*project, "project");
    r.CheckKeys(*project, "project", {"name", "firstRoom", "width", "height", "lastInstanceId", "roomOrder"});
    const Value* name = r.Member(*project, "name");
    if (!name) r.Fault("project.name is missing");
    p.name = r.String(*name, "project.name");
    // The display name defaults to the project name. It is set before ReadFramework, which
    // overwrites it when "displayName" is given.
    p.framework.displayName = p.name;
    // A room name cannot be resolved before the rooms are indexed, so a string is skipped here and
    // handled near the end.
    if (const Value* v = r.Member(*project, "firstRoom"); v && !v->IsString()) p.firstRoom = r.Int(*v, "project.firstRoom");
    if (const Value* v = r.Member(*project, "width")) p.width = r.Int(*v, "project.width");
    if (const Value* v = r.Member(*project, "height")) p.height = r.Int(*v, "project.height");
    if (const Value* v = r.Member(*project, "lastInstanceId")) p.lastInstanceId = r.Int(*v, "project.lastInstanceId");
    // Named rooms get a placeholder of -1, which keeps the positions in roomOrder equal to those
    // in the JSON list. The later pass relies on that to fill them in.
    if (const Value* v = r.Member(*project, "roomOrder")) {
        for (rapidjson::SizeType i = 0; i < r.Array(*v, "project.roomOrder").Size(); ++i)
            p.roomOrder.push_back(
                (*v)[i].IsString() ? -1 : r.Int((*v)[i], DescriptionReader::Index("project.roomOrder", i)));
    }
    if (p.width < 0 || p.height < 0) r.Fault("project.width and project.height must not be negative");

    if (const Value* opts = r.Member(doc, "options")) {
        r.ObjectAt(*opts, "options");
        r.CheckKeys(*opts, "options", {"sandbox", "config", "framework", "collision"});
        if (const Value* v = r.Member(*opts, "sandbox")) p.sandbox = r.Bool(*v, "options.sandbox");
        if (const Value* v = r.Member(*opts, "config")) p.config = r.String(*v, "options.config");
        if (const Value* v = r.Member(*opts, "collision")) {
            r.ObjectAt(*v, "options.collision");
            r.CheckKeys(*v, "options.collision", {"useFastCollision", "collisionCompatibility"});
            // The value is stored even when both flags are false, so an empty "collision" object
            // still writes the component, with the word 0. With "collisionCompatibility" alone set
            // to true the word is 2.
            uint32_t flags = 0;
            if (const Value* f = r.Member(*v, "useFastCollision"); f && r.Bool(*f, "options.collision.useFastCollision"))
                flags |= 1;
            if (const Value* c = r.Member(*v, "collisionCompatibility");
                c && r.Bool(*c, "options.collision.collisionCompatibility"))
                flags |= 2;
            p.collisionFlags = flags;
        }
        // Set before ReadFramework, because that function changes just the bits whose keys are
        // given. The branch without options needs the same value.
        p.framework.flags = 0b110;  // useNewAudio and showCursor
        if (const Value* v = r.Member(*opts, "framework")) ReadFramework(r, *v, p.framework);
    } else {
        p.framework.flags = 0b110;
    }

    // Names first, so that objects may name scripts and objects that come after them.
    std::map<std::string, int32_t> scriptIndex, objectIndex;
    // One set for all the resource kinds claimed below, so a script and a sprite cannot share a
    // name. Instance and layer names are not part of it.
    std::set<std::string> names;
    auto claim = [&](const std::string& n, const std::string& where) {
        if (n.empty()) r.Fault(where + " must not be empty");
        if (!names.insert(n).second) r.Fault(where + ": the name " + n + " is used twice");
    };
    const Value* scripts = r.Member(doc, "scripts");
    const Value* objects = r.Member(doc, "objects");
    // Checked once here, since the loops below call Size on these lists without going through
    // Array.
    if (scripts) r.Array(*scripts, "scripts");
    if (objects) r.Array(*objects, "objects");
    for (rapidjson::SizeType i = 0; scripts && i < scripts->Size(); ++i) {
        std::string where = DescriptionReader::Index("scripts", i);
        const Value& s = r.ObjectAt((*scripts)[i], where);
        r.CheckKeys(s, where, {"name", "file", "tags"});
        const Value* n = r.Member(s, "name");
        if (!n) r.Fault(where + ".name is missing");
        Script script;
        script.name = r.String(*n, where + ".name");
        claim(script.name, where + ".name");
        const Value* f = r.Member(s, "file");
        if (!f) r.Fault(where + ".file is missing");
        script.file = r.String(*f, where + ".file");
        if (const Value* t = r.Member(s, "tags")) script.tags = r.Strings(*t, where + ".tags");
        // The index is taken before the push, so it equals the position the script is about to
        // get.
        scriptIndex[script.name] = static_cast<int32_t>(p.scripts.size());
        p.scripts.push_back(std::move(script));
    }
    std::map<std::string, int32_t> spriteIndex;
    if (const Value* sprites = r.Member(doc, "sprites")) {
        // The two callbacks separate faults in the description from faults in a file that a sprite
        // names. The same pair is passed for tilesets, fonts and sounds.
        p.sprites = wadtool::ReadSprites(
            *sprites, base, [&](const std::string& message) { r.Fault(message); },
            [&](const std::string& path, const std::string& message) { Fail(path, message); });
        for (size_t i = 0; i < p.sprites.size(); ++i) {
            // A sprite with "named": false claims its name as well. It stays out of RREF, but
            // objects and tilesets can still refer to it by name.
            claim(p.sprites[i].name, DescriptionReader::Index("sprites", i) + ".name");
            spriteIndex[p.sprites[i].name] = static_cast<int32_t>(i);
        }
    }
    std::map<std::string, int32_t> tilesetIndex;
    if (const Value* tilesets = r.Member(doc, "tilesets")) {
        // Needs the finished spriteIndex, so the sprites have to be read first.
        p.tilesets = wadtool::ReadTilesets(
            *tilesets, base, spriteIndex, [&](const std::string& message) { r.Fault(message); },
            [&](const std::string& path, const std::string& message) { Fail(path, message); });
        for (size_t i = 0; i < p.tilesets.size(); ++i) {
            claim(p.tilesets[i].name, DescriptionReader::Index("tilesets", i) + ".name");
            tilesetIndex[p.tilesets[i].name] = static_cast<int32_t>(i);
        }
    }
    // A first pass that takes nothing but the names. The full pass over the objects comes later,
    // when parents, collision partners, scripts and sprites can all be looked up.
    for (rapidjson::SizeType i = 0; objects && i < objects->Size(); ++i) {
        std::string where = DescriptionReader::Index("objects", i);
        const Value& o = r.ObjectAt((*objects)[i], where);
        const Value* n = r.Member(o, "name");
        if (!n) r.Fault(where + ".name is missing");
        std::string objectName = r.String(*n, where + ".name");
        claim(objectName, where + ".name");
        objectIndex[objectName] = static_cast<int32_t>(i);
    }

    const Value* rooms = r.Member(doc, "rooms");
    if (rooms) r.Array(*rooms, "rooms");
    std::map<std::string, int32_t> roomIndex;
    // Indexes the room names ahead of ReadRoom. This pass also proves that each entry is an object
    // with a name, which ReadRoom takes for granted.
    for (rapidjson::SizeType i = 0; rooms && i < rooms->Size(); ++i) {
        std::string where = DescriptionReader::Index("rooms", i);
        const Value& o = r.ObjectAt((*rooms)[i], where);
        const Value* n = r.Member(o, "name");
        if (!n) r.Fault(where + ".name is missing");
        std::string roomName = r.String(*n, where + ".name");
        claim(roomName, where + ".name");
        roomIndex[roomName] = static_cast<int32_t>(i);
    }

    if (const Value* paths = r.Member(doc, "paths")) {
        for (rapidjson::SizeType i = 0; i < r.Array(*paths, "paths").Size(); ++i) {
            const std::string where = DescriptionReader::Index("paths", i);
            try {
                p.paths.push_back(wadtool::ReadPath((*paths)[i], where));
            } catch (const wadtool::PathDescriptionError& e) {
                r.Fault(e.message);
            }
            claim(p.paths.back().name, where + ".name");
        }
    }

    if (const Value* fonts = r.Member(doc, "fonts")) {
        p.fonts = wadtool::ReadFonts(
            *fonts, base, [&](const std::string& message) { r.Fault(message); },
            [&](const std::string& path, const std::string& message) { Fail(path, message); });
        for (size_t i = 0; i < p.fonts.size(); ++i) claim(p.fonts[i].name, DescriptionReader::Index("fonts", i) + ".name");
    }

    if (const Value* groups = r.Member(doc, "audiogroups")) {
        p.audioGroups = wadtool::ReadAudioGroups(*groups, [&](const std::string& message) { r.Fault(message); });
        for (size_t i = 0; i < p.audioGroups.size(); ++i)
            claim(p.audioGroups[i], DescriptionReader::Index("audiogroups", i));
    }
    if (const Value* sounds = r.Member(doc, "sounds")) {
        // Sounds need a group to belong to, so one is made when the list is missing or empty. It
        // claims its name like a group from the description, and a resource already called
        // "audiogroup_default" is then a duplicate.
        if (p.audioGroups.empty()) {
            p.audioGroups.push_back("audiogroup_default");
            claim(p.audioGroups[0], "audiogroups[0]");
        }
        // Receives the complete list of groups, since a sound may give its group by name.
        p.sounds = wadtool::ReadSounds(
            *sounds, base, p.audioGroups, [&](const std::string& message) { r.Fault(message); },
            [&](const std::string& path, const std::string& message) { Fail(path, message); });
        for (size_t i = 0; i < p.sounds.size(); ++i) claim(p.sounds[i].name, DescriptionReader::Index("sounds", i) + ".name");
    }

    if (const Value* shaders = r.Member(doc, "shaders")) {
        for (rapidjson::SizeType i = 0; i < r.Array(*shaders, "shaders").Size(); ++i) {
            const std::string where = DescriptionReader::Index("shaders", i);
            try {
                p.shaders.push_back(wadtool::ReadShader((*shaders)[i], base, where));
            } catch (const wadtool::ShaderDescriptionError& e) {
                r.Fault(e.message);
            }
            claim(p.shaders.back().name, where + ".name");
        }
    }

    // Takes names only and faults on a value of another type. Where a number is allowed too, the
    // caller tests for a string before calling.
    auto lookUp = [&](const std::map<std::string, int32_t>& table, const Value& v, const std::string& where,
                      const char* kind) {
        std::string n = r.String(v, where);
        auto it = table.find(n);
        if (it == table.end()) r.Fault(where + ": no " + kind + " named " + n);
        return it->second;
    };

    // The second pass over the objects. The index i is the same number the first pass recorded
    // under the object's name, and objects are pushed in this order, so the recorded indices stay
    // true.
    for (rapidjson::SizeType i = 0; objects && i < objects->Size(); ++i) {
        std::string where = DescriptionReader::Index("objects", i);
        const Value& o = (*objects)[i];
        r.CheckKeys(o, where,
                    {"name", "parent", "persistent", "visible", "events", "tags", "sprite", "mask", "solid",
                     "physicsObject", "physicsSensor", "physicsShape", "physicsDensity", "physicsRestitution",
                     "physicsGroup", "physicsLinearDamping", "physicsAngularDamping", "physicsFriction",
                     "physicsStartAwake", "physicsKinematic", "physicsShapePoints"});
        Object object;
        object.name = r.String(o["name"], where + ".name");
        if (const Value* v = r.Member(o, "parent")) {
            object.parent = lookUp(objectIndex, *v, where + ".parent", "object");
            // Caught here for a clearer message; longer loops are found by the chain check near
            // the end.
            if (object.parent == static_cast<int32_t>(i))
                r.Fault(where + ".parent: an object cannot be its own parent");
        }
        if (const Value* v = r.Member(o, "persistent")) object.persistent = r.Bool(*v, where + ".persistent");
        if (const Value* v = r.Member(o, "visible")) object.visible = r.Bool(*v, where + ".visible");
        if (const Value* v = r.Member(o, "solid")) object.solid = r.Bool(*v, where + ".solid");
        ReadObjectPhysics(r, o, where, object);
        if (const Value* v = r.Member(o, "tags")) object.tags = r.Strings(*v, where + ".tags");
        // A name is looked up among the sprites, while a number is stored as it stands, so -1 can
        // be given for none. Each field stays empty when its key is missing.
        for (auto [key, field] : {std::pair{"sprite", &object.sprite}, std::pair{"mask", &object.mask}}) {
            if (const Value* v = r.Member(o, key))
                *field = v->IsString() ? lookUp(spriteIndex, *v, where + "." + key, "sprite") : r.Int(*v, where + "." + key);
        }
        if (const Value* events = r.Member(o, "events")) {
            for (rapidjson::SizeType k = 0; k < r.Array(*events, where + ".events").Size(); ++k) {
                std::string at = DescriptionReader::Index(where + ".events", k);
                const Value& e = r.ObjectAt((*events)[k], at);
                r.CheckKeys(e, at, {"type", "subtype", "script"});
                Event event;
                const Value* type = r.Member(e, "type");
                if (!type) r.Fault(at + ".type is missing");
                if (type->IsString()) {
                    std::string typeName = r.String(*type, at + ".type");
                    // -1 marks a name that was not found. Type 0 is Create and could not serve for
                    // that.
                    event.type = -1;
                    for (int t = 0; t < kEventTypeCount; ++t)
                        if (typeName == kEventTypeNames[t]) event.type = t;
                    if (event.type < 0) r.Fault(at + ".type: no event type named " + typeName);
                } else {
                    event.type = r.Int(*type, at + ".type");
                    if (event.type < 0 || event.type >= kEventTypeCount) r.Fault(at + ".type: event types are 0 to 14");
                }
                if (const Value* sub = r.Member(e, "subtype")) {
                    // A name as subtype is accepted for type 4, Collision, where it becomes the
                    // other object's index. For the other types a string reaches Int and is
                    // reported as a fault. Without the key the subtype is 0.
                    if (sub->IsString() && event.type == 4)
                        event.subtype = lookUp(objectIndex, *sub, at + ".subtype", "object");
                    else
                        event.subtype = r.Int(*sub, at + ".subtype");
                    if (event.subtype < 0) r.Fault(at + ".subtype must not be negative");
                }
                const Value* script = r.Member(e, "script");
                if (!script) r.Fault(at + ".script is missing");
                event.script = lookUp(scriptIndex, *script, at + ".script", "script");
                object.events.push_back(event);
            }
        }
        p.objects.push_back(std::move(object));
    }
    // Runs after the objects and tilesets are indexed, since views, instances and tilemaps refer
    // to them by name.
    for (rapidjson::SizeType i = 0; rooms && i < rooms->Size(); ++i)
        p.rooms.push_back(
            ReadRoom(r, (*rooms)[i], DescriptionReader::Index("rooms", i), scriptIndex, objectIndex, tilesetIndex));
    AssignInstanceIds(r, p);
    if (project) {
        // Room order and first room may name rooms.
        if (const Value* v = r.Member(*project, "roomOrder")) {
            for (rapidjson::SizeType i = 0; i < v->Size(); ++i)
                if ((*v)[i].IsString())
                    p.roomOrder[i] = lookUp(roomIndex, (*v)[i], DescriptionReader::Index("project.roomOrder", i), "room");
        }
        if (const Value* v = r.Member(*project, "firstRoom"); v && v->IsString())
            p.firstRoom = lookUp(roomIndex, *v, "project.firstRoom", "room");
    }

    // A parent chain that comes back to where it started would never end when the game walks it.
    for (size_t i = 0; i < p.objects.size(); ++i) {
        int32_t at = p.objects[i].parent;
        // The limit is one step more than the number of objects, enough for the longest chain
        // without a loop.
        for (size_t steps = 0; at >= 0 && steps <= p.objects.size(); ++steps) {
            if (at == static_cast<int32_t>(i))
                r.Fault(DescriptionReader::Index("objects", i) + ".parent: the parent chain of " + p.objects[i].name +
                        " comes back to it");
            at = p.objects[static_cast<size_t>(at)].parent;
        }
    }

    try {
        // Both lists may be absent, in which case Member passes null pointers. An error that
        // carries no file name is a fault of the description itself.
        p.textures = wadtool::ReadTextures(r.Member(doc, "textures"), r.Member(doc, "textureGroups"), base);
    } catch (const wadtool::TextureDescriptionError& e) {
        Fail(e.file.empty() ? file : e.file, e.message);
    }

    // Declared after the description is checked, so earlier faults leave without making a folder.
    // It lives until this function ends, which covers both the compiled programs and the page
    // building.
    ScratchFolder scratch;
    std::vector<ScriptSource> toCompile;
    for (size_t i = 0; i < p.scripts.size(); ++i) {
        Script& s = p.scripts[i];
        // An absolute script path is used as it is, and a relative one starts from the
        // description's folder, not from the folder the tool was started in.
        fs::path source = fs::path(s.file).is_absolute() ? fs::path(s.file) : base / s.file;
        std::string ext = source.extension().string();
        if (!fs::is_regular_file(source)) Fail(source.string(), "no such file (script " + s.name + ")");
        if (ext == ".js") {
            if (scratch.path.empty()) Fail(source.string(), "cannot make a scratch folder for the compiled script");
            // Numbered programs: two scripts may share a file name in different folders.
            toCompile.push_back({i, source.string(), (fs::path(scratch.path) / (std::to_string(i) + ".twir")).string()});
        } else if (ext == ".twir") {
            // Already compiled, so it is loaded directly and does not join the list for kelc.
            s.program = ReadFile(source.string(), source.string());
            if (s.program.empty()) Fail(source.string(), "the program is empty");
        } else {
            Fail(source.string(), "a script file ends in .js or .twir");
        }
    }
    // All sources have been checked for existence and extension by now, so a wrong file name is
    // reported before the compiler starts.
    CompileScripts(options, toCompile);
    for (const ScriptSource& c : toCompile) {
        std::vector<uint8_t>& program = p.scripts[c.script].program;
        // Reads from the scratch file but reports under the script's own name, because the scratch
        // path would mean nothing to the user.
        program = ReadFile(c.program, c.file);
        if (program.empty()) Fail(c.file, "the program is empty");
    }
    try {
        // Checked even for projects without .js scripts, since the page building uses the folder
        // too. The ToolError thrown here passes the handler below untouched.
        if (scratch.path.empty()) Fail(file, "cannot make a scratch folder for the texture pages");
        // The folder the game file goes into. An output name without a folder gives an empty path,
        // which is replaced by "." so that the call gets a real folder.
        fs::path assets = fs::path(options.output).parent_path();
        // Comes last because it works on the finished lists of sprites, tilesets, fonts and
        // textures together. Its page entries go to p.pages.
        wadtool::CompileSpritePages(p.sprites, p.tilesets, p.fonts, p.textures, scratch.path,
                                    assets.empty() ? fs::path(".") : assets,
                                    p.pages);
    } catch (const wadtool::TextureDescriptionError& e) {
        Fail(e.file.empty() ? file : e.file, e.message);
    }
    return p;
}

// Writes the table from resource names to indices. Indices restart at 0 for each kind, so the
// first script and the first sprite both carry 0, and the name is what tells the entries apart.
void WriteResourceRefs(tw::WAD& wad, const Project& p) {
    wad.BeginChunk("RREF");
    // Collected before writing because the record list needs its count up front, and unnamed
    // sprites make that count differ from the sum of the list sizes.
    std::vector<std::pair<std::string, uint32_t>> refs;
    for (size_t i = 0; i < p.scripts.size(); ++i) refs.emplace_back(p.scripts[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.sprites.size(); ++i)
        if (p.sprites[i].named) refs.emplace_back(p.sprites[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.tilesets.size(); ++i) refs.emplace_back(p.tilesets[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.objects.size(); ++i) refs.emplace_back(p.objects[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.rooms.size(); ++i) refs.emplace_back(p.rooms[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.paths.size(); ++i) refs.emplace_back(p.paths[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.fonts.size(); ++i) refs.emplace_back(p.fonts[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.shaders.size(); ++i) refs.emplace_back(p.shaders[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.sounds.size(); ++i) refs.emplace_back(p.sounds[i].name, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.audioGroups.size(); ++i) refs.emplace_back(p.audioGroups[i], static_cast<uint32_t>(i));
    tw::WriteRecordList(wad, refs.size(), [&](size_t i) {
        wad.WriteStringRef(refs[i].first);
        wad.WriteByte(0);  // the reference's bytes A and B
        wad.WriteByte(0);
        wad.WriteUInt32(refs[i].second);
    });
}

// PRJT holds a single record, written through the same record list as the other chunks. Signed
// values are cast to words with their bits kept.
void WriteProject(tw::WAD& wad, const Project& p) {
    wad.BeginChunk("PRJT");
    tw::WriteRecordList(wad, 1, [&](size_t) {
        wad.WriteStringRef(p.name);
        wad.WriteUInt32(static_cast<uint32_t>(p.firstRoom));
        wad.WriteUInt32(static_cast<uint32_t>(p.width));
        wad.WriteUInt32(static_cast<uint32_t>(p.height));
        wad.WriteUInt32(0);
        wad.WriteUInt32(static_cast<uint32_t>(p.lastInstanceId));
        wad.WriteUInt32(static_cast<uint32_t>(p.roomOrder.size()));
        // The indices follow their count directly, without an offset table, as each one is a plain
        // word.
        for (int32_t room : p.roomOrder) wad.WriteUInt32(static_cast<uint32_t>(room));
    });
}

// A component list: [size of the rest][count][offsets], then each component's record.
void WriteComponentList(tw::WAD& wad, const std::vector<std::pair<std::string, std::function<void()>>>& components) {
    uint64_t sizeWord = wad.Position();
    wad.WriteUInt32(0);
    // Reserves a slot for each component. The offsets are not known until the records are written,
    // so each slot is patched when its record begins.
    std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(components.size()));
    for (size_t i = 0; i < components.size(); ++i) {
        wad.PatchOffset(slots[i]);
        wad.WriteStringRef(components[i].first);
        components[i].second();
    }
    // The size does not count its own four bytes. With the size word at 100 and the list ending at
    // 148, it is 148 - 100 - 4 = 44.
    wad.PatchUInt32(sizeWord, static_cast<uint32_t>(wad.Position() - sizeWord - 4));
}

// Writes the single options record. "TW.Framework" is present in each game, while the text and the
// collision rules add their components just when the description gives them.
void WriteOptions(tw::WAD& wad, const Project& p) {
    wad.BeginChunk("OPTN");
    tw::WriteRecordList(wad, 1, [&](size_t) {
        wad.WriteUInt32(2);  // the record's version
        wad.WriteUInt32(p.sandbox ? 0 : kSandboxOffBit);
        // Four words that stay zero but must be written, as the component list comes after them.
        for (int i = 0; i < 4; ++i) wad.WriteUInt32(0);
        std::vector<std::pair<std::string, std::function<void()>>> components;
        components.emplace_back("TW.Framework", [&] {
            const Framework& fw = p.framework;
            // The order of these writes is the component's layout and differs from the order of
            // keys in the description. A changed order would give the game the wrong values.
            wad.WriteUInt32(fw.flags);
            wad.WriteUInt32(static_cast<uint32_t>(fw.drawColour));
            wad.WriteUInt32(static_cast<uint32_t>(fw.scale));
            wad.WriteUInt32(static_cast<uint32_t>(fw.windowColour));
            wad.WriteStringRef(fw.displayName);
            for (int32_t v : fw.version) wad.WriteUInt32(static_cast<uint32_t>(v));
            wad.WriteUInt32(static_cast<uint32_t>(fw.sleepMargin));
            wad.WriteUInt32(static_cast<uint32_t>(fw.gameSpeed));
        });
        // Tests whether the text was given, not whether it is empty, so "config": "" still writes
        // the component.
        if (p.config) components.emplace_back("TW.Core", [&] { wad.WriteStringRef(*p.config); });
        if (p.collisionFlags)
            components.emplace_back("TW.Systems.collision", [&] { wad.WriteUInt32(*p.collisionFlags); });
        WriteComponentList(wad, components);
    });
}

// A record is a name and the offset of a block that holds the program's length and bytes. The
// block follows its record directly, after some padding.
void WriteScripts(tw::WAD& wad, const Project& p) {
    wad.BeginChunk("SCPT");
    tw::WriteRecordList(wad, p.scripts.size(), [&](size_t i) {
        const Script& s = p.scripts[i];
        wad.WriteStringRef(s.name);
        // Remembers where the offset word is. Its value depends on the padding and is filled in
        // afterwards.
        uint64_t blockOffset = wad.Position();
        wad.WriteUInt32(0);
        // The program's bytes start 8-aligned, so the game reads its doubles in place.
        while ((wad.Position() + 4) % 8 != 0) wad.WriteByte(0);
        // Patched after the padding, so the offset leads to the length word. If the offset word
        // ends at 104, four zero bytes follow, the length goes to 108 and the program starts at
        // 112, a multiple of 8.
        wad.PatchOffset(blockOffset);
        wad.WriteUInt32(static_cast<uint32_t>(s.program.size()));
        wad.WriteBytes(s.program.data(), s.program.size());
    });
}

// The physics records: 48 bytes and the points for an object, 32 for a room (four unused zeros
// after the world flag).
void WriteObjectPhysics(tw::WAD& wad, const ObjectPhysics& ph) {
    wad.WriteUInt32(static_cast<uint32_t>(ph.object));
    wad.WriteUInt32(static_cast<uint32_t>(ph.sensor));
    wad.WriteUInt32(static_cast<uint32_t>(ph.shape));
    wad.WriteFloat(ph.density);
    wad.WriteFloat(ph.restitution);
    wad.WriteUInt32(static_cast<uint32_t>(ph.group));
    wad.WriteFloat(ph.linearDamping);
    wad.WriteFloat(ph.angularDamping);
    // The count sits among the fixed words, ahead of friction, and not next to the points. It has
    // to stay the ninth word for the reader to find the rest.
    wad.WriteUInt32(static_cast<uint32_t>(ph.points.size()));
    wad.WriteFloat(ph.friction);
    wad.WriteUInt32(static_cast<uint32_t>(ph.startAwake));
    wad.WriteUInt32(static_cast<uint32_t>(ph.kinematic));
    // Two floats a point, after the fixed 48 bytes. Three points make the record 48 + 24 = 72
    // bytes long.
    for (const auto& [x, y] : ph.points) {
        wad.WriteFloat(x);
        wad.WriteFloat(y);
    }
}

void WriteRoomPhysics(tw::WAD& wad, const RoomPhysics& ph) {
    wad.WriteUInt32(static_cast<uint32_t>(ph.world));
    // These four words bring the record to eight words, 32 bytes, and keep gravity at its place.
    for (int i = 0; i < 4; ++i) wad.WriteUInt32(0);
    wad.WriteFloat(ph.gravityX);
    wad.WriteFloat(ph.gravityY);
    wad.WriteFloat(ph.pixToMetres);
}

// A record holds the fixed words, a table of events and a component list. The component list
// starts where the last event ends, so the blocks must be written in this order.
void WriteObjects(tw::WAD& wad, const Project& p) {
    wad.BeginChunk("OBJT");
    tw::WriteRecordList(wad, p.objects.size(), [&](size_t i) {
        const Object& o = p.objects[i];
        wad.WriteStringRef(o.name);
        wad.WriteUInt32(static_cast<uint32_t>(o.parent));
        wad.WriteUInt32(o.persistent ? 1 : 0);
        wad.WriteUInt32(o.visible ? 1 : 0);
        // Also called for an object without events, since the table's count is part of the record
        // even when it is zero.
        std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(o.events.size()));
        for (size_t k = 0; k < o.events.size(); ++k) {
            wad.PatchOffset(slots[k]);
            wad.WriteUInt32(static_cast<uint32_t>(o.events[k].subtype));
            wad.WriteUInt32(static_cast<uint32_t>(o.events[k].type));
            wad.WriteUInt32(static_cast<uint32_t>(o.events[k].script));
        }
        std::vector<std::pair<std::string, std::function<void()>>> components;
        // One key is enough to write both words, and the one left out becomes -1. An object with
        // neither writes no component, which differs from one with -1 for both.
        if (o.sprite || o.mask)
            components.emplace_back("TW.Systems.spritemanager", [&] {
                wad.WriteUInt32(static_cast<uint32_t>(o.sprite.value_or(-1)));
                wad.WriteUInt32(static_cast<uint32_t>(o.mask.value_or(-1)));
            });
        // "solid": false still writes the component, with the word 0.
        if (o.solid) components.emplace_back("TW.Systems.collision", [&] { wad.WriteUInt32(*o.solid ? 1 : 0); });
        if (o.physics) components.emplace_back("TW.Systems.physics", [&] { WriteObjectPhysics(wad, *o.physics); });
        WriteComponentList(wad, components);
    });
}

// A room record: the header, then the views, the instances and the layers, each block where the
// game's cursor expects it (a layer's header, its type data and its component list back to back),
// and the room's own component list last.
void WriteRooms(tw::WAD& wad, const Project& p) {
    // A project without rooms gets no ROOM chunk, in contrast to OBJT, which is written with an
    // empty list.
    if (p.rooms.empty()) return;
    wad.BeginChunk("ROOM");
    tw::WriteRecordList(wad, p.rooms.size(), [&](size_t ri) {
        const Room& room = p.rooms[ri];
        wad.WriteStringRef(room.name);
        wad.WriteUInt32(static_cast<uint32_t>(room.creationCode));
        wad.WriteUInt32(static_cast<uint32_t>(room.width));
        wad.WriteUInt32(static_cast<uint32_t>(room.height));
        wad.WriteUInt32(room.persistent ? 1 : 0);
        wad.WriteUInt32(room.enableViews ? 1 : 0);

        std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(room.views.size()));
        for (size_t i = 0; i < room.views.size(); ++i) {
            const RoomView& v = room.views[i];
            wad.PatchOffset(slots[i]);
            // The views' order of words. The braced list needs one element type, so the bool is
            // turned into an int first.
            for (int32_t word : {v.enabled ? 1 : 0, v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth,
                                 v.portHeight, v.hborder, v.vborder, v.hspeed, v.vspeed, v.follow})
                wad.WriteUInt32(static_cast<uint32_t>(word));
        }

        // The vector is used again for each block. The view slots have all been patched by now and
        // are no longer needed.
        slots = wad.ReserveOffsetTable(static_cast<uint32_t>(room.instances.size()));
        for (size_t i = 0; i < room.instances.size(); ++i) {
            const RoomInstance& inst = room.instances[i];
            wad.PatchOffset(slots[i]);
            // An instance without a name passes no text at all, which is kept apart from passing
            // an empty one.
            if (inst.name.empty())
                wad.WriteStringRef(std::nullopt);
            else
                wad.WriteStringRef(inst.name);
            wad.WriteUInt32(static_cast<uint32_t>(inst.x));
            wad.WriteUInt32(static_cast<uint32_t>(inst.y));
            wad.WriteUInt32(static_cast<uint32_t>(inst.object));
            wad.WriteUInt32(static_cast<uint32_t>(inst.id));
            wad.WriteUInt32(static_cast<uint32_t>(inst.preCreationCode));
            wad.WriteFloat(inst.xscale);
            wad.WriteFloat(inst.yscale);
            wad.WriteFloat(inst.imageSpeed);
            wad.WriteUInt32(static_cast<uint32_t>(inst.imageIndex));
            wad.WriteUInt32(inst.colour);
            wad.WriteFloat(inst.angle);
            wad.WriteUInt32(static_cast<uint32_t>(inst.creationCode));
        }

        slots = wad.ReserveOffsetTable(static_cast<uint32_t>(room.layers.size()));
        for (size_t i = 0; i < room.layers.size(); ++i) {
            const RoomLayer& l = room.layers[i];
            wad.PatchOffset(slots[i]);
            wad.WriteStringRef(l.name);
            wad.WriteUInt32(static_cast<uint32_t>(l.id));
            wad.WriteUInt32(static_cast<uint32_t>(l.type));
            // A registered layer names its kind in this field. The other types put a zero word in
            // its place.
            if (l.type == 7)
                wad.WriteStringRef(l.kind);
            else
                wad.WriteUInt32(0);
            wad.WriteUInt32(static_cast<uint32_t>(l.depth));
            wad.WriteFloat(l.x);
            wad.WriteFloat(l.y);
            wad.WriteFloat(l.hspeed);
            wad.WriteFloat(l.vspeed);
            wad.WriteUInt32(l.visible ? 1 : 0);
            // Writes the part of the layer that depends on its type, directly after the common
            // header. Each case must match the game's reader word for word, since no size is
            // stored for this part.
            switch (l.type) {
                case 1:
                    for (int32_t word : {l.bgVisible ? 1 : 0, l.bgForeground ? 1 : 0, l.bgSprite, l.htiled ? 1 : 0,
                                         l.vtiled ? 1 : 0, l.stretch ? 1 : 0})
                        wad.WriteUInt32(static_cast<uint32_t>(word));
                    wad.WriteUInt32(l.bgColour);
                    wad.WriteFloat(l.bgImageIndex);
                    wad.WriteFloat(l.bgImageSpeed);
                    wad.WriteUInt32(static_cast<uint32_t>(l.speedType));
                    break;
                case 2:
                    // The ids are final here: AssignInstanceIds has replaced the placeholders of
                    // instances listed by name.
                    wad.WriteUInt32(static_cast<uint32_t>(l.instances.size()));
                    for (int32_t id : l.instances) wad.WriteUInt32(static_cast<uint32_t>(id));
                    break;
                case 3: {
                    // The words for the two lists come first, tiles before sprites, and start at
                    // 0. A list that is absent leaves its 0, and one that is present patches its
                    // word when its table begins.
                    const uint64_t tileList = wad.Position();
                    wad.WriteUInt32(0);
                    const uint64_t spriteList = wad.Position();
                    wad.WriteUInt32(0);
                    wad.WriteUInt32(0);  // a third list the game does not read
                    if (l.sprites) {
                        // The sprites are written before the tiles although their word comes
                        // second. The offsets make the order of the tables free.
                        wad.PatchOffset(spriteList);
                        std::vector<uint64_t> entries = wad.ReserveOffsetTable(static_cast<uint32_t>(l.sprites->size()));
                        for (size_t k = 0; k < l.sprites->size(); ++k) {
                            const LayerSprite& e = (*l.sprites)[k];
                            wad.PatchOffset(entries[k]);
                            wad.WriteStringRef(e.name);
                            wad.WriteUInt32(static_cast<uint32_t>(e.sprite));
                            wad.WriteUInt32(static_cast<uint32_t>(e.x));
                            wad.WriteUInt32(static_cast<uint32_t>(e.y));
                            wad.WriteFloat(e.xscale);
                            wad.WriteFloat(e.yscale);
                            wad.WriteUInt32(e.colour);
                            wad.WriteFloat(e.imageSpeed);
                            wad.WriteUInt32(static_cast<uint32_t>(e.speedType));
                            wad.WriteFloat(e.imageIndex);
                            wad.WriteFloat(e.angle);
                        }
                    }
                    if (l.tiles) {
                        wad.PatchOffset(tileList);
                        std::vector<uint64_t> entries = wad.ReserveOffsetTable(static_cast<uint32_t>(l.tiles->size()));
                        for (size_t k = 0; k < l.tiles->size(); ++k) {
                            const LayerTile& e = (*l.tiles)[k];
                            wad.PatchOffset(entries[k]);
                            // Nine words, the last two fixed at zero, before the scales and the
                            // colour.
                            for (int32_t word : {e.x, e.y, e.sprite, e.left, e.top, e.width, e.height, 0, 0})
                                wad.WriteUInt32(static_cast<uint32_t>(word));
                            wad.WriteFloat(e.xscale);
                            wad.WriteFloat(e.yscale);
                            wad.WriteUInt32(e.colour);
                        }
                    }
                    break;
                }
                case 4:
                    wad.WriteUInt32(static_cast<uint32_t>(l.tileset));
                    wad.WriteUInt32(static_cast<uint32_t>(l.cellsWide));
                    wad.WriteUInt32(static_cast<uint32_t>(l.cellsHigh));
                    // No count precedes the cells. The reader gets it from the two sizes above,
                    // which ReadRoom has matched to the length of this list.
                    for (uint32_t cell : l.cells) wad.WriteUInt32(cell);
                    break;
                // Type 7 ends up here: a registered layer has no data beyond its kind in the
                // header.
                default:
                    break;
            }
            // The empty list is written for each layer because the next block begins after it;
            // leaving it out would shift whatever follows.
            WriteComponentList(wad, {});
        }
        std::vector<std::pair<std::string, std::function<void()>>> components;
        if (room.physics) components.emplace_back("TW.Systems.physics", [&] { WriteRoomPhysics(wad, *room.physics); });
        WriteComponentList(wad, components);
    });
}

// Writes the distinct tag texts, then one record for each tagged asset with that asset's tags.
// Scripts come first, then objects, and assets without tags are skipped.
void WriteTags(tw::WAD& wad, const Project& p) {
    struct Tagged {
        int type;
        int32_t index;
        // Points into the Project, which is const here and outlives the call, so the lists need
        // not be copied.
        const std::vector<std::string>* tags;
    };
    std::vector<Tagged> assets;
    for (size_t i = 0; i < p.scripts.size(); ++i)
        if (!p.scripts[i].tags.empty())
            assets.push_back({kAssetTypeScript, static_cast<int32_t>(i), &p.scripts[i].tags});
    for (size_t i = 0; i < p.objects.size(); ++i)
        if (!p.objects[i].tags.empty())
            assets.push_back({kAssetTypeObject, static_cast<int32_t>(i), &p.objects[i].tags});
    // Without a tagged asset the chunk is left out altogether. This has to be decided before
    // BeginChunk.
    if (assets.empty()) return;
    std::vector<std::string> distinct;
    // Used together with distinct: the set answers whether a tag was met before, the vector keeps
    // the order of first use. A script tagged ui, hero and an object tagged hero, boss give ui,
    // hero, boss.
    std::set<std::string> seen;
    for (const Tagged& a : assets)
        for (const std::string& t : *a.tags)
            if (seen.insert(t).second) distinct.push_back(t);

    wad.BeginChunk("TAGS");
    wad.WriteUInt32(1);  // the chunk's version
    wad.WriteUInt32(static_cast<uint32_t>(distinct.size()));
    for (const std::string& t : distinct) wad.WriteStringRef(t);
    tw::WriteRecordList(wad, assets.size(), [&](size_t i) {
        wad.WriteByte(0);  // the high part of the asset key
        wad.WriteByte(static_cast<uint8_t>(assets[i].type));
        wad.WriteUInt32(static_cast<uint32_t>(assets[i].index));
        // A record list inside a record list. The asset's tags are written as texts again, not as
        // positions in the list of distinct tags.
        tw::WriteRecordList(wad, assets[i].tags->size(), [&](size_t k) { wad.WriteStringRef((*assets[i].tags)[k]); });
    });
}

// Returns an exit status when the program should end at once, or -1 to go on. Arguments are
// handled from left to right, so a faulty option before --help is reported and the help is not
// shown.
int ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again. The value is taken as it is, even when it begins with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail("wadtool", a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            options.output = value();
        } else if (a == "--kelc") {
            options.kelc = value();
        } else if (a == "--flatc") {
            options.flatc = value();
        } else if (a == "--node") {
            options.node = value();
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("wadtool", "unknown option " + a + " (see --help)");
        } else if (options.description.empty()) {
            options.description = a;
        } else {
            Fail("wadtool", "more than one description: " + options.description + " and " + a);
        }
    }
    // Checked after the loop, so the description and the options can come in any order.
    if (options.description.empty()) Fail("wadtool", "no project description given (see --help)");
    if (options.output.empty()) Fail("wadtool", "no output file given (-o)");
    return -1;
}

// Writes the game next to its final name and moves it there only when every step succeeded, so a
// failed run leaves no game file (and an older one stays as it was).
void WriteGame(const Project& p, const std::string& output) {
    fs::path target(output);
    fs::path temporary = target;
    // Appends to the file name and not as a new path element, so the temporary file lies in the
    // target's folder and the rename stays within one file system. The process id keeps two runs
    // for the same output apart.
    temporary += ".partial-" + std::to_string(::getpid());
    bool ok;
    std::string error;
    std::vector<std::string> groupFiles;  // the audio-group files, written beside the game
    std::pair<std::string, std::string> waveError;  // file, message
    {
        // The block limits the writer's lifetime: it is destroyed before the file is renamed or
        // removed.
        tw::WAD wad(temporary.string(), p.name, false);
        WriteResourceRefs(wad, p);
        WriteProject(wad, p);
        WriteOptions(wad, p);
        WriteScripts(wad, p);
        if (!p.sprites.empty()) wadtool::WriteSprites(wad, p.sprites);
        wadtool::WriteTilesets(wad, p.tilesets);
        WriteObjects(wad, p);
        WriteRooms(wad, p);
        wadtool::WritePaths(wad, p.paths);
        if (!p.fonts.empty()) wadtool::WriteFonts(wad, p.fonts);
        wadtool::WriteShaders(wad, p.shaders);
        // Groups before sounds: a sound joins its group as it is read.
        if (!p.audioGroups.empty()) tw::WriteAudioGroupsToWAD(wad, p.audioGroups);
        if (!p.sounds.empty()) tw::WriteSoundsToWAD(wad, p.sounds);
        if (!p.audioGroups.empty()) {
            tw::WaveformsResult waves = tw::WriteWaveformsToWAD(wad);
            // Stored before the result is checked, so that files written ahead of a failure are
            // known and can be removed below.
            groupFiles = waves.groupFiles;
            if (!waves.ok) waveError = {waves.errorFile, waves.error};
        }
        wadtool::WritePageEntries(wad, p.pages);
        wadtool::WriteTextures(wad, p.textures);
        WriteTags(wad, p);
        // Finish comes after the last chunk, and its result decides whether the file may take the
        // final name. The error text has to be copied out while the writer still exists.
        ok = wad.Finish();
        error = wad.ErrorText();
    }
    std::error_code ec;
    if (!ok || !waveError.first.empty()) {
        fs::remove(temporary, ec);
        for (const std::string& f : groupFiles) fs::remove(f, ec);
        // A writer that finished well means that the waveforms were the fault, and the message
        // names that sound file. If the writer failed as well, its error is the one reported.
        if (ok) Fail(waveError.first, waveError.second);
        // The writer names the file it opened; report the one the user asked for.
        Fail(output, error.empty() ? "cannot write" : error);
    }
    // Replaces an existing game file in one step, so another program sees either the old file or
    // the complete new one.
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        Fail(output, "cannot write: " + ec.message());
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options;
        int early = ParseArguments(argc, argv, options);
        // The request for help ends here with 0. Faults in the arguments do not come back as a
        // value, they arrive as a ToolError.
        if (early >= 0) return early;
        Project project = ReadDescription(options);
        WriteGame(project, options.output);
        return 0;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "%s: %s\n", e.file.c_str(), e.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wadtool: %s\n", e.what());
        return 1;
    }
}

// json_stringify, json_parse, json_encode and json_decode: the marker texts, cycles, nested data
// structures, duplicate keys and what the readers make of invalid text.
const show = show_debug_message;
function attempt(f) {
  try {
    f();
    show("no error");
  } catch (e) {
    show(`${e}`);
  }
}

// Values JSON cannot express travel as marker strings and come back.
const odd = [NaN, Infinity, -Infinity, int64(-255), int64(4294967296)];
const oddText = json_stringify(odd);
show(oddText);
const back = json_parse(oddText);
show(`${is_nan(back[0])} ${back[1] === Infinity} ${back[2] === -Infinity} ${is_int64(back[3])} ${back[3] == -255} ${back[4] == 4294967296}`);
const kept = json_parse(oddText, undefined, true);
show(`${kept[0]} ${kept[3]} ${is_string(kept[3])}`);
show(is_string(json_parse("\"@i64@$i64$\"")));
show(json_parse("\"@i64@ 0x1F$i64$\"") == 31);

// Writing a struct: members holding methods are left out, undefined writes null, a struct met
// inside itself writes null there, the same struct twice on two branches is written twice.
const shared = { v: 1 };
const s = { name: "box", f: function () {}, u: undefined, left: shared, right: shared };
s.self = s;
show(json_stringify(s));
show(json_stringify([function () {}]));
show(json_stringify(function () {}));
show(json_stringify({ a: [1, { b: "x" }] }, true));
show(json_stringify({ a: 1, b: 2 }, false, function (key, value) { return key == "a" ? value * 10 : value; }));
attempt(() => json_stringify(1, false, 5));

// Data structures: json_encode nests lists and maps, json_stringify names them.
const list = ds_list_create();
ds_list_add(list, 1, "two", int64(3));
const inner = ds_map_create();
ds_map_add(inner, "k", true);
const map = ds_map_create();
ds_map_add(map, "list", list);
ds_map_add(map, "map", inner);
const grid = ds_grid_create(2, 2);
ds_map_add(map, "grid", grid);
show(json_encode(map));
show(json_stringify({ list: list, map: inner, grid: grid }));
const others = ds_map_create();
ds_map_add(others, "stack", ds_stack_create());
ds_map_add(others, "queue", ds_queue_create());
ds_map_add(others, "priority", ds_priority_create());
show(json_encode(others));
show(json_stringify([ds_stack_create(), ds_queue_create(), ds_priority_create()]));
show(json_encode(ds_map_create()));
show(json_encode(ds_map_create(), true));
const badKey = ds_map_create();
ds_map_add(badKey, 1.5, "x");
attempt(() => json_encode(badKey));
attempt(() => json_encode(list));

// Decoding: objects become maps, arrays lists, anything else is stored under "default".
const decoded = json_decode("{\"a\":[1,{\"b\":2}],\"a\":0,\"n\":\"@@nan$$\"}");
show(json_encode(decoded));
show(is_nan(ds_map_find_value(decoded, "n")));
const listRoot = json_decode("[1,2]");
show(`${ds_list_size(ds_map_find_value(listRoot, "default"))} ${ds_map_is_list(listRoot, "default")}`);
show(`${ds_map_is_list(decoded, "a")} ${ds_list_is_map(ds_map_find_value(decoded, "a"), 1)} ${ds_list_is_map(ds_map_find_value(decoded, "a"), 0)}`);
show(json_encode(json_decode("5")));
show(json_decode(5));
show(json_encode(json_decode("[1,")));

// Parsing: the last of duplicate keys wins, invalid text gives null after the reviver saw it,
// and a reviver returning undefined keeps the member.
show(json_parse("{\"a\":1,\"a\":2}").a);
show(json_parse("{bad"));
const seen = [];
show(json_parse("[1,", function (key, value) { seen[array_length(seen)] = `${key}=${value}`; return value; }));
show(seen);
const revived = json_parse("{\"a\":1,\"b\":[2]}", function (key, value) { return key == "a" ? undefined : value; });
show(`${variable_struct_exists(revived, "a")} ${revived.a} ${revived.b[0]}`);
show(json_parse(12));
attempt(() => json_parse("1", 5));

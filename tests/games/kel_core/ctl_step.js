// One frame of a small arena: the controller rolls hit points for every enemy (the boss is one too),
// aims at each, moves a marker through a matrix stack, sorts and summarises the damage, copies the
// boss's stats and reads a line of comma-separated values, then ends the game.
function ctl_step() {
  random_set_seed(2024);

  const ids = [];
  with (obj_enemy) {
    this.hp = irandom_range(10, 99);
    ids.push(real(this.id));
  }
  const first = ids[ids.length - 1];
  show_debug_message(string("{0} enemies, ids from {1}", array_length(ids), first));

  with (obj_enemy) {
    const dir = point_direction(other.x, other.y, this.x, this.y);
    const dist = point_distance(other.x, other.y, this.x, this.y);
    show_debug_message(string("{0} #{1} hp {2} at {3} degrees, {4} away",
      this.kind, real(this.id) - first, this.hp, round(dir), floor(dist)));
  }

  matrix_stack_clear();
  matrix_stack_push(matrix_build(10, 20, 0, 0, 0, 0, 1, 1, 1));
  matrix_stack_push(matrix_build(0, 0, 0, 0, 0, 90, 2, 2, 1));
  const v = matrix_transform_vertex(matrix_stack_top(), 1, 0, 0);
  show_debug_message(string("marker at {0}, {1}, {2}", round(v[0]), round(v[1]), round(v[2])));
  matrix_stack_pop();
  matrix_stack_pop();
  show_debug_message("stack empty again: " + string(matrix_stack_is_empty()));

  const hps = [];
  with (obj_enemy) hps.push(this.hp);
  array_sort(hps, false);
  const strong = array_filter(hps, (h) => h >= 50);
  const halved = array_map(hps, (h) => h / 2);
  show_debug_message("hit points high to low: " + string(hps));
  show_debug_message("strong: " + string_join_ext(" ", strong));
  show_debug_message("halved: " + string(halved));
  show_debug_message(string("mean {0}, median {1}, max {2}", mean(hps[0], hps[1], hps[2], hps[3]),
    median(hps[0], hps[1], hps[2], hps[3]), max(hps[0], hps[1], hps[2], hps[3])));

  const boss = instance_find(obj_boss, 0);
  const copy = variable_clone(boss.stats);
  copy.drops[0] = "map";
  // A struct that refers to itself is copied level by level, down to a copy that refers to the source.
  let levels = 0;
  for (let s = copy; s !== boss.stats && levels < 1000; s = s.self) levels++;
  show_debug_message(string("boss drops {0}, copy drops {1}, nested copies before the source: {2}",
    boss.stats.drops, copy.drops, levels));

  const line = "sword,12,shield,,potion";
  const fields = string_split(line, ",", true);
  show_debug_message(string("{0} fields: {1}", array_length(fields), string_join("|", fields[0], fields[1], fields[2], fields[3])));
  show_debug_message("damage roll: " + string(irandom(20)) + ", chance " + string(random(1) < 0.5));

  game_end();
}

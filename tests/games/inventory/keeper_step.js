// One stage a step: the inventory's entries, a flood through the cellar's grid, the goods picked by
// value, every structure written to text and read back, and the inventory and a struct through JSON.
function keeper_step() {
  this.stage += 1;
  const say = show_debug_message;
  const inventory = this.inventory;

  if (this.stage == 1) {
    say("stage 1: the inventory");
    for (let key = ds_map_find_first(inventory); !is_undefined(key); key = ds_map_find_next(inventory, key)) {
      const value = ds_map_find_value(inventory, key);
      if (ds_map_is_list(inventory, key)) {
        const items = [];
        for (let i = 0; i < ds_list_size(value); i++) items.push(ds_list_find_value(value, i));
        say(`  ${key}: a list of ${items.join(", ")}`);
      } else {
        say(`  ${key}: ${value}`);
      }
    }
    return;
  }

  if (this.stage == 2) {
    say("stage 2: water floods the cellar from its drain");
    // # is wall, . is floor; the flood counts each cell's steps from the drain.
    const rows = ["#######", "#..#..#", "#..#..#", "#.....#", "#######"];
    const grid = ds_grid_create(7, 5);
    for (let y = 0; y < 5; y++)
      for (let x = 0; x < 7; x++) ds_grid_set(grid, x, y, string_char_at(rows[y], x + 1) == "#" ? -1 : -2);
    const queue = ds_queue_create();
    ds_grid_set(grid, 1, 1, 0);
    ds_queue_enqueue(queue, [1, 1]);
    let reached = 0;
    while (!ds_queue_empty(queue)) {
      const cell = ds_queue_dequeue(queue);
      reached += 1;
      const steps = ds_grid_get(grid, cell[0], cell[1]);
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
        const nx = cell[0] + dx;
        const ny = cell[1] + dy;
        if (ds_grid_get(grid, nx, ny) == -2) {
          ds_grid_set(grid, nx, ny, steps + 1);
          ds_queue_enqueue(queue, [nx, ny]);
        }
      }
    }
    for (let y = 0; y < 5; y++) {
      let line = "";
      for (let x = 0; x < 7; x++) {
        const v = ds_grid_get(grid, x, y);
        line += v < 0 ? "#" : `${v}`;
      }
      say(`  ${line}`);
    }
    say(`  ${reached} cells flooded, the farthest ${ds_grid_get(grid, 5, 1)} steps away`);
    this.cellar = grid;
    ds_queue_destroy(queue);
    return;
  }

  if (this.stage == 3) {
    say("stage 3: the most valuable goods go to market");
    const goods = ds_priority_create();
    ds_priority_add(goods, "rope", 4);
    ds_priority_add(goods, "silver ring", 75);
    ds_priority_add(goods, "lantern", 12);
    ds_priority_add(goods, "old map", 30);
    ds_priority_add(goods, "gem", 140);
    for (let i = 0; i < 3; i++) {
      const value = ds_priority_find_priority(goods, ds_priority_find_max(goods));
      const item = ds_priority_delete_max(goods);
      say(`  sold ${item} for ${value}`);
      ds_map_replace(inventory, "gold", ds_map_find_value(inventory, "gold") + value);
    }
    say(`  ${ds_priority_size(goods)} left, the cheapest ${ds_priority_find_min(goods)}; gold now ${ds_map_find_value(inventory, "gold")}`);
    this.goods = goods;
    return;
  }

  if (this.stage == 4) {
    say("stage 4: every structure written down and read back");
    const bag = ds_map_find_value(inventory, "bag");
    const listCopy = ds_list_create();
    ds_list_read(listCopy, ds_list_write(bag));
    say(`  list: ${ds_list_size(listCopy)} items, the second ${ds_list_find_value(listCopy, 1)}`);

    const mapCopy = ds_map_create();
    ds_map_read(mapCopy, ds_map_write(inventory));
    say(`  map: ${ds_map_size(mapCopy)} entries, owner ${ds_map_find_value(mapCopy, "owner")}, gold ${ds_map_find_value(mapCopy, "gold")}`);

    const gridCopy = ds_grid_create(1, 1);
    ds_grid_read(gridCopy, ds_grid_write(this.cellar));
    say(`  grid: ${ds_grid_width(gridCopy)} x ${ds_grid_height(gridCopy)}, the far corner ${ds_grid_get(gridCopy, 5, 1)}`);

    const queue = ds_queue_create();
    ds_queue_enqueue(queue, "bread", "cheese", "apples");
    const queueCopy = ds_queue_create();
    ds_queue_read(queueCopy, ds_queue_write(queue));
    say(`  queue: ${ds_queue_size(queueCopy)} waiting, first ${ds_queue_head(queueCopy)}, last ${ds_queue_tail(queueCopy)}`);

    const goodsCopy = ds_priority_create();
    ds_priority_read(goodsCopy, ds_priority_write(this.goods));
    say(`  priority: ${ds_priority_size(goodsCopy)} goods, the dearest ${ds_priority_find_max(goodsCopy)}`);

    const stack = ds_stack_create();
    ds_stack_push(stack, "plate 1", "plate 2");
    const stackCopy = ds_stack_create();
    ds_stack_read(stackCopy, ds_stack_write(stack));
    say(`  stack: ${ds_stack_size(stackCopy)} plates, on top ${ds_stack_top(stackCopy)}`);
    return;
  }

  if (this.stage == 5) {
    say("stage 5: the inventory as JSON and back");
    const text = json_encode(inventory);
    say(`  ${text}`);
    const decoded = json_decode(text);
    const bag = ds_map_find_value(decoded, "bag");
    say(`  decoded: gold ${ds_map_find_value(decoded, "gold")}, bag is a list: ${ds_map_is_list(decoded, "bag")}, holding ${ds_list_size(bag)}`);
    say(`  encoded again, in the new map's own order: ${json_encode(decoded)}`);

    const ledger = { day: 3, keeper: "Ada", sold: ["gem", "silver ring", "old map"], till: { gold: ds_map_find_value(inventory, "gold"), open: false } };
    const ledgerText = JSON.stringify(ledger, undefined, 2);
    say(ledgerText);
    const back = JSON.parse(ledgerText);
    say(`  parsed: ${back.keeper} sold ${back.sold.length} goods, the till holds ${back.till.gold}`);
    say(`  and writes the same: ${JSON.stringify(back, undefined, 2) == ledgerText}`);
    game_end(0);
  }
}

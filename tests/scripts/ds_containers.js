// Stacks, queues, priority queues and grids driven from a script: the values they hold stay
// alive through collections, and every kind survives its text form.
function label(i) { return `item${i}`; }

const stack = ds_stack_create();
for (let i = 0; i < 5; i++) ds_stack_push(stack, label(i), { n: i });
const popped = ds_stack_pop(stack);
show_debug_message(`stack: size ${ds_stack_size(stack)}, popped n=${popped.n}, top ${ds_stack_top(stack)}`);

const queue = ds_queue_create();
for (let i = 1; i <= 40; i++) ds_queue_enqueue(queue, label(i));
let taken = "";
for (let i = 0; i < 21; i++) taken = ds_queue_dequeue(queue);
show_debug_message(`queue: size ${ds_queue_size(queue)}, last taken ${taken}, head ${ds_queue_head(queue)}, tail ${ds_queue_tail(queue)}`);

const goods = ds_priority_create();
ds_priority_add(goods, "apple", 5);
ds_priority_add(goods, "bread", 1);
ds_priority_add(goods, "cheese", 1);
ds_priority_add(goods, "dates", 9);
show_debug_message(`priority: min ${ds_priority_find_min(goods)}, max ${ds_priority_find_max(goods)}`);
show_debug_message(`priority: taken ${ds_priority_delete_min(goods)} then ${ds_priority_delete_min(goods)}`);
const nothing = ds_priority_create();
show_debug_message(`priority: empty delete_min gives ${ds_priority_delete_min(nothing)}`);

const grid = ds_grid_create(5, 5);
ds_grid_set_disk(grid, 2, 2, 1, "#");
for (let y = 0; y < 5; y++) {
  let row = "";
  for (let x = 0; x < 5; x++) row = `${row}${ds_grid_get(grid, x, y) === "#" ? "#" : "."}`;
  show_debug_message(row);
}
ds_grid_set(grid, 0, 0, "ab");
ds_grid_add(grid, 0, 0, label(7));
show_debug_message(`grid: joined ${ds_grid_get(grid, 0, 0)}`);

// Garbage between the stores and the reads: only what the structures hold keeps their values.
let junk = [];
for (let i = 0; i < 2000; i++) junk = [label(i), { i }];

const stackText = ds_stack_write(stack);
const stackCopy = ds_stack_create();
ds_stack_read(stackCopy, stackText);
let fromText = "";
while (!ds_stack_empty(stackCopy)) fromText = `${fromText} ${ds_stack_pop(stackCopy)}`;
show_debug_message(`stack text:${fromText}`);

const queueCopy = ds_queue_create();
ds_queue_read(queueCopy, ds_queue_write(queue), true);
show_debug_message(`queue text: size ${ds_queue_size(queueCopy)}, head ${ds_queue_head(queueCopy)}, tail ${ds_queue_tail(queueCopy)}`);

const goodsCopy = ds_priority_create();
ds_priority_read(goodsCopy, ds_priority_write(goods));
show_debug_message(`priority text: min ${ds_priority_find_min(goodsCopy)}, max ${ds_priority_find_max(goodsCopy)}`);

const gridCopy = ds_grid_create(1, 1);
ds_grid_read(gridCopy, ds_grid_write(grid));
show_debug_message(`grid text: ${ds_grid_width(gridCopy)} x ${ds_grid_height(gridCopy)}, (0, 0) ${ds_grid_get(gridCopy, 0, 0)}, (2, 2) ${ds_grid_get(gridCopy, 2, 2)}, sum of row 4 ${ds_grid_get_sum(gridCopy, 0, 4, 4, 4)}`);

// The console names each kind; ds_exists knows each kind's number until the structure is destroyed.
show_debug_message([stack, queue, goods, grid]);
show_debug_message(`exists: ${ds_exists(stack, ds_type_stack)} ${ds_exists(queue, ds_type_queue)} ${ds_exists(goods, ds_type_priority)} ${ds_exists(grid, ds_type_grid)} ${ds_exists(stack, ds_type_queue)}`);
ds_stack_destroy(stack);
show_debug_message(`exists after destroy: ${ds_exists(stack, ds_type_stack)}`);
try {
  ds_stack_size(stack);
} catch (e) {
  show_debug_message(e);
}

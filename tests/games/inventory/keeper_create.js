// The store keeper keeps the inventory: a map of counts and purses with a nested list of the bag's
// contents. Each step of the game does one stage of the day's bookkeeping (keeper_step).
function keeper_create() {
  this.stage = 0;
  this.inventory = ds_map_create();
  ds_map_add(this.inventory, "owner", "Ada");
  ds_map_add(this.inventory, "gold", 120);
  ds_map_add(this.inventory, "potions", 3);
  const bag = ds_list_create();
  ds_list_add(bag, "rope", "lantern", "map");
  ds_map_add_list(this.inventory, "bag", bag);
  show_debug_message(`inventory made: ${ds_map_size(this.inventory)} entries, a bag of ${ds_list_size(bag)}`);
}

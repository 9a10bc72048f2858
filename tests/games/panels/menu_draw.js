// Each box of the menu as an outline, deeper boxes lighter, with the names of the innermost ones.
function menu_draw() {
  draw_clear(0x302010);
  for (const box of this.boxes) {
    const shade = 0x404040 + 0x202020 * box.depth;
    draw_set_colour(shade);
    draw_rectangle(box.left, box.top, box.left + box.width - 1, box.top + box.height - 1, true);
    draw_set_colour(0xFFFFFF);
    if (box.leaf) draw_text(box.left + 3, box.top + 3, box.name);
  }
}

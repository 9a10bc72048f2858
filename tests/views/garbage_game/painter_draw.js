// Far more small objects than the heap limit of the run would hold, made and dropped in a Draw
// event; the game ends after the first one.
function painter_draw() {
  let kept = null;
  for (let i = 0; i < 120000; i++) kept = { i, s: [i] };
  show_debug_message(`Draw: ${kept.i + 1} made`);
  game_end(0);
}

// Makes `count` small objects that die at once (each an object holding an array), and says where
// it ran. Far more of them are made than the heap limit of the run would hold.
function churn(where, count) {
  let kept = null;
  for (let i = 0; i < count; i++) kept = { i, s: [i] };
  show_debug_message(`${where}: ${kept.i + 1} made`);
}

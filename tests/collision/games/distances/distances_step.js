// The distances from the calling instance's box: a 16 x 16 mover with its origin at the top left
// (box 100..115 both ways), and maskless instances, whose boxes are their truncated positions.
function distances_step() {
  const m = instance_create_depth(100, 100, 0, obj_mover);
  show_debug_message(`distance_to_point 3 right, 4 below the corner (115, 115): ${distance_to_point.call(m, 118, 119)}`);
  show_debug_message(`distance_to_point 3 left, 4 above the corner (100, 100): ${distance_to_point.call(m, 97, 96)}`);
  show_debug_message(`distance_to_point inside the box: ${distance_to_point.call(m, 107, 115)}`);
  show_debug_message(`distance_to_point of NaN: ${distance_to_point.call(m, NaN, 0)}`);
  show_debug_message(`distance_to_point of a struct measures from (0, 0): ${distance_to_point.call({}, 3, 4)}`);

  show_debug_message(`distance_to_object of the only mover: ${distance_to_object.call(m, obj_mover)}`);
  const other = instance_create_depth(115, 90, 0, obj_mover);
  show_debug_message(`distance_to_object, boxes sharing the column 115: ${distance_to_object.call(m, obj_mover)}`);
  other.x = 116;
  show_debug_message(`distance_to_object, boxes side by side: ${distance_to_object.call(m, obj_mover)}`);
  other.x = 200;
  other.y = 300;
  show_debug_message(`distance_to_object by instance (gaps 85 and 185): ${distance_to_object.call(m, other)}`);
  // 32-bit sums of the squares overflow from about 46,341 pixels on.
  const far = instance_create_depth(60000, 100, 0, obj_far);
  show_debug_message(`distance_to_object 59885 pixels away: ${distance_to_object.call(m, obj_far)}`);
  far.x = -50000;
  far.y = -50000;
  show_debug_message(`distance_to_object across both axes: ${distance_to_object.call(m, far)}`);
  show_debug_message(`distance_to_object of all takes the nearest: ${distance_to_object.call(m, -3)}`);
  instance_destroy.call(other);
  show_debug_message(`a destroyed instance is not measured: ${distance_to_object.call(m, obj_mover)}`);
  for (const target of [NaN, -2147483648, -4, 99999])
    show_debug_message(`distance_to_object of ${target}: ${distance_to_object.call(m, target)}`);
  show_debug_message(`distance_to_object of a struct: ${distance_to_object.call({}, obj_far)}`);
  show("distance_to_object of a string", () => distance_to_object.call(m, "far"));
  game_end();
}

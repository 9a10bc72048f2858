// The Kel maths and random built-ins in a loop: roots and powers, degree trigonometry with its
// snapping, directions and distances, the vector parts with their fraction snap, angle
// differences, clamping, interpolation, rounding, min and max, and two draws a turn. The draws
// enter the checksum only through their range, so the generators need not agree.
function run(count) {
  let total = 0;
  for (let i = 0; i < count; i++) {
    const x = (i % 1000) * 0.37 - 150;
    const y = (i % 777) * 0.53 - 200;
    total += floor(sqrt(abs(x)) * 100) + floor(power(abs(y) + 1, 0.5) * 10) + floor(ln(abs(y) + 1) * 100);
    total += floor(dsin(x) * 1000) + floor(dcos(y) * 1000) + floor(arctan2(y, x) * 100);
    total += floor(point_direction(0, 0, x, y)) + floor(point_distance(x, 0, 0, y));
    total += floor(lengthdir_x(100, x)) + floor(lengthdir_y(100, y));
    total += floor(angle_difference(x, y)) + floor(lerp(x, y, 0.25));
    total += clamp(floor(x), -50, 50) + ceil(y) + sign(x) + round(x * 0.1);
    total += floor(max(x, y, 0)) + floor(min(x, y, 0));
    total += (irandom(9) <= 9 ? 1 : 0) + (random(1) >= 0 ? 1 : 0);
    total = total % 1000003;
  }
  return total;
}

show_debug_message(run(300000));

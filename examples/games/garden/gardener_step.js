// The gardener: the arrow keys or WASD move it two pixels a frame, hedges stop it; it catches the
// fireflies it touches, and a wasp's sting sends it back to the gate. Without a player at the keys it
// walks by itself to the nearest firefly the wasps leave it a safe way to.
function gardener_step() {
  const g = globalThis.garden;
  if (g.ending > 0) return;
  if (this.safe > 0) {
    this.safe--;
    this.image_alpha = this.safe % 10 < 5 ? 0.3 : 1;
  }
  let dx = 0, dy = 0;
  if (g.autopilot) {
    [dx, dy] = gardener_autopilot(this, g);
  } else {
    dx = (keyboard_check(vk_right) || keyboard_check(ord("D"))) - (keyboard_check(vk_left) || keyboard_check(ord("A")));
    dy = (keyboard_check(vk_down) || keyboard_check(ord("S"))) - (keyboard_check(vk_up) || keyboard_check(ord("W")));
  }
  gardener_move(this, g, dx * 2, 0);
  gardener_move(this, g, 0, dy * 2);

  const firefly = instance_place(this.x, this.y, obj_firefly);
  if (typeof firefly !== "number") {
    instance_destroy(firefly);
    g.score += 10;
    g.left--;
    audio_play_sound(snd_catch, 5, false);
    show_debug_message(`frame ${g.frame}: a firefly caught, score ${g.score}, ${g.left} left`);
    if (g.left === 0) {
      g.score += g.seconds - Math.floor(g.frame / 60);
      audio_play_sound(snd_fanfare, 10, false);
      garden_finish(g, `Every firefly caught! ${g.score} points`);
    }
    return;
  }
  if (!(this.safe > 0) && place_meeting(this.x, this.y, obj_wasp)) {
    g.lives--;
    audio_play_sound(snd_sting, 8, false);
    show_debug_message(`frame ${g.frame}: stung, ${g.lives} ${g.lives === 1 ? "life" : "lives"} left`);
    if (g.lives === 0) {
      garden_finish(g, `Stung once too often. ${g.score} points`);
      return;
    }
    this.x = g.startX;
    this.y = g.startY;
    this.safe = 90;
    this.route = undefined;
  }
}

// Moves by (dx, dy) unless a hedge is in the way. A player pressing into a hedge just beside an
// opening is slid towards it, so turning into a corridor needs no pixel-exact aim.
function gardener_move(self, g, dx, dy) {
  if (dx === 0 && dy === 0) return;
  if (!place_meeting.call(self, self.x + dx, self.y + dy, obj_hedge)) {
    self.x += dx;
    self.y += dy;
    return;
  }
  const half = g.cell / 2;
  if (dx !== 0) {
    const off = ((self.y - half) % g.cell + g.cell) % g.cell;
    const slide = off === 0 ? 0 : off < half ? -Math.min(2, off) : Math.min(2, g.cell - off);
    if (slide !== 0 && !place_meeting.call(self, self.x, self.y + slide, obj_hedge)) self.y += slide;
  } else {
    const off = ((self.x - half) % g.cell + g.cell) % g.cell;
    const slide = off === 0 ? 0 : off < half ? -Math.min(2, off) : Math.min(2, g.cell - off);
    if (slide !== 0 && !place_meeting.call(self, self.x + slide, self.y, obj_hedge)) self.x += slide;
  }
}

// At each cell's centre picks the first step of the shortest way (breadth first over the cells) to a
// firefly, keeping out of the cells the wasps are in; with no such way it waits. A wasp that turns
// onto its way can still sting it.
function gardener_autopilot(self, g) {
  const half = g.cell / 2;
  if ((self.x - half) % g.cell !== 0 || (self.y - half) % g.cell !== 0) return self.step ?? [0, 0];
  const cols = g.rows[0].length, rows = g.rows.length;
  const col = (self.x - half) / g.cell, row = (self.y - half) / g.cell;
  const danger = new Set();
  for (let i = 0; i < instance_number(obj_wasp); i++) {
    const wasp = instance_find(obj_wasp, i);
    const wr = Math.floor(wasp.y / g.cell);
    for (let c = 0; c < cols; c++) {
      if (Math.abs(c * g.cell + half - wasp.x) < 12) danger.add(wr * cols + c);
    }
  }
  const fireflies = new Set();
  for (let i = 0; i < instance_number(obj_firefly); i++) {
    const firefly = instance_find(obj_firefly, i);
    fireflies.add(Math.floor(firefly.y / g.cell) * cols + Math.floor(firefly.x / g.cell));
  }
  const from = new Map([[row * cols + col, -1]]);
  const queue = [row * cols + col];
  let found = -1;
  while (queue.length > 0 && found < 0) {
    const at = queue.shift();
    for (const [sc, sr] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
      const c = (at % cols) + sc, r = Math.floor(at / cols) + sr;
      const next = r * cols + c;
      if (g.rows[r][c] === "#" || from.has(next) || danger.has(next)) continue;
      from.set(next, at);
      if (fireflies.has(next)) { found = next; break; }
      queue.push(next);
    }
  }
  self.step = [0, 0];
  if (found >= 0) {
    let step = found;
    while (from.get(step) !== row * cols + col) step = from.get(step);
    self.step = [(step % cols) - col, Math.floor(step / cols) - row];
  }
  return self.step;
}

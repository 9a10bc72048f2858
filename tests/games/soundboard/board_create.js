// The soundboard: a WAV of the game file, an Ogg decoded when its group loads, music streamed from
// "music.ogg", a chime in the audio group "ag_sfx" and two Ogg stems; emitters, a bus with effects, a buffer sound,
// a play queue, a sync group and a recording. Every call's answer is printed. The ramp plays alone
// first, then the chime through the bus, then everything else (board_step).
function say(label, f) {
  try {
    show_debug_message(`${label}: ${f()}`);
  } catch (e) {
    show_debug_message(`${label}: ${e instanceof Error ? e.message : e}`);
  }
}

function board_create() {
  this.frame = 0;
  this.restAt = -1;
  say("names", () => [snd_ramp, snd_tone, music, snd_chime].map((s) => audio_get_name(s)).join(", "));
  say("as text", () => `${string(snd_ramp)}, ${string(ag_sfx)}`);
  say("a group's text on a sound", () => ag_sfx.toString.call(snd_ramp));
  say("ramp length", () => audio_sound_length(snd_ramp));
  say("chime group", () => audio_sound_get_audio_group(snd_chime));
  say("load ag_sfx", () => audio_group_load(ag_sfx));
  say("load the default group", () => audio_group_load(audiogroup_default));
  say("play the ramp", () => (this.ramp = audio_play_sound(snd_ramp, 10, false)));

  // Sounds as assets: listed, found by name, tagged at run time.
  say("sound assets", () => asset_get_ids(asset_sound).map((s) => string(s)).join(", "));
  say("index of snd_chime", () => asset_get_index("snd_chime") === snd_chime);
  say("types", () => [asset_get_type("music"), asset_get_type("ag_sfx"), asset_get_type("no_such_sound")].join(" "));
  say("tag the stems", () => asset_add_tags(snd_stem_a, "stems") && asset_add_tags("snd_stem_b", ["stems", "mix"]));
  say("stems", () => tag_get_asset_ids("stems", asset_sound).map((s) => string(s)).join(", "));
  say("tags of snd_stem_b", () => asset_get_tags(snd_stem_b));
  say("stems among sprites", () => tag_get_asset_ids("stems", asset_sprite).length);

  this.left = audio_emitter_create();
  this.right = audio_emitter_create();
  say("emitters", () => `${this.left} ${this.right}`);
  audio_emitter_position(this.left, -200, 0, 0);
  audio_emitter_position(this.right, 200, 0, 0);

  // The right emitter feeds a bus with a reverb and a compressor.
  say("main bus", () => `${typeof audio_bus_main}, the left emitter's ${audio_emitter_get_bus(this.left) === audio_bus_main}`);
  say("a bus", () => typeof (this.bus = audio_bus_create()));
  // Each effect is read back from its slot: its type, and whether it is the one put in.
  const fit = (slot, type) => {
    const fx = audio_effect_create(type);
    this.bus.effects[slot] = fx;
    return `${this.bus.effects[slot].type} ${this.bus.effects[slot] === fx}`;
  };
  say("reverb", () => fit(0, 5));
  say("compressor", () => fit(1, 11));
  say("the right emitter's bus", () => audio_emitter_bus(this.right, this.bus));

  // A second of a 440 Hz sine, 16-bit at 8 kHz.
  const sine = buffer_create(16000, buffer_fixed, 2);
  for (let i = 0; i < 8000; i++) buffer_write(sine, buffer_s16, Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 8000)));
  this.sine = sine;
  say("sine sound", () => (this.sineSound = audio_create_buffer_sound(sine, buffer_s16, 8000, 0, 16000, audio_mono)));
  say("queue", () => (this.queue = audio_create_play_queue(buffer_s16, 8000, audio_mono)));
  for (let block = 0; block < 3; block++)
    say(`block ${block}`, () => audio_queue_sound(this.queue, sine, block * 4000, 4000));
  say("sync group", () => (this.sync = audio_create_sync_group(false)));
  say("stem a", () => audio_play_in_sync_group(this.sync, snd_stem_a));
  say("stem b", () => audio_play_in_sync_group(this.sync, snd_stem_b));
  say("recorders", () => audio_get_recorder_count());
  say("recording", () => audio_start_recording(0));
  say("two arguments", () => audio_play_sound(snd_ramp, 1));
}

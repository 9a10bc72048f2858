// A half-second 16-bit mono sine as a buffer sound, one emitter, and 128 voices.
function ctl_create() {
  audio_channel_num(128);
  this.samples = buffer_create(48000, buffer_fixed, 1);
  for (let i = 0; i < 24000; i++) buffer_write(this.samples, buffer_s16, floor(8000 * sin(i * 0.0575)));
  this.sound = audio_create_buffer_sound(this.samples, buffer_s16, 48000, 0, 48000, audio_mono);
  this.emitter = audio_emitter_create();
  this.frames = 0;
  this.positionTime = 0;
  this.playStopTime = 0;
}

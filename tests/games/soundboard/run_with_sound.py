"""Runs the soundboard with sound on: korvel mixes into a WAV on a clock that the game's frames move
(KORVEL_AUDIO_FILE), so every run gives the same transcript and the same samples. Checks the
transcript against sound.out, the samples against sound.wav, and what must be heard in them: the
ramp alone after the leading silence, then the chime from an emitter at the side, through its bus,
whose reverb rings on after it.
Then runs it again on SDL's disk driver in real time, whose file must hold the same ramp.

    run_with_sound.py <korvel> <game> <work folder> [--update]
"""
import os
import shutil
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 48000


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def read_frames(path):
    with wave.open(path) as w:
        if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (RATE, 2, 2):
            fail(f"{path}: {w.getframerate()} Hz, {w.getnchannels()} channels, {w.getsampwidth()} bytes a sample")
        data = w.readframes(w.getnframes())
    samples = struct.unpack(f"<{len(data) // 2}h", data)
    return list(zip(samples[0::2], samples[1::2]))


def sound_runs(frames):
    """(start, end) of each stretch of sound, silences of at least 10 ms between them."""
    runs, start, quiet = [], None, 0
    for i, (left, right) in enumerate(frames):
        if left or right:
            if start is None:
                start = i
            quiet = 0
        elif start is not None:
            quiet += 1
            if quiet >= RATE // 100:
                runs.append((start, i - quiet + 1))
                start, quiet = None, 0
    if start is not None:
        runs.append((start, len(frames) - quiet))
    return runs


def main():
    korvel, game, work = sys.argv[1:4]
    update = "--update" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "assets"))
    # The streamed music is read from the game's assets folder, beside korvel.
    shutil.copy(os.path.join(HERE, "..", "..", "audio", "fixtures", "stereo48k_click.ogg"),
                os.path.join(work, "assets", "music.ogg"))
    # So is the group file that wadtool wrote beside the game.
    shutil.copy(os.path.join(os.path.dirname(game), "audiogroup1.dat"), os.path.join(work, "assets"))
    runner = os.path.join(work, "korvel")
    try:
        os.link(korvel, runner)
    except OSError:
        shutil.copy(korvel, runner)
    output = os.path.join(work, "out.wav")
    microphone = os.path.join(work, "microphone.raw")
    with open(microphone, "wb") as f:
        f.write(struct.pack("<1600f", *([0.25] * 1600)))
    env = dict(os.environ, KORVEL_AUDIO_FILE=output, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILEIN=microphone,
               SDL_DISKAUDIOFILE=os.devnull)
    run = subprocess.run([runner, f"--wad={game}", "--norendering"], env=env, capture_output=True, text=True,
                         timeout=600)
    transcript = run.stdout.replace(game, "<game>")
    if run.returncode != 0:
        fail(f"exit code {run.returncode}\n--- standard output\n{run.stdout}--- standard error\n{run.stderr}")

    expected_out = os.path.join(HERE, "sound.out")
    expected_wav = os.path.join(HERE, "sound.wav")
    if update:
        with open(expected_out, "w") as f:
            f.write(transcript)
        shutil.copy(output, expected_wav)
    with open(expected_out) as f:
        expected = f.read()
    if transcript != expected:
        fail(f"standard output differs from {expected_out}\n--- expected\n{expected}--- got\n{transcript}"
             f"--- standard error\n{run.stderr}")

    frames = read_frames(output)
    runs = sound_runs(frames)
    # The chime's reverb rings on until the rest starts, so the two make one stretch.
    if len(runs) < 2:
        fail(f"expected the ramp and then the chime apart, got the stretches {runs}")

    # The ramp: an 8 kHz mono ramp of 256 samples from -32000 up, centred and resampled to 48 kHz,
    # so 1,536 frames rising, the same on both sides.
    start, end = runs[0]
    ramp = frames[start:end]
    if abs(len(ramp) - 256 * RATE // 8000) > RATE // 8000:
        fail(f"the ramp lasts {len(ramp)} frames")
    if any(left != right for left, right in ramp):
        fail("the ramp is not centred")
    if ramp[0][0] >= 0 or any(b[0] < a[0] for a, b in zip(ramp, ramp[1:])):
        fail("the ramp does not rise from below zero")

    # The chime: 200 samples at 8 kHz (1,200 frames), through the bus whose reverb rings on after it.
    start = runs[1][0]
    dry = 200 * RATE // 8000
    # An emitter 200 units to the side: the chime sounds on one side only.
    left = sum(abs(l) for l, _ in frames[start:start + dry])
    right = sum(abs(r) for _, r in frames[start:start + dry])
    if min(left, right) * 10 > max(left, right):
        fail(f"the chime from the emitter at the side is not panned (left {left}, right {right})")

    def peak(part):
        return max(max(abs(l), abs(r)) for l, r in part)

    # The reverb's tail: the 20 ms after the chime sound in every 2.5 ms, well below the chime.
    chime_peak = peak(frames[start:start + dry])
    tail = frames[start + dry + RATE // 1000:start + dry + RATE // 50]
    block = RATE // 400
    quiet = [i for i in range(0, len(tail), block) if not any(l or r for l, r in tail[i:i + block])]
    if quiet:
        fail(f"the reverb's tail is silent {quiet[0]} frames after the chime's 1 ms")
    if peak(tail) * 4 > chime_peak:
        fail(f"the chime does not end after {dry} frames (peak {chime_peak}, then {peak(tail)})")

    # The same game on SDL's disk driver, in real time: the ramp, played alone first, reaches the
    # driver's file (floats, as the output asks) after its leading silence as the file sink mixed it.
    disk = os.path.join(work, "disk.raw")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILEIN=microphone, SDL_DISKAUDIOFILE=disk)
    env.pop("KORVEL_AUDIO_FILE", None)
    run = subprocess.run([runner, f"--wad={game}", "--norendering"], env=env, capture_output=True, text=True,
                         timeout=600)
    if run.returncode != 0:
        fail(f"on the disk driver: exit code {run.returncode}\n--- standard error\n{run.stderr}")
    with open(disk, "rb") as f:
        data = f.read()
    floats = struct.unpack(f"<{len(data) // 4}f", data[:len(data) // 8 * 8])
    heard = list(zip(floats[0::2], floats[1::2]))
    first = next((i for i, (l, r) in enumerate(heard) if l or r), None)
    if first is None or len(heard) - first < len(ramp):
        fail(f"the disk driver's file holds {len(heard)} frames, the ramp from {first}")
    for i, ((l, r), (want_l, want_r)) in enumerate(zip(heard[first:], ramp)):
        if abs(round(l * 32768) - want_l) > 1 or abs(round(r * 32768) - want_r) > 1:
            fail(f"ramp frame {i}: the disk driver has ({l}, {r}), the file sink ({want_l}, {want_r})")

    with open(output, "rb") as got, open(expected_wav, "rb") as want:
        if got.read() != want.read():
            fail(f"{output} differs from {expected_wav}")
    print("ok")


if __name__ == "__main__":
    main()

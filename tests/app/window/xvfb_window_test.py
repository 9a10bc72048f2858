#!/usr/bin/env python3
"""korvel in a real window, under a virtual X server of its own (1920x1080x24).

Checks the window's title, centring and size, that its screenshot shows the game's window
colour, that game_end(5) exits with 5, that a 4000x1000 keep-aspect game opens at 1920x480,
that a game's window_mouse_set, window_set_size and caption read back a frame later,
that SDL's failure without an X server is a script error with exit 1, that games asking for a
0x0 or 100000x100000 window run a frame and end cleanly, and that a presented
frame's screenshot equals the same scene read back headless, on each way of presenting: the
presenter's shared-memory images, its plain requests on a server without MIT-SHM, SDL's window
surface (KORVEL_PRESENT=sdl), SDL's renderer with vsync, and SDL's offscreen driver. A window
resized after its first frame shows the frame of its new size. No shared-memory segment the
probe made outlives it. Screenshots are taken with xwd and read here.
"""
import argparse
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1920, 1080


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_display():
    for n in range(140, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            yield n


def start_xvfb(extra=()):
    """A virtual X server of our own. It picks a free display itself and writes the number to a
    pipe once it accepts connections: guessing a free number and waiting for its socket raced other
    servers starting at the same time."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp",
         *extra], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    text = b""
    deadline = time.time() + 30
    while not text.endswith(b"\n") and time.time() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 64)
            if not chunk:
                break  # the server ended without a display
            text += chunk
    os.close(read_end)
    if not text.strip().isdigit():
        proc.kill()
        proc.wait()
        fail("no virtual X server could be started")
    display = int(text)
    # The number comes once the server listens; on a busy machine its first clients could still be
    # turned away ("x11 not available" from SDL), so wait until a client gets through.
    while time.time() < deadline:
        probe = subprocess.run(["xwininfo", "-root", "-display", f":{display}"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return proc, display
        time.sleep(0.2)
    proc.kill()
    proc.wait()
    fail(f"the virtual X server on :{display} accepted no client")


def window_info(env, title, timeout=60.0, proc=None):
    """xwininfo's fields of the window with this title, once it exists. With `proc`, the program
    that should open it: its end before the window is seen fails at once with its exit code and
    output, and a time-out reports what it printed so far."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            out, err = proc.communicate()
            fail(f'no window titled "{title}" appeared: the program ended first with {proc.returncode}\n'
                 f"stdout: {out}\nstderr: {err}")
        r = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True)
        if r.returncode == 0:
            info = {}
            m = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout)
            info["id"] = m.group(1)
            for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                              ("width", "Width"), ("height", "Height")):
                info[key] = int(re.search(name + r":\s+(-?\d+)", r.stdout).group(1))
            info["title"] = re.search(r'Window id: 0x[0-9a-f]+ "(.*)"', r.stdout).group(1)
            return info
        time.sleep(0.1)
    if proc is not None:
        proc.kill()
        out, err = proc.communicate()
        fail(f'no window titled "{title}" appeared within {timeout} s\nstdout: {out}\nstderr: {err}')
    fail(f'no window titled "{title}" appeared')


def screenshot(env, window_id):
    """The window's pixels as (width, height, list of (r, g, b) rows) from xwd."""
    data = subprocess.run(["xwd", "-silent", "-id", window_id], env=env, capture_output=True, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, _format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors) = fields[:20]
    if bits_per_pixel not in (24, 32):
        fail(f"unexpected xwd pixel size {bits_per_pixel}")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            v = int.from_bytes(line[x * step:(x + 1) * step], order)
            row.append((channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask)))
        rows.append(row)
    return width, height, rows


def wait_exit(proc, timeout, what):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        fail(f"{what} did not end within {timeout} s\nstdout: {out}\nstderr: {err}")
    return proc.returncode, out, err


def check_colour_game(args, env):
    proc = subprocess.Popen([args.korvel, f"--wad={args.colour_game}", "--noaudio"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    info = window_info(env, "Korvel Window Colour", proc=proc)
    if (info["width"], info["height"]) != (400, 300):
        fail(f"window size {info['width']}x{info['height']}, expected 400x300")
    if (info["x"], info["y"]) != ((SCREEN_W - 400) // 2, (SCREEN_H - 300) // 2):
        fail(f"window at {info['x']},{info['y']}, not centred")
    want = (0x20, 0x80, 0xC0)  # windowColour 0xC08020: red in the low byte
    # The window may be mapped a moment before its first frame is presented: look again a few
    # times while the game runs.
    for _ in range(25):
        time.sleep(0.2)
        width, height, rows = screenshot(env, info["id"])
        bad = [(x, y, p) for y, row in enumerate(rows) for x, p in enumerate(row) if p != want]
        if (width, height) == (400, 300) and not bad:
            break
    if (width, height) != (400, 300) or bad:
        fail(f"screenshot {width}x{height} has {len(bad)} pixels not in the window colour, first {bad[:3]}")
    code, out, err = wait_exit(proc, 120, "the colour game")
    if code != 5:
        fail(f"the colour game exited with {code}, expected 5\nstdout: {out}\nstderr: {err}")
    print("colour game: title, centre, size, window colour and exit 5 ok")


def check_wide_game(args, env):
    proc = subprocess.Popen([args.korvel, f"--wad={args.wide_game}", "--noaudio"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    info = window_info(env, "Korvel Window Wide", proc=proc)
    if (info["width"], info["height"]) != (1920, 480):
        fail(f"keep-aspect window {info['width']}x{info['height']}, expected 1920x480")
    code, out, err = wait_exit(proc, 120, "the wide game")
    if code != 5:
        fail(f"the wide game exited with {code}\nstdout: {out}\nstderr: {err}")
    print("wide game: 4000x1000 with keep-aspect opens at 1920x480 ok")


def check_mouse_game(args, env):
    r = subprocess.run([args.korvel, f"--wad={args.mouse_game}", "--noaudio"], env=env, capture_output=True,
                       text=True, timeout=120)
    want = "mouse 10 12\nsize 300 200\ncaption Korvel Window Mouse Moved\n"
    if r.returncode != 0 or want not in r.stdout:
        fail(f"the mouse game exited with {r.returncode}, expected to print {want!r}\n"
             f"stdout: {r.stdout}\nstderr: {r.stderr}")
    print("mouse game: window_mouse_set, window_set_size and the caption read back a frame later ok")


def check_no_server(args, env, unused_display):
    env = dict(env, DISPLAY=f":{unused_display}", SDL_VIDEODRIVER="x11")
    r = subprocess.run([args.korvel, f"--wad={args.colour_game}", "--noaudio"], env=env,
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 1:
        fail(f"without an X server korvel exited with {r.returncode}\nstdout: {r.stdout}\nstderr: {r.stderr}")
    text = r.stdout + r.stderr
    if "x11 not available" not in text:
        fail(f"SDL's text is missing from the error report:\nstdout: {r.stdout}\nstderr: {r.stderr}")
    print("no X server: script error with SDL's text, exit 1 ok")


def check_bad_sizes(args, env):
    for game in args.bad_games:
        r = subprocess.run([args.korvel, f"--wad={game}", "--noloop", "--noaudio"], env=env, capture_output=True,
                           text=True, timeout=120)
        if r.returncode != 0:
            fail(f"{os.path.basename(game)} exited with {r.returncode}\nstdout: {r.stdout}\nstderr: {r.stderr}")
    print("bad window sizes: each game runs its frame and exits 0 ok")


def read_image(path):
    with open(path, "rb") as f:
        data = f.read()
    width, height = struct.unpack("<2I", data[:8])
    pixels = data[8:]
    rows = [[tuple(pixels[(y * width + x) * 4:(y * width + x) * 4 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def shm_segments_of(pid):
    """The ids of System V shared-memory segments that process `pid` made and that still exist."""
    r = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True)
    ids = []
    for line in r.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[0].isdigit() and fields[2] == str(pid):
            ids.append(fields[0])
    return ids


def check_no_segments_left(pid, what):
    # The server lets go of a client's segments when it sees the client gone: give it a moment.
    for _ in range(50):
        left = shm_segments_of(pid)
        if not left:
            return
        time.sleep(0.1)
    fail(f"{what}: shared-memory segments {left} outlive the process")


def run_headless_probe(args, env, out):
    r = subprocess.run([args.probe, "--headless", "--out", out], env=env, capture_output=True, text=True,
                       timeout=120)
    if r.returncode != 0:
        fail(f"headless probe exited with {r.returncode}\n{r.stdout}{r.stderr}")
    return read_image(out)


def check_presented_frame(args, env, folder, label, want_path, extra=(), headless=None, screenshot_taken=True):
    """Runs the window probe; the frame it presented, and the window's screenshot, must equal
    `headless` (or, without one, each other), shown the way `want_path` names."""
    presented = os.path.join(folder, "presented.rgba")
    done = os.path.join(folder, "done")
    for path in (presented, done):
        if os.path.exists(path):
            os.remove(path)
    proc = subprocess.Popen([args.probe, "--out", presented, "--done", done, *extra], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline().split()
    if not line or line[0] != "ready":
        proc.kill()
        fail(f"{label}: the probe did not present a frame: {line!r} {proc.stderr.read()}")
    path = line[1] if len(line) > 1 else ""
    shot = None
    if screenshot_taken:
        info = window_info(env, "Korvel Present Probe", proc=proc)
        time.sleep(0.3)
        shot = screenshot(env, info["id"])
    open(done, "w").close()
    code, out, err = wait_exit(proc, 60, f"the window probe ({label})")
    if code != 0:
        fail(f"{label}: the window probe exited with {code}\nstdout: {out}\nstderr: {err}")
    if not out.startswith("closed after"):
        fail(f"{label}: the window probe's loop did not end on the close event: {out!r}")
    if path != want_path:
        fail(f"{label}: frames were shown by {path!r}, expected {want_path!r}")
    if "X Error" in err or "Xlib" in err:
        fail(f"{label}: X errors at run or shutdown:\n{err}")
    check_no_segments_left(proc.pid, label)
    frame = read_image(presented)
    want = headless if headless is not None else frame
    if frame != want:
        fail(f"{label}: the presented frame differs from the headless read-back")
    if shot is not None and shot != want:
        w, h, rows = shot
        diff = [(x, y) for y in range(min(h, want[1])) for x in range(min(w, want[0]))
                if rows[y][x] != want[2][y][x]]
        fail(f"{label}: the screenshot ({w}x{h}) differs from the frame ({want[0]}x{want[1]}) "
             f"at {len(diff)} pixels, first {diff[:5]}")
    print(f"{label}: shown by {path}; the screenshot equals the frame; window close ends the loop ok")
    return frame


def check_presenting(args, env, folder):
    headless = run_headless_probe(args, env, os.path.join(folder, "headless.rgba"))
    check_presented_frame(args, env, folder, "shared-memory images", "x11-shm", headless=headless)
    sdl_env = dict(env, KORVEL_PRESENT="sdl")
    check_presented_frame(args, sdl_env, folder, "SDL's window surface", "sdl-surface", headless=headless)
    check_presented_frame(args, env, folder, "vsync: SDL's renderer", "sdl-renderer", headless=headless,
                          extra=("--vsync",))
    resized = check_presented_frame(args, env, folder, "resized to 403x211", "x11-shm", extra=("--resize", "403x211"))
    if (resized[0], resized[1]) != (403, 211):
        fail(f"the frame after the resize is {resized[0]}x{resized[1]}, expected 403x211")
    offscreen_env = dict(env, SDL_VIDEODRIVER="offscreen")
    check_presented_frame(args, offscreen_env, folder, "SDL's offscreen driver", "sdl-surface", headless=headless,
                          screenshot_taken=False)
    # A server without the shared-memory extension takes the frames in its requests.
    plain, plain_display = start_xvfb(("-extension", "MIT-SHM"))
    try:
        plain_env = dict(env, DISPLAY=f":{plain_display}")
        check_presented_frame(args, plain_env, folder, "no MIT-SHM", "x11", headless=headless)
        check_presented_frame(args, plain_env, folder, "no MIT-SHM, resized to 403x211", "x11",
                              extra=("--resize", "403x211"))
    finally:
        plain.terminate()
        plain.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvel", required=True)
    parser.add_argument("--colour-game", required=True)
    parser.add_argument("--wide-game", required=True)
    parser.add_argument("--mouse-game", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--bad-games", nargs="*", default=[])
    args = parser.parse_args()
    for tool in ("Xvfb", "xwd", "xwininfo"):
        if not shutil.which(tool):
            fail(f"{tool} is missing: run scripts/setup-deps")

    xvfb, display = start_xvfb()
    folder = tempfile.mkdtemp(prefix="korvel-window-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(DISPLAY=f":{display}", SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={suppressions}"]))
        check_colour_game(args, env)
        check_wide_game(args, env)
        check_mouse_game(args, env)
        check_presenting(args, env, folder)
        check_bad_sizes(args, env)
        unused = next(n for n in free_display() if n != display)
        check_no_server(args, env, unused)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

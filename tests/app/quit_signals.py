#!/usr/bin/env python3
"""SIGINT and SIGTERM end a running game in order: korvel runs the game's end events and exits with
128 + the signal number; a second signal while the end still runs exits at once.

Usage: quit_signals.py <korvel> <runs_until_quit.wad> <stuck_in_game_end.wad>
"""
import os
import signal
import subprocess
import sys
import threading
import time

# Hang guards only, not speed checks (a run that ignores the signal never exits): the sanitised
# build takes seconds to free the GPU device's memory at exit on a busy machine.
START_TIMEOUT = 60
EXIT_TIMEOUT = 60

END_EVENTS = ["RoomEnd", "GameEnd", "CleanUp"]


class Run:
    """korvel with its standard output read line by line on a thread of its own."""

    def __init__(self, korvel, game, mode):
        self.process = subprocess.Popen(
            [korvel, "--wad=" + game, mode, "--noaudio"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.seen = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.errors = ""

    def _read(self):
        for line in self.process.stdout:
            with self.seen:
                self.lines.append(line.rstrip("\n"))
                self.seen.notify_all()

    def wait_for_line(self, text):
        with self.seen:
            return self.seen.wait_for(lambda: text in self.lines or self.process.poll() is not None,
                                      START_TIMEOUT) and text in self.lines

    def finish(self):
        """The exit code, or None when korvel had to be killed."""
        try:
            code = self.process.wait(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self.reader.join()
        self.errors = self.process.stderr.read()
        return code


def check(korvel, game, mode, signals, expected_code, expected_after):
    """Sends the signals one by one, each after the line named beside it has been printed."""
    name = f"{os.path.basename(game)} {mode} {' then '.join(signal.Signals(s).name for s, _ in signals)}"
    run = Run(korvel, game, mode)
    for signo, after in signals:
        if not run.wait_for_line(after):
            run.process.kill()
            run.finish()
            return f"{name}: '{after}' was never printed\nstdout: {run.lines}\nstderr: {run.errors}"
        run.process.send_signal(signo)
    code = run.finish()
    if code != expected_code:
        return f"{name}: exit code {code}, expected {expected_code}\nstdout: {run.lines}\nstderr: {run.errors}"
    after = run.lines[run.lines.index("Running") + 1:]
    if after != expected_after:
        return f"{name}: printed {after} after 'Running', expected {expected_after}\nstderr: {run.errors}"
    return None


def main():
    korvel, runs_until_quit, stuck_in_game_end = sys.argv[1:4]
    cases = [
        # game, mode, (signal, the line it waits for)..., exit code, lines after "Running"
        (runs_until_quit, "--norendering", [(signal.SIGTERM, "Running")], 143, END_EVENTS),
        (runs_until_quit, "--norendering", [(signal.SIGINT, "Running")], 130, END_EVENTS),
        (runs_until_quit, "--headless", [(signal.SIGTERM, "Running")], 143, END_EVENTS),
        (runs_until_quit, "--headless", [(signal.SIGINT, "Running")], 130, END_EVENTS),
        # The Game End event never returns: the second signal ends the process, with its own number.
        (stuck_in_game_end, "--norendering", [(signal.SIGTERM, "Running"), (signal.SIGINT, "GameEnd")], 130,
         ["GameEnd"]),
        (stuck_in_game_end, "--headless", [(signal.SIGINT, "Running"), (signal.SIGTERM, "GameEnd")], 143,
         ["GameEnd"]),
    ]
    failures = [f for f in (check(korvel, *case) for case in cases) if f]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

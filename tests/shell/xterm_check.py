#!/usr/bin/env python3
"""ROLLBOOK in a real xterm on a virtual display: the terminal is left as it was found.

    xterm_check.py ROLLBOOK

With the user's modifyOtherKeys set to 1 and a steady block cursor, ROLLBOOK is started, ended by
SIGTERM (its usual way out, files closed), and the terminal is asked again: modifyOtherKeys and the
cursor style must be as before. With the alternate screen turned off (titeInhibit), the cursor
must be at the top left of a cleared screen. Exit status 77 (skipped) without Xvfb or xterm.
"""
import ast
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty

QUERY = '\x1b[?4m\x1bP$q q\x1b\\\x1b[6n'  # modifyOtherKeys, the cursor style, the cursor position


def ask(seq):
    fd = sys.stdin.fileno()
    old = termios.tcgetattr(fd)
    tty.setraw(fd)
    os.write(1, seq.encode())
    answer = b''
    while not answer.endswith(b'R'):
        ready, _, _ = select.select([fd], [], [], 2.0)
        if not ready:
            break
        answer += os.read(fd, 256)
    termios.tcsetattr(fd, termios.TCSADRAIN, old)
    return answer


def inside(rollbook, result):
    """Runs in the xterm."""
    os.write(1, b'\x1b[2 q\x1b[5;7H')  # a steady block, somewhere in the middle
    before = ask(QUERY)
    with tempfile.TemporaryDirectory() as work:
        child = subprocess.Popen([rollbook], cwd=work)
        # The session marker comes after the terminal was taken over: the program is up.
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(work, 'ADDRES.RUN')) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        child.terminate()
        code = child.wait(10)
    after = ask(QUERY)
    with open(result, 'w') as out:
        out.write(repr((before, after, code)))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--inside':
        inside(sys.argv[2], sys.argv[3])
        return 0
    rollbook = os.path.abspath(sys.argv[1])
    if not shutil.which('Xvfb') or not shutil.which('xterm'):
        print('no Xvfb or xterm: skipped')
        return 77
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '800x600x24',
                             '-nolisten', 'tcp'], pass_fds=[write_end],
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = os.read(read_end, 16).decode().strip()
    if not display:
        print('Xvfb did not start: skipped')
        return 77
    failures = []
    try:
        env = dict(os.environ, DISPLAY=':' + display)
        env.pop('COLORTERM', None)
        for alternate in (True, False):
            with tempfile.TemporaryDirectory() as tmp:
                result = os.path.join(tmp, 'result')
                resources = ['-xrm', 'XTerm*modifyOtherKeys: 1']
                if not alternate:
                    resources += ['-xrm', 'XTerm*titeInhibit: true']
                subprocess.run(['xterm', '-geometry', '80x25'] + resources +
                               ['-e', sys.executable, os.path.abspath(__file__), '--inside',
                                rollbook, result], env=env, timeout=30,
                               stderr=subprocess.DEVNULL)
                if not os.path.exists(result):
                    failures.append('no result from the xterm')
                    continue
                before, after, code = ast.literal_eval(open(result).read())
                case = 'with' if alternate else 'without'
                print(f'{case} alternate screen: before {before!r} after {after!r} exit {code}')
                if code != 128 + 15:
                    failures.append(f'{case}: exit status {code}')
                # modifyOtherKeys and the cursor style as before; the position may differ.
                if before.split(b'\x1b[', 2)[:2] != after.split(b'\x1b[', 2)[:2]:
                    failures.append(f'{case}: the modes changed')
                if b'>4;1m' not in before or b'1$r2 q' not in before:
                    failures.append(f'{case}: the xterm did not answer as set up')
                if not alternate and not after.endswith(b'\x1b[1;1R'):
                    failures.append(f'{case}: the cursor is not at the top left')
    finally:
        xvfb.terminate()
        xvfb.wait()
    for failure in failures:
        print('FAILED:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""rollbook-tool find --format mutt as the address book of the real mutt and neomutt.

For each of the two that is installed: a muttrc in a temporary HOME sets query_command to the
tool; `-Q query_command` must give it back as written; the command mutt would run (its %s
replaced as mutt replaces it) must answer in the query protocol; and the query menu, driven in
a pseudo-terminal (the Q key, the text, Enter), must offer the addresses of the records found,
and for nothing found show the first line as its message (mutt) or no menu (neomutt).

Usage: mutt_query_check.py ROLLBOOK_TOOL
Exits 77 (skipped) when neither program is installed (scripts/deps test installs both).
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

CARDS = """BEGIN:VCARD\r
VERSION:3.0\r
N:Doe;Jane;;;\r
EMAIL;TYPE=HOME:jane@example.org\r
EMAIL;TYPE=WORK:jane.doe@work.example.com\r
EMAIL:jd@example.net\r
END:VCARD\r
BEGIN:VCARD\r
VERSION:3.0\r
N:M\u00fcller;J\u00fcrgen;;;\r
EMAIL:juergen@example.de\r
END:VCARD\r
BEGIN:VCARD\r
VERSION:3.0\r
N:Roe;Richard;;;\r
TEL:416-555-0100\r
END:VCARD\r
"""

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


class Screen:
    """A program in a pseudo-terminal of 160x30; what it writes is kept raw."""

    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(argv[0], argv, env)
        self.out = b""

    def wait_for(self, text, seconds=10):
        end = time.time() + seconds
        while time.time() < end:
            if text.encode() in self.out:
                return True
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.out += os.read(self.fd, 65536)
                except OSError:
                    return text.encode() in self.out
        return text.encode() in self.out

    def type(self, keys):
        os.write(self.fd, keys.encode())
        time.sleep(0.2)

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def run_program(program, tool, book, home):
    query = f"{tool} find --format mutt '%s' {book}"
    muttrc = os.path.join(home, "muttrc")
    mbox = os.path.join(home, "inbox")
    open(mbox, "w").close()
    with open(muttrc, "w") as f:
        f.write(f'set query_command = "{query}"\n')
        f.write(f"set folder = {home}\nset spoolfile = {mbox}\nset quit = yes\n")
        f.write("set header_cache = ''\nset sort = date\n")
        # neomutt cuts the address column to 25 characters by default.
        f.write('set query_format = "%4c %t %-40.40a %-25.25n %?e?(%e)?"\n')
    env = dict(os.environ, HOME=home, TERM="vt100", LINES="30", COLUMNS="160", LC_ALL="C.UTF-8")
    env.pop("MAIL", None)

    # 1. mutt reads the setting as written.
    shown = subprocess.run([program, "-n", "-F", muttrc, "-Q", "query_command"], env=env,
                           capture_output=True, text=True)
    check(shown.returncode == 0 and query in shown.stdout,
          f"{program} -Q query_command gives {shown.stdout!r} {shown.stderr!r}")

    # 2. The command as mutt runs it: %s replaced by the text typed, through the shell.
    answer = subprocess.run(["/bin/sh", "-c", query.replace("%s", "jane")], env=env,
                            capture_output=True, text=True)
    lines = answer.stdout.split("\n")
    check(answer.returncode == 0, f"{program}: the query for jane exits {answer.returncode}")
    check(lines[1:4] == ["jane@example.org\tJane Doe\thome",
                         "jane.doe@work.example.com\tJane Doe\twork",
                         "jd@example.net\tJane Doe\t"], f"{program}: the answer {lines!r}")
    none = subprocess.run(["/bin/sh", "-c", query.replace("%s", "nobody")], env=env,
                          capture_output=True, text=True)
    check(none.returncode == 1 and none.stdout.count("\n") == 1,
          f"{program}: the query for nobody gives {none.returncode} {none.stdout!r}")

    # 3. The query menu in a terminal.
    screen = Screen([program, "-n", "-F", muttrc, "-f", mbox], env)
    try:
        check(screen.wait_for("q:Quit") or screen.wait_for("Quit"),
              f"{program}: the index did not appear: {screen.out[-400:]!r}")
        screen.type("Q")
        check(screen.wait_for("Query"), f"{program}: no query prompt: {screen.out[-400:]!r}")
        before = len(screen.out)
        screen.type("jane\r")
        for address in ("jane@example.org", "jane.doe@work.example.com", "jd@example.net"):
            check(screen.wait_for(address), f"{program}: the menu does not offer {address}: "
                  f"{screen.out[before:]!r}")
        check(b"juergen@" not in screen.out[before:], f"{program}: the menu offers juergen")
        screen.type("q")  # back to the index
        screen.type("Q")
        screen.wait_for("Query")
        screen.type("\x15muller\r")  # folded as find folds: finds Müller
        check(screen.wait_for("juergen@example.de"),
              f"{program}: muller does not offer juergen@example.de: {screen.out[-600:]!r}")
        screen.type("q")
        screen.type("Q")
        screen.wait_for("Query")
        screen.type("\x15nobody\r")
        if program == "mutt":
            # mutt shows the first line as its message; neomutt (20220429) shows nothing when
            # the command finds nothing, and stays in the index.
            check(screen.wait_for("no e-mail address found"),
                  f"{program}: the first line is not the message: {screen.out[-600:]!r}")
        else:
            before = len(screen.out)
            time.sleep(1)
            screen.wait_for("\x00", 1)
            check(b"New Query" not in screen.out[before:],
                  f"{program}: a query menu for nothing: {screen.out[before:]!r}")
    finally:
        screen.close()


def main():
    tool = os.path.abspath(sys.argv[1])
    programs = [p for p in ("mutt", "neomutt") if shutil.which(p)]
    if not programs:
        print("neither mutt nor neomutt is installed (scripts/deps test installs them)")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "book")
        os.mkdir(book)
        cards = os.path.join(tmp, "cards.vcf")
        with open(cards, "w", encoding="utf-8", newline="") as f:
            f.write(CARDS)
        done = subprocess.run([tool, "import", "--quiet", cards, book], capture_output=True,
                              text=True)
        if done.returncode != 0:
            print("import failed: " + done.stderr)
            return 1
        for program in programs:
            home = os.path.join(tmp, program)
            os.mkdir(home)
            run_program(program, tool, book, home)
            print(f"{program}: checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the end-to-end scripts share: the exports' and outputs' formats, the
program under test (natively, or ankieta.exe under Wine), and a test case
that runs it in a fresh temporary folder and compares exact bytes.

The console is redirected in these tests, so its text arrives in the legacy
code page of the Polish locale, Windows-1250, on both platforms; the five
bytes that code page leaves undefined are read as the C1 control characters
of the same value, as the program itself reads them.
"""

import argparse
import codecs
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")

CRLF = "\r\n"
BOM = b"\xef\xbb\xbf"
SUMMARY = "Gotowe.\r\nPlik wynikowy: Dane_ANKIETA.tab\r\nRaport: raport.txt\r\n"
HEADER_HINT = 'Plik należy wyeksportować z włączoną opcją "Eksportuj nazwy pól".'
REPORT_TAIL = " – operat nie został wykorzystany."

ZASOB_HEADER = ["NUMER", "OPERAT", "D_PRZYJECIA"]
KONTUR_HEADER = ["OPERAT", "DATA_ZATWIERDZENIA"]
KSIEGA_HEADER = ["LP", "OPERAT", "B1_2", "B2_1", "B2_2", "B3_4", "KSIEGA_D_DOKUM"]
OUT_HEADER = KSIEGA_HEADER + ["ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"]

# The program under test, set by main().
PROGRAM = None
WINE = False

# Windows-1250 leaves 81, 83, 88, 90 and 98 undefined; they read as U+0081...
UNDEFINED_1250 = (0x81, 0x83, 0x88, 0x90, 0x98)


def _c1_for_undefined(error):
    byte = error.object[error.start]
    if byte not in UNDEFINED_1250:
        raise error
    return chr(byte), error.start + 1


codecs.register_error("ankieta-c1", _c1_for_undefined)


def from_1250(data):
    return data.decode("cp1250", errors="ankieta-c1")


def tab(*lines, end=CRLF):
    """A tab file's bytes in Windows-1250: fields joined by tabs."""
    return "".join("\t".join(fields) + end for fields in lines).encode("cp1250")


def utf8_table(*lines):
    """Dane_ANKIETA.tab as expected: UTF-8, CR LF after every line."""
    return "".join("\t".join(fields) + CRLF for fields in lines).encode("utf-8")


def report(*lines):
    """raport.txt as expected: byte-order mark, register lines with the tail."""
    return BOM + "".join(line + REPORT_TAIL + CRLF for line in lines).encode()


def days_since(year, month, day):
    """Days from a date to today, as the waiting rule counts them."""
    return (datetime.date.today() - datetime.date(year, month, day)).days


def native(path):
    """A path as the program under test spells it in its messages."""
    path = os.path.abspath(path)
    if WINE:
        return "Z:" + path.replace("/", "\\")
    return path


# ---- The bundled examples ---------------------------------------------------

def example_inputs():
    """The example exports, in the order the program takes them."""
    return [os.path.join(EXAMPLES, n) for n in ("kontur.tab", "zasob.tab", "ksiega.tab")]


def expected_example_output(name):
    """The golden bytes of an output of the examples (examples/expected/).
    A waiting operat's count depends on the day of the run, so the golden
    table holds "{days since YYYY-MM-DD}" there, filled in here."""
    with open(os.path.join(EXAMPLES, "expected", name), "rb") as f:
        data = f.read()

    def days(match):
        year, month, day = (int(part) for part in match.groups())
        return str(days_since(year, month, day)).encode()

    return re.sub(rb"\{days since (\d{4})-(\d\d)-(\d\d)\}", days, data)


def large_exports(rows):
    """The three exports of a county-sized run, rows lines each (the
    approvals every other one), in the order the program takes them: enough
    for the output stage to last a while. Half the register is unused."""
    def export(header, lines):
        return ("\t".join(header) + CRLF + "".join(lines)).encode("cp1250")
    return [
        export(KONTUR_HEADER, ["K-%07d\t2024-05-20\r\n" % i for i in range(0, rows, 2)]),
        export(ZASOB_HEADER, ["K-%07d\tO/%07d\t2024-03-01\r\n" % (i, i)
                              for i in range(rows)]),
        export(KSIEGA_HEADER, ["%d\tO/%07d\t\tx\t\t41\t2024-04-15\r\n" % (i, i)
                               for i in range(rows)]),
    ]


# ---- Running the program ----------------------------------------------------

class Run:
    """One finished run: exit code, console (decoded), output files."""

    def __init__(self, completed, cwd):
        self.code = completed.returncode
        self.raw_console = completed.stdout
        self.console = from_1250(completed.stdout)
        self.stderr = completed.stderr.decode("utf-8", "replace")[-3000:]
        self.cwd = cwd

    def output(self, name):
        path = os.path.join(self.cwd, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


def command(program, args):
    """The command line that runs program with args, under Wine if asked."""
    args = [native(a) if os.path.isabs(a) else a for a in args]
    return (["wine", program] if WINE else [program]) + args


class ProgramTest(unittest.TestCase):
    """A test in a fresh temporary folder, removed afterwards."""

    # Exports that the test cases use unless they give their own.
    KONTUR = tab(KONTUR_HEADER, ["K-0007", "2024-05-20"])
    ZASOB = tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-03-01"])
    KSIEGA = tab(KSIEGA_HEADER, ["3", "7/2024", "", "x", "", "41", "2024-04-15"])

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ankieta-e2e-")
        self.addCleanup(self._remove_dir)
        self.work = self.folder("work")

    def _remove_dir(self):
        # Read-only files and folders of a test must not stop the clean-up.
        for base, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                path = os.path.join(base, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o700)
        shutil.rmtree(self.dir, ignore_errors=True)

    def folder(self, *parts):
        path = os.path.join(self.dir, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, folder, name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def inputs(self, folder=None, kontur=None, zasob=None, ksiega=None):
        """Writes the three exports into folder ("in" unless given); returns
        their paths in the order the program takes them."""
        folder = folder or self.folder("in")
        return [self.write(folder, "kontur.tab", self.KONTUR if kontur is None else kontur),
                self.write(folder, "zasob.tab", self.ZASOB if zasob is None else zasob),
                self.write(folder, "ksiega.tab", self.KSIEGA if ksiega is None else ksiega)]

    def run_program(self, args, cwd=None, program=None, preexec_fn=None, timeout=120):
        cwd = cwd or self.work
        try:
            completed = subprocess.run(
                command(program or PROGRAM, args), cwd=cwd,
                stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                preexec_fn=preexec_fn)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end within %d s" % timeout)
        self.assertFalse(
            b"Sanitizer" in completed.stderr or b"runtime error" in completed.stderr,
            completed.stderr.decode("utf-8", "replace")[-3000:])
        return Run(completed, cwd)

    def run_on(self, **exports):
        """Runs on exports in one folder, with another as the working one."""
        return self.run_program(self.inputs(**exports))

    def assertCompleted(self, run, table, report_bytes=None):
        self.assertEqual(SUMMARY, run.console, run.stderr)
        self.assertEqual(0, run.code)
        self.assertEqual(table, run.output("Dane_ANKIETA.tab"))
        self.assertEqual(report() if report_bytes is None else report_bytes,
                         run.output("raport.txt"))
        self.assertEqual(["Dane_ANKIETA.tab", "raport.txt"], sorted(os.listdir(run.cwd)))

    def assertFailed(self, run, message):
        self.assertEqual("Błąd: " + message + CRLF, run.console, run.stderr)
        self.assertEqual(1, run.code)

    def assertFailedWith(self, run, prefix):
        """One failure line that begins with prefix; exit code 1."""
        self.assertEqual(1, run.code, run.stderr)
        self.assertTrue(run.console.startswith("Błąd: " + prefix), run.console)
        self.assertTrue(run.console.endswith(CRLF), run.console)
        self.assertEqual(1, run.console.count(CRLF), run.console)


# The office's setting, which the program must run in for the expected bytes
# (the code page of the exports and the console) and days (Warsaw's) to hold.
OFFICE_SETTING = {"LANG": "pl_PL.UTF-8", "LC_ALL": "pl_PL.UTF-8", "TZ": "Europe/Warsaw"}


def require_office_setting(parser):
    """Ends the script when the office's setting is not in force, naming
    each variable that is missing or differs and how to set them."""
    wrong = ["%s is %s (needs %s)" % (
        name, '"%s"' % os.environ[name] if name in os.environ else "unset", value)
        for name, value in OFFICE_SETTING.items() if os.environ.get(name) != value]
    if wrong:
        parser.exit(1, "%s: the tests need the office's setting: %s. Run them "
                    "through ctest, or set it first: export LANG=pl_PL.UTF-8 "
                    "LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw\n" % (parser.prog, ", ".join(wrong)))


def main(allow_wine=True):
    """Parses --program (or ANKIETA_PROGRAM) and, where allowed, --wine, and
    runs the test cases of the calling script."""
    global PROGRAM, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.environ.get("ANKIETA_PROGRAM"))
    if allow_wine:
        parser.add_argument("--wine", action="store_true",
                            help="run the program as `wine PROGRAM`")
    args, rest = parser.parse_known_args()
    if not args.program:
        parser.error("give the program with --program or ANKIETA_PROGRAM")
    require_office_setting(parser)
    PROGRAM = os.path.abspath(args.program)
    WINE = allow_wine and args.wine
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)

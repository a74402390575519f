#!/usr/bin/env python3
"""End-to-end tests: the built program run as an office user runs it.

Each test lays its inputs out in a fresh temporary folder, runs the program
(natively, or as `wine ankieta.exe` with --wine), and compares the exact
console bytes, the exit code and the bytes of both output files.

The console is redirected here, so its text arrives in the legacy code page
of the Polish locale, Windows-1250, on both platforms.
"""

import argparse
import datetime
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
WINE = False

CRLF = "\r\n"
BOM = b"\xef\xbb\xbf"
SUMMARY = "Gotowe.\r\nPlik wynikowy: Dane_ANKIETA.tab\r\nRaport: raport.txt\r\n"
HEADER_HINT = 'Plik należy wyeksportować z włączoną opcją "Eksportuj nazwy pól".'


def tab(*lines):
    """A tab file's bytes in Windows-1250: fields joined by tabs, CR LF ends."""
    return "".join("\t".join(fields) + CRLF for fields in lines).encode("cp1250")


def utf8_table(*lines):
    """Expected Dane_ANKIETA.tab bytes: UTF-8, CR LF after every line."""
    return "".join("\t".join(fields) + CRLF for fields in lines).encode("utf-8")


def native(path):
    """A path as the program under test spells it in its messages."""
    path = os.path.abspath(path)
    if WINE:
        return "Z:" + path.replace("/", "\\")
    return path


def days_since(year, month, day):
    """Days from a date to today, as the waiting rule counts them."""
    return (datetime.date.today() - datetime.date(year, month, day)).days


# The worked example of the survey run: one accepted operat, one approval
# naming it by its registration number, one survey row of that operat.
ZASOB = tab(["NUMER", "OPERAT", "D_PRZYJECIA"], ["K-0007", "7/2024", "2024-03-01"])
KONTUR = tab(["OPERAT", "DATA_ZATWIERDZENIA"], ["K-0007", "2024-05-20"])
KSIEGA_HEADER = ["LP", "OPERAT", "B1_2", "B2_1", "B2_2", "B3_4", "KSIEGA_D_DOKUM"]
KSIEGA = tab(KSIEGA_HEADER, ["3", "7/2024", "", "x", "", "41", "2024-04-15"])
OUT_HEADER = KSIEGA_HEADER + ["ZASOB_D_PRZYJ_OPER", "KONTUR_D_ZATW_OPER"]


class Run:
    def __init__(self, completed, cwd):
        self.code = completed.returncode
        self.console = completed.stdout.decode("cp1250")
        self.stderr = completed.stderr
        self.cwd = cwd

    def output(self, name):
        path = os.path.join(self.cwd, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class E2ETest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ankieta-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def folder(self, *parts):
        path = os.path.join(self.dir, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, folder, name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def inputs(self, folder, kontur=KONTUR, zasob=ZASOB, ksiega=KSIEGA):
        return [
            self.write(folder, "kontur.tab", kontur),
            self.write(folder, "zasob.tab", zasob),
            self.write(folder, "ksiega.tab", ksiega),
        ]

    def run_program(self, args, cwd, program=None):
        program = program or PROGRAM
        command = (["wine", program] if WINE else [program]) + [
            native(a) if os.path.isabs(a) else a for a in args
        ]
        completed = subprocess.run(
            command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
            timeout=120)
        return Run(completed, cwd)

    def run_on(self, kontur=KONTUR, zasob=ZASOB, ksiega=KSIEGA):
        """Runs on inputs in one folder, with another as the working folder."""
        paths = self.inputs(self.folder("in"), kontur, zasob, ksiega)
        return self.run_program(paths, self.folder("work"))

    def assertCompleted(self, run, table, report_lines=()):
        self.assertEqual(SUMMARY, run.console, run.stderr)
        self.assertEqual(0, run.code)
        self.assertEqual(table, run.output("Dane_ANKIETA.tab"))
        report = BOM + "".join(line + CRLF for line in report_lines).encode()
        self.assertEqual(report, run.output("raport.txt"))

    def assertFailed(self, run, message):
        self.assertEqual("Błąd: " + message + CRLF, run.console, run.stderr)
        self.assertEqual(1, run.code)


class DriverTest(E2ETest):
    """Which inputs a run uses, and how a bad one is reported."""

    def program_beside(self, folder):
        copy = os.path.join(folder, os.path.basename(PROGRAM))
        shutil.copy(PROGRAM, copy)
        return copy

    def test_defaults_are_found_beside_the_program_not_in_working_folder(self):
        home = self.folder("program")
        self.inputs(home)
        program = self.program_beside(home)
        for args in ([], ["x"], ["x", "y"]):
            run = self.run_program(args, self.folder("work"), program)
            self.assertEqual(SUMMARY, run.console, args)
            self.assertEqual(0, run.code, args)
            self.assertTrue(run.output("Dane_ANKIETA.tab"), args)
            self.assertFalse(
                os.path.exists(os.path.join(home, "Dane_ANKIETA.tab")), args)

    def test_relative_paths_are_resolved_against_the_program_folder(self):
        home = self.folder("program")
        data = self.folder("dane")
        self.inputs(data)
        program = self.program_beside(home)
        sep = "\\" if WINE else "/"
        relative = [".." + sep + "dane" + sep + n
                    for n in ("kontur.tab", "zasob.tab", "ksiega.tab")]
        run = self.run_program(relative, self.folder("work"), program)
        self.assertEqual(SUMMARY, run.console)

    def test_missing_default_names_the_full_path_beside_the_program(self):
        home = self.folder("program")
        program = self.program_beside(home)
        run = self.run_program([], self.folder("work"), program)
        self.assertFailed(run, "Brak pliku: " + native(os.path.join(home, "kontur.tab")))

    def test_input_failures(self):
        data = self.folder("in")
        kontur, zasob, ksiega = self.inputs(data)
        missing = os.path.join(data, "brak.tab")
        cases = [
            ("missing second file only", [kontur, missing, missing],
             "Brak pliku: " + native(missing)),
            ("a folder is not a file", [kontur, zasob, data],
             "Brak pliku: " + native(data)),
            ("wildcard after a missing file", [missing, zasob, "zasob*.tab"],
             "Invalid characters in path"),
            ("pipe sign", [kontur, "a|b.tab", ksiega],
             "Invalid characters in path"),
            ("tab character", ["a\tb.tab", zasob, ksiega],
             "Invalid characters in path"),
        ]
        for label, args, message in cases:
            with self.subTest(label):
                run = self.run_program(args, self.folder("work"))
                self.assertFailed(run, message)
                self.assertIsNone(run.output("Dane_ANKIETA.tab"))

    def test_polish_folder_names_in_arguments(self):
        data = self.folder("Zasób Łódź")
        paths = self.inputs(data)
        run = self.run_program(paths, self.folder("wynik ąę"))
        self.assertEqual(SUMMARY, run.console, run.stderr)
        missing = os.path.join(data, "żółw.tab")
        run = self.run_program([paths[0], missing, paths[2]], self.folder("work"))
        self.assertFailed(run, "Brak pliku: " + native(missing))

    def test_five_arguments_use_the_first_three(self):
        paths = self.inputs(self.folder("in"))
        run = self.run_program(paths + ["extra", "zasob*.tab"], self.folder("work"))
        self.assertEqual(SUMMARY, run.console)


class SurveyRunTest(E2ETest):
    """Whole runs on small fixtures, compared byte for byte."""

    def test_worked_example(self):
        run = self.run_on()
        self.assertCompleted(run, utf8_table(
            OUT_HEADER,
            ["3", "7/2024", "", "x", "35", "", "2024-04-15",
             "01.03.2024", "20.05.2024"]))

    def test_worked_example_with_another_operat_appends_a_row(self):
        ksiega = tab(KSIEGA_HEADER, ["3", "8/2024", "", "x", "", "41", "2024-04-15"])
        run = self.run_on(ksiega=ksiega)
        self.assertCompleted(run, utf8_table(
            OUT_HEADER,
            ["3", "8/2024", "", "x", "", "41", "2024-04-15", "", ""],
            ["4", "7/2024", "80", "", "", "", "", "01.03.2024", "20.05.2024"]))

    def test_worked_example_without_approval_date_waits(self):
        kontur = tab(["OPERAT", "DATA_ZATWIERDZENIA"], ["K-0007", ""])
        run = self.run_on(kontur=kontur)
        self.assertCompleted(run, utf8_table(
            OUT_HEADER,
            ["3", "7/2024", "", "x", "", str(days_since(2024, 3, 1)),
             "2024-04-15", "01.03.2024", ""]))

    def test_unused_lines_are_reported_in_case_insensitive_order(self):
        zasob = tab(["NUMER", "OPERAT", "D_PRZYJECIA"],
                    ["K-0007", "7/2024", "2024-03-01"],
                    ["b-2", "Żuraw 50%s", "2024-01-02"],
                    ["A-1", "łąka ", "15.01.2024"],
                    ["B-2", "żuraw 50%S", "2024-01-02"],
                    ["c-3", "Ćma", "2024-01-03"])
        run = self.run_on(zasob=zasob)
        suffix = " – operat nie został wykorzystany."
        self.assertCompleted(run, utf8_table(
            OUT_HEADER,
            ["3", "7/2024", "", "x", "35", "", "2024-04-15",
             "01.03.2024", "20.05.2024"]),
            ["A-1\tłąka \t15.01.2024" + suffix,
             "b-2\tŻuraw 50%s\t2024-01-02" + suffix,
             "c-3\tĆma\t2024-01-03" + suffix])

    def test_missing_survey_column_fails_before_any_output(self):
        ksiega = tab(["LP", "OPERAT", "B2_1", "B2_2", "KSIEGA_D_DOKUM"], ["1", "7/2024"])
        work = self.folder("work")
        self.write(work, "raport.txt", b"earlier")
        paths = self.inputs(self.folder("in"), ksiega=ksiega)
        run = self.run_program(paths, work)
        self.assertFailed(run, "ksiega.tab: brak kolumny o nazwie B1_2. " + HEADER_HINT)
        self.assertIsNone(run.output("Dane_ANKIETA.tab"))
        self.assertEqual(b"earlier", run.output("raport.txt"))

    def test_read_only_report_fails_after_the_table_is_written(self):
        work = self.folder("work")
        report = self.write(work, "raport.txt", b"earlier")
        os.chmod(report, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        paths = self.inputs(self.folder("in"))
        run = self.run_program(paths, work)
        self.assertEqual(1, run.code)
        self.assertTrue(run.console.startswith(
            'Błąd: Cannot create file "' + native(report) + '". '), run.console)
        self.assertTrue(run.console.endswith(CRLF))
        self.assertEqual(2, len(run.output("Dane_ANKIETA.tab").split(b"\r\n")) - 1)
        self.assertEqual(b"earlier", run.output("raport.txt"))
        self.assertEqual(["Dane_ANKIETA.tab", "raport.txt"], sorted(os.listdir(work)))

    def test_example_data_runs(self):
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        examples = os.path.join(root, "examples")
        paths = [os.path.join(examples, n) for n in ("kontur.tab", "zasob.tab", "ksiega.tab")]
        run = self.run_program(paths, self.folder("work"))
        self.assertEqual(SUMMARY, run.console, run.stderr)
        self.assertTrue(run.output("raport.txt").startswith(BOM))


def main():
    global PROGRAM, WINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", action="store_true")
    args, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(args.program)
    WINE = args.wine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

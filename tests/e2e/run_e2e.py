#!/usr/bin/env python3
"""End-to-end tests: the built program run as an office user runs it.

Each test lays its inputs out in a fresh temporary folder, runs the program
(natively, or as `wine ankieta.exe` with --wine), and compares the exact
console bytes, the exit code and the bytes of both output files.

The console is redirected here, so its text arrives in the legacy code page
of the Polish locale, Windows-1250, on both platforms.
"""

import os
import shutil
import stat

import e2e_support as e2e
from e2e_support import (CRLF, HEADER_HINT, KSIEGA_HEADER, OUT_HEADER,
                         SUMMARY, days_since, native, report, tab, utf8_table)


class DriverTest(e2e.ProgramTest):
    """Which inputs a run uses, and how a bad one is reported."""

    def program_beside(self, folder):
        copy = os.path.join(folder, os.path.basename(e2e.PROGRAM))
        shutil.copy(e2e.PROGRAM, copy)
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
        sep = "\\" if e2e.WINE else "/"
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

    def test_paths_past_max_path(self):
        # A county's share is often deep: the program and the exports in a
        # folder past 300 characters, the exports given as full paths,
        # relative to the program, or found beside it; a missing one is named
        # as given. (Windows keeps no working folder that long.)
        deep = ["%s %s" % (word, "x" * 90) for word in ("udział", "dane", "ankieta")]
        home = self.folder(*deep, "program")
        self.assertGreater(len(native(home)), 300)
        work = self.work
        program = self.program_beside(home)
        paths = self.inputs(home)
        sep = "\\" if e2e.WINE else "/"
        cases = [
            ("full paths", paths),
            ("relative to the program", [".." + sep + "program" + sep + os.path.basename(p)
                                         for p in paths]),
            ("beside the program", []),
        ]
        for label, args in cases:
            with self.subTest(label):
                for name in os.listdir(work):
                    os.remove(os.path.join(work, name))
                run = self.run_program(args, work, program)
                self.assertCompleted(run, utf8_table(
                    OUT_HEADER,
                    ["3", "7/2024", "", "x", "35", "", "2024-04-15", "01.03.2024",
                     "20.05.2024"]))
        missing = os.path.join(home, "brak.tab")
        run = self.run_program([paths[0], missing, paths[2]], work, program)
        self.assertFailed(run, "Brak pliku: " + native(missing))

    def test_five_arguments_use_the_first_three(self):
        paths = self.inputs(self.folder("in"))
        run = self.run_program(paths + ["extra", "zasob*.tab"], self.folder("work"))
        self.assertEqual(SUMMARY, run.console)


class SurveyRunTest(e2e.ProgramTest):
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
        self.assertCompleted(run, utf8_table(
            OUT_HEADER,
            ["3", "7/2024", "", "x", "35", "", "2024-04-15",
             "01.03.2024", "20.05.2024"]),
            report("A-1\tłąka \t15.01.2024",
                   "b-2\tŻuraw 50%s\t2024-01-02",
                   "c-3\tĆma\t2024-01-03"))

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

    def test_examples_give_their_golden_outputs(self):
        run = self.run_program(e2e.example_inputs())
        self.assertCompleted(
            run, e2e.expected_example_output("Dane_ANKIETA.tab"),
            e2e.expected_example_output("raport.txt"))
        self.assertEqual(e2e.expected_example_output("console.txt"),
                         run.raw_console)


if __name__ == "__main__":
    e2e.main()

#!/usr/bin/env python3
"""Fault tests: the built program against a hostile file system and
malformed exports.

Whatever happens, the program must end (no hang), say what went wrong on one
console line "Błąd: <message>" with exit code 1, or complete normally; it must
never leave a half-written output file or a temporary file behind, and a file
it could not replace must keep its earlier content.

Each test runs in a fresh temporary folder, with the inputs given as paths.
The console is redirected, so its text arrives in Windows-1250 (the legacy
code page of the Polish locale); the five bytes that code page leaves
undefined are read as the C1 control characters of the same value, as the
program itself reads them.

Usage: faults_test.py --program PATH [unittest options]
       (or ANKIETA_PROGRAM=PATH faults_test.py)
The tests run as root in CI, so permission bits alone never stop a write;
see each test for how it makes the file system refuse.
"""

import fcntl
import os
import resource
import signal
import stat
import subprocess

import e2e_support as e2e
from e2e_support import (BOM, HEADER_HINT, KONTUR_HEADER, KSIEGA_HEADER,
                         OUT_HEADER, SUMMARY, UNDEFINED_1250, ZASOB_HEADER,
                         from_1250, report, tab, utf8_table)

KONTUR = e2e.ProgramTest.KONTUR
ZASOB = e2e.ProgramTest.ZASOB
KSIEGA = e2e.ProgramTest.KSIEGA

TABLE = utf8_table(
    OUT_HEADER,
    ["3", "7/2024", "", "x", "35", "", "2024-04-15", "01.03.2024", "20.05.2024"])


class FaultTest(e2e.ProgramTest):
    pass


class OutputFaultTest(FaultTest):
    """The working folder refuses the output files."""

    def test_output_name_that_cannot_be_replaced(self):
        # Root ignores permission bits, so the program checks them itself; a
        # folder or a FIFO in an output's place must be refused, not opened
        # (a FIFO without a reader would block the run for good).
        def read_only(path, content):
            with open(path, "wb") as f:
                f.write(content)
            os.chmod(path, 0o444)

        def folder(path, content):
            os.mkdir(path)

        def fifo(path, content):
            os.mkfifo(path)

        cases = [
            ("read-only table: nothing written", "Dane_ANKIETA.tab", read_only,
             "Permission denied", {"raport.txt": None}),
            ("read-only report: the table is written first", "raport.txt",
             read_only, "Permission denied", {"Dane_ANKIETA.tab": TABLE}),
            ("a folder named like the table", "Dane_ANKIETA.tab", folder,
             "Is a directory", {"raport.txt": None}),
            ("a FIFO named like the report", "raport.txt", fifo,
             "Invalid argument", {"Dane_ANKIETA.tab": TABLE}),
        ]
        for label, name, make, cause, others in cases:
            with self.subTest(label):
                work = self.folder(label.replace(" ", "_").replace(":", ""))
                path = os.path.join(work, name)
                make(path, b"earlier " + name.encode())
                before = os.lstat(path)
                run = self.run_program(self.inputs(), cwd=work, timeout=30)
                self.assertFailed(run, 'Cannot create file "%s". %s' % (path, cause))
                after = os.lstat(path)
                self.assertEqual((before.st_mode, before.st_ino, before.st_mtime_ns),
                                 (after.st_mode, after.st_ino, after.st_mtime_ns))
                if stat.S_ISREG(after.st_mode):
                    self.assertEqual(b"earlier " + name.encode(), run.output(name))
                for other, content in others.items():
                    self.assertEqual(content, run.output(other), other)
                expected_names = [name] + [n for n, c in others.items() if c is not None]
                self.assertEqual(sorted(expected_names), sorted(os.listdir(work)))

    def test_working_folder_removed_under_the_program(self):
        # A folder that no longer exists cannot take a new file, root or not.
        # The folder is removed in the child after it has been made the
        # working folder and before the program starts.
        paths = self.inputs()
        work = self.work
        run = self.run_program(paths, cwd=work, preexec_fn=lambda: os.rmdir(work))
        self.assertFailedWith(run, 'Cannot create file "')
        self.assertIn('Dane_ANKIETA.tab". ', run.console)
        self.assertFalse(os.path.exists(work))

    def test_system_folder_that_takes_no_files(self):
        # The kernel's own /sys takes no new file from anyone, root included
        # (refused outright, or mounted read-only in a container).
        if not os.path.isdir("/sys"):
            self.skipTest("no /sys")
        run = self.run_program(self.inputs(), cwd="/sys")
        self.assertFailedWith(run, 'Cannot create file "/sys/Dane_ANKIETA.tab". ')
        self.assertFalse(os.path.exists("/sys/Dane_ANKIETA.tab"))
        self.assertFalse(os.path.exists("/sys/raport.txt"))

    def test_disk_full_part_way(self):
        # A file size limit makes the write fail part-way as a full disk
        # would (EFBIG); the signal it raises is ignored, as the OS leaves
        # the error to the program. The earlier file must be left whole and
        # no temporary file may remain.
        many_unused = tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-03-01"],
                          *[["N-%05d" % i, "O-%05d" % i, "2024-01-01"]
                            for i in range(300)])
        big_survey = tab(KSIEGA_HEADER,
                         ["3", "7/2024", "", "x", "", "41", "2024-04-15"],
                         *[[str(i), "R-%05d" % i, "", "", "", "", ""]
                           for i in range(300)])
        cases = [
            ("table too large", {"ksiega": big_survey},
             {"Dane_ANKIETA.tab": b"earlier table", "raport.txt": b"earlier report"}),
            ("report too large", {"zasob": many_unused},
             {"Dane_ANKIETA.tab": TABLE, "raport.txt": b"earlier report"}),
        ]

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        for label, inputs, expected in cases:
            with self.subTest(label):
                work = self.folder(label.replace(" ", "_"))
                self.write(work, "Dane_ANKIETA.tab", b"earlier table")
                self.write(work, "raport.txt", b"earlier report")
                run = self.run_program(self.inputs(**inputs), cwd=work,
                                       preexec_fn=limit_file_size)
                self.assertFailed(run, "Stream write error: File too large")
                for file_name, content in expected.items():
                    self.assertEqual(content, run.output(file_name), file_name)
                self.assertEqual(sorted(expected), sorted(os.listdir(work)))


class SameFileTest(FaultTest):
    def test_survey_read_from_the_file_it_replaces(self):
        # Last year's output handed back in as this year's survey table: it
        # is read whole before the new table takes its place.
        survey = self.write(self.work, "Dane_ANKIETA.tab", KSIEGA)
        register = self.write(self.work, "raport.txt", ZASOB)
        approvals = self.write(self.work, "kontur.tab", KONTUR)
        run = self.run_program([approvals, register, survey])
        self.assertEqual(SUMMARY, run.console, run.stderr)
        self.assertEqual(TABLE, run.output("Dane_ANKIETA.tab"))
        self.assertEqual(report(), run.output("raport.txt"))
        self.assertEqual(["Dane_ANKIETA.tab", "kontur.tab", "raport.txt"],
                         sorted(os.listdir(self.work)))


class ConsoleFaultTest(FaultTest):
    """Standard output refuses the summary."""

    def run_with_stdout(self, stdout):
        completed = subprocess.run(
            [e2e.PROGRAM] + self.inputs(), cwd=self.work, stdin=subprocess.DEVNULL,
            stdout=stdout, stderr=subprocess.PIPE, timeout=60)
        self.assertNotIn(b"Sanitizer", completed.stderr)
        return completed.returncode

    @staticmethod
    def pipe_without_reader():
        read_end, write_end = os.pipe()
        os.close(read_end)
        return write_end

    def test_console_that_cannot_be_written(self):
        # The files are complete by the time the summary is printed; the
        # summary (and the failure line after it) cannot be shown, so only
        # the exit code tells that the run did not end as it should.
        cases = [
            ("a full device", lambda: os.open("/dev/full", os.O_WRONLY)),
            ("a pipe whose reader has gone", self.pipe_without_reader),
        ]
        for label, open_stdout in cases:
            with self.subTest(label):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                fd = open_stdout()
                try:
                    code = self.run_with_stdout(fd)
                finally:
                    os.close(fd)
                self.assertEqual(1, code)
                with open(os.path.join(self.work, "Dane_ANKIETA.tab"), "rb") as f:
                    self.assertEqual(TABLE, f.read())
                self.assertEqual(["Dane_ANKIETA.tab", "raport.txt"],
                                 sorted(os.listdir(self.work)))


class InputKindTest(FaultTest):
    """Inputs that are not plain files."""

    def test_non_regular_inputs_end_the_run(self):
        folder = self.folder("in")
        fifo = os.path.join(folder, "fifo.tab")
        os.mkfifo(fifo)
        kontur, zasob, ksiega = self.inputs()
        # A FIFO with no writer would block a reader forever; a device
        # such as /dev/zero never ends. Both pass the existence test (they
        # are not folders) and are refused when opened.
        cases = [
            ("folder", [kontur, folder, ksiega], "Brak pliku: " + folder),
            ("FIFO", [kontur, fifo, ksiega],
             'Cannot open file "%s". Invalid argument' % fifo),
            ("endless device", ["/dev/zero", zasob, ksiega],
             'Cannot open file "/dev/zero". Invalid argument'),
        ]
        for label, args, message in cases:
            with self.subTest(label):
                run = self.run_program(args, timeout=30)
                self.assertFailed(run, message)
                self.assertEqual([], os.listdir(self.work))


    def test_input_locked_by_its_writer(self):
        # Another program still writing the export holds it locked; a half
        # written file must not be read.
        kontur, zasob, ksiega = self.inputs()
        with open(zasob, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            run = self.run_program([kontur, zasob, ksiega], timeout=30)
        self.assertFailed(
            run, 'Cannot open file "%s". Resource temporarily unavailable' % zasob)
        self.assertEqual([], os.listdir(self.work))


class MalformedInputTest(FaultTest):
    """Exports broken in the ways hand edits and other systems break them."""

    def test_empty_and_bom_only_inputs(self):
        # The byte-order mark read as Windows-1250 is three letters, which
        # make a header without any of the required names.
        only_bom = BOM
        cases = [
            ("all three empty", dict(kontur=b"", zasob=b"", ksiega=b""),
             "ksiega.tab: plik pusty."),
            ("register only a BOM", dict(zasob=only_bom),
             "zasob.tab: brak wymaganych kolumn o nazwach (NUMER, OPERAT, "
             "D_PRZYJECIA). " + HEADER_HINT),
            ("approvals only a BOM", dict(kontur=only_bom),
             "kontur.tab: brak wymaganych kolumn o nazwach (OPERAT, "
             "DATA_ZATWIERDZENIA). " + HEADER_HINT),
            ("survey only a BOM", dict(ksiega=only_bom),
             "ksiega.tab: brak kolumny o nazwie OPERAT. " + HEADER_HINT),
        ]
        for label, inputs, message in cases:
            with self.subTest(label):
                run = self.run_on(**inputs)
                self.assertFailed(run, message)
                self.assertEqual([], os.listdir(self.work))

    def test_empty_register_and_approvals_complete(self):
        run = self.run_on(kontur=b"", zasob=b"", ksiega=tab(KSIEGA_HEADER))
        self.assertCompleted(run, utf8_table(OUT_HEADER))

    def test_line_ends_of_every_kind_give_the_same_run(self):
        cases = [
            ("CR only", "\r"),
            ("LF only", "\n"),
            ("CR LF", "\r\n"),
        ]
        for label, end in cases:
            with self.subTest(label):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                run = self.run_on(
                    zasob=tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-03-01"], end=end),
                    kontur=tab(KONTUR_HEADER, ["K-0007", "2024-05-20"], end=end),
                    ksiega=tab(KSIEGA_HEADER,
                               ["3", "7/2024", "", "x", "", "41", "2024-04-15"], end=end))
                self.assertCompleted(run, TABLE)

    def test_nul_bytes_are_ordinary_characters(self):
        # NUL trims like a space at the ends of a field and is kept inside.
        zasob = tab(ZASOB_HEADER,
                    ["K-0007", "7/2024", "2024-03-01\0"],
                    ["N\0", "O\0X", "2024-01-01"])
        ksiega = tab(KSIEGA_HEADER,
                     ["3", "7/2024", "", "x", "", "41", "2024-04-15"],
                     ["4", "a\0b", "", "", "", "", "\0"])
        run = self.run_on(zasob=zasob, ksiega=ksiega)
        self.assertCompleted(
            run,
            TABLE[:-2] + b"\r\n" + "4\ta\0b\t\t\t\t\t\0\t\t\r\n".encode(),
            report("N\0\tO\0X\t2024-01-01"))

    def test_nul_inside_a_date_is_reported_with_the_field(self):
        zasob = tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-0\x003-01"])
        run = self.run_on(zasob=zasob)
        self.assertFailed(run, "zasob.tab: niepoprawna D_PRZYJECIA w wierszu 2 "
                               "(2024-0\x003-01)")
        self.assertEqual([], os.listdir(self.work))

    def test_undefined_code_page_bytes_and_broken_utf8(self):
        # Every byte decodes: the five bytes Windows-1250 leaves undefined
        # become U+0081...; a UTF-8 sequence, broken or not, becomes two or
        # more Windows-1250 letters.
        odd = bytes(UNDEFINED_1250) + b"\xc3\x28\xe2\x82\xff\xfe\xb3"
        odd_text = from_1250(odd)
        ksiega = (tab(KSIEGA_HEADER) + b"1\t" + odd + b"\t\t\t\t\t\r\n")
        # Not the survey's operat exactly, or the sweep would take the line.
        zasob = tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-03-01"]) + \
            b"X\t" + odd + b"Z\t2024-01-01\r\n"
        run = self.run_on(zasob=zasob, ksiega=ksiega)
        self.assertCompleted(
            run,
            utf8_table(OUT_HEADER, ["1", odd_text, "", "", "", "", "", "", ""],
                       ["2", "7/2024", "80", "", "", "", "", "01.03.2024", "20.05.2024"]),
            report("X\t" + odd_text + "Z\t2024-01-01"))

    def test_undefined_bytes_in_a_message_reach_the_console_unchanged(self):
        # Redirected output is Windows-1250 again, so U+0081 goes back to 81.
        bad = bytes(UNDEFINED_1250) + b"\xb3"
        zasob = tab(ZASOB_HEADER) + b"K\tO\t" + bad + b"\r\n"
        run = self.run_on(zasob=zasob)
        self.assertEqual(1, run.code)
        self.assertEqual("Błąd: zasob.tab: niepoprawna D_PRZYJECIA w wierszu 2 (".encode(
            "cp1250") + bad + b")\r\n", run.raw_console)


class SizeTest(FaultTest):
    """Very long lines and very wide tables."""

    def test_huge_single_lines_pass_through(self):
        # 24 MB in one field: a survey cell and an unused register line.
        huge = "ł" * (24 * 1024 * 1024)
        ksiega = tab(KSIEGA_HEADER, ["3", "7/2024", "", "x", "", "41", "2024-04-15"],
                     ["4", "big", huge])
        zasob = tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-03-01"],
                    ["H", huge, "2024-01-01"])
        run = self.run_program(self.inputs(zasob=zasob, ksiega=ksiega), timeout=300)
        self.assertCompleted(
            run,
            TABLE + utf8_table(["4", "big", huge, "", "", "", "", "", ""]),
            report("H\t" + huge + "\t2024-01-01"))

    def test_huge_header_without_columns(self):
        ksiega = ("x" * (32 * 1024 * 1024) + "\r\n").encode()
        run = self.run_program(self.inputs(ksiega=ksiega), timeout=300)
        self.assertFailed(run, "ksiega.tab: brak kolumny o nazwie OPERAT. " + HEADER_HINT)

    def test_hundred_thousand_columns(self):
        extra = ["C%d" % i for i in range(100000)]
        header = extra[:50000] + KSIEGA_HEADER + extra[50000:]
        row = ["v"] * 50000 + ["3", "7/2024", "", "x", "", "41", "2024-04-15"] + \
            ["v"] * 50000
        zasob_header = extra + ZASOB_HEADER
        zasob = tab(zasob_header, [""] * 100000 + ["K-0007", "7/2024", "2024-03-01"])
        run = self.run_program(
            self.inputs(zasob=zasob, ksiega=tab(header, row)), timeout=300)
        filled = row[:]
        filled[50000 + 4] = "35"
        filled[50000 + 5] = ""
        self.assertCompleted(
            run, utf8_table(header + OUT_HEADER[-2:],
                            filled + ["01.03.2024", "20.05.2024"]))


class InterruptTest(FaultTest):
    """Ctrl+C (SIGINT), a closed terminal (SIGHUP), a request to stop
    (SIGTERM) or a kill (SIGKILL) at several instants of a county-sized run:
    the run ends by that signal without "Gotowe.", each output is the
    earlier file or the complete new one, and nothing else is left in the
    folder."""

    ROWS = 400000
    SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL]
    EARLIER = {"Dane_ANKIETA.tab": b"earlier table", "raport.txt": b"earlier report"}

    @staticmethod
    def files_open_in(pid, folder):
        """How many files the process has open in folder (an unnamed one
        counts: its link names the folder all the same)."""
        count = 0
        try:
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            return 0
        for fd in fds:
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith(folder + os.sep):
                    count += 1
            except OSError:
                pass
        return count

    def interrupt(self, paths, sig, instant):
        """Runs on paths with the earlier outputs in the working folder and
        sends sig once instant(pid, earlier table's inode) holds; the exit
        code, the console, and whether the signal came while it held and
        ended the run."""
        for name in os.listdir(self.work):
            os.remove(os.path.join(self.work, name))
        for name, content in self.EARLIER.items():
            self.write(self.work, name, content)
        earlier_table = os.stat(os.path.join(self.work, "Dane_ANKIETA.tab")).st_ino
        process = subprocess.Popen([e2e.PROGRAM] + paths, cwd=self.work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        sent = False
        while process.poll() is None:
            if instant(process.pid, earlier_table):
                process.send_signal(sig)
                sent = True
                break
        console, errors = process.communicate(timeout=120)
        self.assertNotIn(b"Sanitizer", errors)
        return (process.returncode, from_1250(console),
                sent and process.returncode == -sig)

    def test_interrupted_run_leaves_earlier_or_complete_outputs_and_nothing_else(self):
        kontur, zasob, ksiega = e2e.large_exports(self.ROWS)
        paths = self.inputs(kontur=kontur, zasob=zasob, ksiega=ksiega)
        inputs_folder = os.path.dirname(paths[0])
        complete = self.run_program(paths, cwd=self.folder("complete"))
        self.assertEqual(SUMMARY, complete.console)
        new = {name: complete.output(name) for name in self.EARLIER}
        table = os.path.join(self.work, "Dane_ANKIETA.tab")

        # (label, instant, whether the signal must come within it)
        instants = [
            ("at once", lambda pid, earlier: True, False),
            ("reading the exports",
             lambda pid, earlier: self.files_open_in(pid, inputs_folder) > 0, False),
            ("writing the table",
             lambda pid, earlier: self.files_open_in(pid, self.work) > 0, True),
            ("writing both outputs",
             lambda pid, earlier: self.files_open_in(pid, self.work) > 1, True),
            ("the table in place",
             lambda pid, earlier: os.stat(table).st_ino != earlier, False),
        ]
        for label, instant, must_come_within in instants:
            for sig in self.SIGNALS:
                with self.subTest(label, signal=sig.name):
                    # The output stage is short: a run that ended before
                    # the signal came is run again, a few times.
                    for _ in range(5):
                        code, console, hit = self.interrupt(paths, sig, instant)
                        if hit or not must_come_within:
                            break
                    if must_come_within:
                        self.assertTrue(hit, "the run ended before the signal came")
                    self.assertIn(code, (0, -sig))
                    self.assertEqual(sorted(self.EARLIER), sorted(os.listdir(self.work)))
                    outputs = {}
                    for name in self.EARLIER:
                        with open(os.path.join(self.work, name), "rb") as f:
                            outputs[name] = f.read()
                        self.assertIn(outputs[name], (self.EARLIER[name], new[name]), name)
                    if code == 0 or "Gotowe." in console:
                        # The run ended, or all but ended, before the signal.
                        self.assertEqual(new, outputs)
                    if code == 0:
                        self.assertEqual(SUMMARY, console)


def sanitized(program):
    """Whether the program carries AddressSanitizer or ThreadSanitizer, which
    reserve far more address space than any limit a test could set."""
    with open(program, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


class MemoryTest(FaultTest):
    def test_memory_running_out_ends_with_a_message(self):
        # An export larger than the memory the process may use: wherever the
        # allocation fails, the run ends with one failure line and exit code
        # 1, and writes nothing.
        if sanitized(e2e.PROGRAM):
            self.skipTest("address space limits do not apply under a sanitizer")
        row = "1\tx\t\t\t\t\t\r\n"
        ksiega = tab(KSIEGA_HEADER) + row.encode() * (48 * 1024 * 1024 // len(row))

        def limit_memory():
            limit = 160 * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        run = self.run_program(self.inputs(ksiega=ksiega), preexec_fn=limit_memory)
        self.assertFailedWith(run, "")
        self.assertEqual([], os.listdir(self.work))


class RunningNumberTest(FaultTest):
    def test_running_number_continues_past_32_bits(self):
        # New rows count on from the largest LP without wrapping negative.
        zasob = tab(ZASOB_HEADER, ["K-0007", "7/2024", "2024-03-01"],
                    ["K-0008", "8/2024", "2024-03-01"],
                    ["K-0009", "9/2024", "2024-03-01"])
        kontur = tab(KONTUR_HEADER, ["K-0007", "2024-05-20"],
                     ["K-0008", "2024-05-20"], ["K-0009", "2024-05-20"])
        ksiega = tab(KSIEGA_HEADER, ["2147483647", "1/2024", "", "", "", "", ""])
        run = self.run_on(zasob=zasob, kontur=kontur, ksiega=ksiega)
        self.assertCompleted(run, utf8_table(
            OUT_HEADER,
            ["2147483647", "1/2024", "", "", "", "", "", "", ""],
            ["2147483648", "7/2024", "80", "", "", "", "", "01.03.2024", "20.05.2024"],
            ["2147483649", "8/2024", "80", "", "", "", "", "01.03.2024", "20.05.2024"],
            ["2147483650", "9/2024", "80", "", "", "", "", "01.03.2024", "20.05.2024"]))


if __name__ == "__main__":
    e2e.main(allow_wine=False)

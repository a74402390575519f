#!/usr/bin/env python3
"""The console window of the Windows program, driven in a real terminal.

Under Wine a program started directly in a terminal (`wine ankieta.exe`)
is alone on its console, as a double-clicked one is on Windows: the
console's process list holds it alone, and standard input and output are
that console. One started through cmd (`wine cmd /c ankieta.exe`) shares
the console, as from a command line or a script. tmux gives the terminal:
the test starts the program in a detached session, reads the screen
(capture-pane) and types (send-keys).

The same terminal interrupts a run that works on a county's exports: Ctrl+C,
or the window closed, while the outputs are written must end the program
at once and leave the earlier outputs and nothing else; so must a kill.

Usage: console_window_test.py --program ankieta.exe [unittest options]
Needs tmux and Wine (as `wine`, its prefix set up).
"""

import os
import shutil
import signal
import subprocess
import time
import uuid

import e2e_support as e2e

PROMPT = "Naciśnij Enter, aby zamknąć okno."
SUMMARY_LINES = ["Gotowe.", "Plik wynikowy: Dane_ANKIETA.tab", "Raport: raport.txt"]
# The shell in the pane prints this after the program, with its exit code.
EXIT_MARK = "[exit "


class Terminal:
    """A detached tmux session on a server of its own, running one shell
    command; its screen stays readable after the command ends."""

    def __init__(self, command, cwd):
        self.socket = "ankieta-test-" + uuid.uuid4().hex[:12]
        # A new server takes this process's environment (the Wine prefix,
        # the Polish locale, the `wine` on PATH).
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "t",
                  "-x", "160", "-y", "40", "-c", cwd,
                  command + '; echo "%s$?]"; exec sleep 600' % EXIT_MARK)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-L", self.socket] + list(args),
                              check=True, capture_output=True, timeout=30,
                              stdin=subprocess.DEVNULL).stdout

    def screen(self):
        """The lines on the screen, without trailing blanks or empty lines."""
        text = self.tmux("capture-pane", "-p", "-t", "t").decode("utf-8", "replace")
        return [line.rstrip() for line in text.splitlines() if line.strip()]

    def wait_for(self, predicate, seconds=90):
        """Waits until predicate(screen) holds; the screen then."""
        deadline = time.monotonic() + seconds
        while True:
            lines = self.screen()
            if predicate(lines) or time.monotonic() > deadline:
                return lines
            time.sleep(0.2)

    def press(self, key):
        """Types a key as tmux names it ("Enter", "C-c")."""
        self.tmux("send-keys", "-t", "t", key)

    def close(self):
        try:
            self.tmux("kill-server")
        except subprocess.CalledProcessError:
            pass


def exit_code(lines):
    """The exit code the shell printed, or None while the program runs."""
    for line in lines:
        if EXIT_MARK in line:
            return int(line[line.index(EXIT_MARK) + len(EXIT_MARK):-1])
    return None


class TerminalTest(e2e.ProgramTest):
    """A test that runs ankieta.exe under Wine, in a terminal of its own."""

    def setUp(self):
        super().setUp()
        e2e.WINE = True  # the program is ankieta.exe, always run by Wine here
        if shutil.which("tmux") is None:
            self.fail("tmux is not installed (tools/ensure-deps.sh --all installs it)")

    def program_folder(self, with_examples):
        """A folder holding the program and, if asked, the example exports:
        what a double click runs on."""
        folder = self.folder("z przykładami" if with_examples else "bez plików")
        shutil.copy(e2e.PROGRAM, os.path.join(folder, "ankieta.exe"))
        if with_examples:
            for path in e2e.example_inputs():
                shutil.copy(path, folder)
        return folder

    def terminal(self, command, cwd):
        terminal = Terminal(command, cwd)
        self.addCleanup(terminal.close)
        return terminal


class ConsoleWindowTest(TerminalTest):

    def assertWaitsForEnter(self, terminal, lines_before_prompt, code, key="Enter"):
        """The lines, then the prompt, and a wait that key ends with code."""
        lines = terminal.wait_for(lambda lines: PROMPT in lines or exit_code(lines) is not None)
        self.assertEqual(lines_before_prompt + [PROMPT], lines)
        # Still waiting a while later: nothing ends it but the user.
        time.sleep(2)
        self.assertEqual(lines_before_prompt + [PROMPT], terminal.screen())
        terminal.press(key)
        lines = terminal.wait_for(lambda lines: exit_code(lines) is not None, 30)
        self.assertEqual(code, exit_code(lines), lines)
        self.assertEqual(lines_before_prompt + [PROMPT], lines[:-1])

    def test_alone_on_its_console_shows_the_prompt_and_waits_for_enter(self):
        folder = self.program_folder(with_examples=True)
        terminal = self.terminal("wine ankieta.exe", folder)
        self.assertWaitsForEnter(terminal, SUMMARY_LINES, 0)
        with open(os.path.join(folder, "Dane_ANKIETA.tab"), "rb") as f:
            self.assertEqual(e2e.expected_example_output("Dane_ANKIETA.tab"), f.read())

    def test_alone_on_its_console_a_failure_line_waits_with_exit_code_one(self):
        folder = self.program_folder(with_examples=False)
        terminal = self.terminal("wine ankieta.exe", folder)
        failure = "Błąd: Brak pliku: " + e2e.native(os.path.join(folder, "kontur.tab"))
        self.assertWaitsForEnter(terminal, [failure], 1)

    def test_interrupted_wait_still_ends_with_the_runs_exit_code(self):
        # Ctrl+C (like closing the window) would otherwise end the program
        # with the system's code for an interrupted one.
        folder = self.program_folder(with_examples=False)
        terminal = self.terminal("wine ankieta.exe", folder)
        failure = "Błąd: Brak pliku: " + e2e.native(os.path.join(folder, "kontur.tab"))
        self.assertWaitsForEnter(terminal, [failure], 1, key="C-c")

    def test_shared_or_redirected_console_ends_at_once(self):
        folder = self.program_folder(with_examples=True)
        cases = [
            ("started by cmd", "wine cmd /c ankieta.exe", SUMMARY_LINES),
            ("output redirected", "wine ankieta.exe > wynik.txt", []),
            ("input redirected", "wine ankieta.exe < /dev/null", SUMMARY_LINES),
        ]
        for label, command, lines in cases:
            with self.subTest(label):
                terminal = self.terminal(command, folder)
                screen = terminal.wait_for(lambda lines: exit_code(lines) is not None)
                self.assertEqual(lines + [EXIT_MARK + "0]"], screen)
                terminal.close()
        with open(os.path.join(folder, "wynik.txt"), "rb") as f:
            self.assertEqual(e2e.SUMMARY, e2e.from_1250(f.read()))


# What a shell shows as the exit code of a console program that Ctrl+C
# ended, STATUS_CONTROL_C_EXIT: Windows gives 0xC000013A, Wine its low byte.
INTERRUPTED_EXIT = 0xC000013A & 0xFF


class InterruptedRunTest(TerminalTest):
    """A run interrupted while it writes its outputs, in a folder as the
    office keeps it: the program and the exports, last run's outputs."""

    ROWS = 400000
    EARLIER = {"Dane_ANKIETA.tab": b"earlier table", "raport.txt": b"earlier report"}

    @classmethod
    def setUpClass(cls):
        cls.exports = e2e.large_exports(cls.ROWS)

    def office_folder(self):
        folder = self.folder("biuro")
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        shutil.copy(e2e.PROGRAM, os.path.join(folder, "ankieta.exe"))
        for name, data in zip(("kontur.tab", "zasob.tab", "ksiega.tab"), self.exports):
            self.write(folder, name, data)
        for name, data in self.EARLIER.items():
            self.write(folder, name, data)
        return folder

    @staticmethod
    def temporary_files(folder):
        return [name for name in os.listdir(folder) if name.endswith(".tmp")]

    def wait_for_output_stage(self, folder, running):
        """Waits until a temporary output appears in folder while running()
        holds; whether it did."""
        deadline = time.monotonic() + 120
        while running() and time.monotonic() < deadline:
            if self.temporary_files(folder):
                return True
            time.sleep(0.005)
        return False

    def assertOnlyEarlierOutputs(self, folder):
        self.assertEqual(
            sorted(["ankieta.exe", "kontur.tab", "zasob.tab", "ksiega.tab"] +
                   list(self.EARLIER)),
            sorted(os.listdir(folder)))
        for name, data in self.EARLIER.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(data, f.read(), name)

    def interrupt_in_terminal(self, interrupt):
        """Runs the program alone on its console in a terminal and, once it
        writes its outputs, calls interrupt(terminal); the folder, the
        terminal, and a test of whether the program still runs. Runs again,
        a few times, when the run ended before it was caught."""
        pid_file = os.path.join(self.dir, "pid")
        for _ in range(5):
            folder = self.office_folder()
            if os.path.exists(pid_file):
                os.remove(pid_file)
            # The inner shell gives its process to the program (exec).
            terminal = self.terminal(
                "sh -c 'echo $$ >\"%s\"; exec wine ankieta.exe'" % pid_file, folder)
            pid = None
            deadline = time.monotonic() + 30
            while pid is None and time.monotonic() < deadline:
                if os.path.exists(pid_file):
                    with open(pid_file) as f:
                        text = f.read().strip()
                    pid = int(text) if text else None
                time.sleep(0.005)
            self.assertIsNotNone(pid, "the terminal did not start the program")

            def running(pid=pid):
                try:
                    os.kill(pid, 0)
                    return True
                except OSError:
                    return False

            if self.wait_for_output_stage(folder, running):
                interrupt(terminal)
                return folder, terminal, running
            terminal.close()
        self.fail("the run ended before it could be interrupted")

    def test_ctrl_c_while_the_outputs_are_written(self):
        folder, terminal, _ = self.interrupt_in_terminal(
            lambda terminal: terminal.press("C-c"))
        lines = terminal.wait_for(lambda lines: exit_code(lines) is not None, 60)
        # The run ends at once: no summary, and no prompt to wait for; the
        # terminal itself echoes the key.
        self.assertEqual([EXIT_MARK + "%d]" % INTERRUPTED_EXIT],
                         [line.replace("^C", "") for line in lines])
        self.assertOnlyEarlierOutputs(folder)

    def test_window_closed_while_the_outputs_are_written(self):
        folder, _, running = self.interrupt_in_terminal(
            lambda terminal: terminal.close())
        deadline = time.monotonic() + 60
        while running() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(running(), "the program outlived its window")
        self.assertOnlyEarlierOutputs(folder)

    def test_killed_while_the_outputs_are_written(self):
        # As the Task Manager ends a program: no handler runs at all.
        for _ in range(5):
            folder = self.office_folder()
            process = subprocess.Popen(["wine", "ankieta.exe"], cwd=folder,
                                       stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            if self.wait_for_output_stage(folder, lambda: process.poll() is None):
                process.send_signal(signal.SIGKILL)
                process.wait(60)
                break
            process.wait(60)
        else:
            self.fail("the run ended before it could be killed")
        # The wineserver closes the dead program's files a moment later.
        deadline = time.monotonic() + 30
        while self.temporary_files(folder) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertOnlyEarlierOutputs(folder)


if __name__ == "__main__":
    e2e.main(allow_wine=False)

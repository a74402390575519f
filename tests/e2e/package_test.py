#!/usr/bin/env python3
"""The Windows release as an office gets it: the zip that
tools/package-windows.sh makes, its guide, the version and the manifest of
its program, and the unpacked program run under Wine on the examples it
comes with.

Usage: package_test.py --zip PATH [unittest options]
Needs Wine (as `wine`, its prefix set up) and the MinGW-w64 binutils.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import e2e_support as e2e
from e2e_support import BOM, ROOT

ZIP = None  # set by main()

FILES = ["ankieta.exe", "CZYTAJ.txt", "kontur.tab", "zasob.tab", "ksiega.tab"]
DESCRIPTION = "Uzupełnianie tabeli ankiety z eksportów ośrodka dokumentacji"
TRIPLET = "x86_64-w64-mingw32"

# The Windows versions of the manifest's compatibility section.
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def project_version():
    """The version in the project() call of CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"^project\(ankieta VERSION (\d+)\.(\d+)\.(\d+)[ )]",
                          f.read(), re.MULTILINE)
    assert match, "no version in CMakeLists.txt"
    return tuple(int(part) for part in match.groups())


def unpack(folder):
    with zipfile.ZipFile(ZIP) as archive:
        archive.extractall(folder)


# ---- Resources as windres decompiles them --------------------------------

def _rc_string(text, wide):
    """The value of an .rc string literal's body as windres writes it: ""
    for a quote, \\n and the like, octal escapes, and \\x escapes (four hex
    digits in a wide string). Narrow strings hold bytes, here UTF-8."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '"':  # a doubled quote
            out.append(ord('"'))
            i += 2
        elif c == "\\":
            nxt = text[i + 1]
            if nxt == "x":
                digits = re.match(r"[0-9a-fA-F]{1,4}" if wide else r"[0-9a-fA-F]{1,2}",
                                  text[i + 2:]).group()
                out.append(int(digits, 16))
                i += 2 + len(digits)
            elif nxt in "01234567":
                digits = re.match(r"[0-7]{1,3}", text[i + 1:]).group()
                out.append(int(digits, 8))
                i += 1 + len(digits)
            else:
                out.append(ord({"n": "\n", "r": "\r", "t": "\t"}.get(nxt, nxt)))
                i += 2
        else:
            out.append(ord(c))
            i += 1
    if wide:
        return "".join(chr(code) for code in out)
    return bytes(out)


def resources(program):
    """The program's version resource (its fixed fields and strings) and
    its manifest (bytes), from windres' decompiled listing."""
    listing = subprocess.run(
        [TRIPLET + "-windres", "-i", program, "-O", "rc"],
        check=True, capture_output=True).stdout.decode("latin-1")
    literal = r'(L?)"((?:[^"\\]|""|\\.)*)"'
    fixed = dict(re.findall(r"^\s*(FILEVERSION|PRODUCTVERSION|FILETYPE) (.+)$",
                            listing, re.MULTILINE))
    strings = {
        name: _rc_string(value, bool(wide)) if wide
        else _rc_string(value, False).decode("utf-8")
        for name, wide, value in re.findall(
            r'VALUE "(\w+)", ' + literal, listing)}
    manifest = re.search(r"^1 24 .*?\nBEGIN\n(.*?)\nEND", listing,
                         re.MULTILINE | re.DOTALL)
    manifest_bytes = b"".join(
        _rc_string(body, False)
        for _, body in re.findall(literal, manifest.group(1))) if manifest else None
    return fixed, strings, manifest_bytes


class PackageContentsTest(unittest.TestCase):
    """What the zip holds and how it is named."""

    def test_named_after_the_version(self):
        self.assertEqual("ankieta-%d.%d.%d-windows-x64.zip" % project_version(),
                         os.path.basename(ZIP))

    def test_holds_the_program_the_guide_and_the_examples(self):
        with zipfile.ZipFile(ZIP) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(FILES, archive.namelist())
            for name in ("kontur.tab", "zasob.tab", "ksiega.tab"):
                with open(os.path.join(e2e.EXAMPLES, name), "rb") as f:
                    self.assertEqual(f.read(), archive.read(name), name)

    def test_guide_opens_in_notepad_as_written(self):
        with zipfile.ZipFile(ZIP) as archive:
            guide = archive.read("CZYTAJ.txt")
        # Notepad of every Windows version reads UTF-8 by its byte-order mark.
        self.assertTrue(guide.startswith(BOM))
        self.assertNotIn(BOM, guide[3:])
        text = guide[3:].decode("utf-8")
        self.assertTrue(text.endswith("\r\n"))
        self.assertEqual(text.count("\n"), text.count("\r\n"), "a line end is not CR LF")
        self.assertEqual(text.count("\r"), text.count("\r\n"), "a lone CR")
        with open(os.path.join(ROOT, "packaging", "windows", "CZYTAJ.txt"),
                  encoding="utf-8") as f:
            self.assertEqual(f.read(), text.replace("\r\n", "\n"))
        for needed in ("„Eksportuj nazwy pól”", "kontur.tab", "zasob.tab",
                       "ksiega.tab", "Dane_ANKIETA.tab", "raport.txt", "Gotowe.",
                       "Błąd: ", "Naciśnij Enter, aby zamknąć okno."):
            self.assertIn(needed, text)


class ProgramResourcesTest(unittest.TestCase):
    """The version and the manifest of the packed ankieta.exe, as Windows
    reads them from the file."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="ankieta-package-")
        unpack(cls.dir)
        cls.fixed, cls.strings, cls.manifest = resources(
            os.path.join(cls.dir, "ankieta.exe"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_version_resource_gives_the_project_version(self):
        major, minor, patch = project_version()
        text = "%d.%d.%d" % (major, minor, patch)
        self.assertEqual("%d, %d, %d, 0" % (major, minor, patch),
                         self.fixed.get("FILEVERSION"))
        self.assertEqual(self.fixed.get("FILEVERSION"),
                         self.fixed.get("PRODUCTVERSION"))
        self.assertEqual("0x1", self.fixed.get("FILETYPE"))  # an application
        self.assertEqual({
            "ProductName": "ankieta",
            "ProductVersion": text,
            "FileDescription": DESCRIPTION,
            "FileVersion": text,
            "InternalName": "ankieta",
            "OriginalFilename": "ankieta.exe",
        }, self.strings)

    def test_manifest_runs_as_invoker_on_the_supported_windows(self):
        self.assertIsNotNone(self.manifest, "no manifest resource (1, 24)")
        root = ElementTree.fromstring(self.manifest)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1",
              "v3": "urn:schemas-microsoft-com:asm.v3",
              "compat": "urn:schemas-microsoft-com:compatibility.v1"}
        identity = root.find("v1:assemblyIdentity", ns)
        self.assertEqual("%d.%d.%d.0" % project_version(), identity.get("version"))
        self.assertEqual(DESCRIPTION, root.find("v1:description", ns).text)
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                          "v3:requestedExecutionLevel", ns)
        self.assertEqual("asInvoker", level.get("level"))
        self.assertEqual("false", level.get("uiAccess"))
        supported = [os_.get("Id") for os_ in root.findall(
            "compat:compatibility/compat:application/compat:supportedOS", ns)]
        self.assertIn(WINDOWS_7, supported)
        self.assertIn(WINDOWS_10_AND_11, supported)

    def test_manifest_declares_long_paths(self):
        # Windows 10 and 11 then pass paths past MAX_PATH through wherever
        # the system-wide switch allows them.
        settings = [element.text for element in
                    ElementTree.fromstring(self.manifest).iter()
                    if element.tag == "{http://schemas.microsoft.com/SMI/2016/"
                                      "WindowsSettings}longPathAware"]
        self.assertEqual(["true"], settings)

    def test_manifest_leaves_the_legacy_code_page(self):
        # activeCodePage UTF-8 would make the exports be read as UTF-8
        # instead of in the system's ANSI code page.
        settings = [element.tag for element in
                    ElementTree.fromstring(self.manifest).iter()
                    if element.tag.endswith("}activeCodePage")]
        self.assertEqual([], settings)


class UnpackedProgramTest(e2e.ProgramTest):
    """The program from a freshly unpacked zip, started without arguments
    in its own folder, as a double click starts it (its output is
    redirected here, so it never waits)."""

    def test_runs_on_its_examples_and_gives_their_golden_outputs(self):
        folder = self.folder("rozpakowane")
        unpack(folder)
        run = self.run_program([], cwd=folder,
                               program=os.path.join(folder, "ankieta.exe"))
        self.assertEqual(0, run.code, run.stderr)
        self.assertEqual(e2e.expected_example_output("console.txt"),
                         run.raw_console)
        for name in ("Dane_ANKIETA.tab", "raport.txt"):
            self.assertEqual(e2e.expected_example_output(name), run.output(name), name)
        self.assertEqual(sorted(FILES + ["Dane_ANKIETA.tab", "raport.txt"]),
                         sorted(os.listdir(folder)))


def main():
    global ZIP
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    args, rest = parser.parse_known_args()
    e2e.require_office_setting(parser)
    ZIP = os.path.abspath(args.zip)
    e2e.WINE = True
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

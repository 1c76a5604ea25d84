#!/usr/bin/env python3
"""Process-level tests of the xmlparse tool: the built binary is run as a user would run it.

Environment (set by CTest):
  XMLPARSE_TOOL        path of the built xmlparse
  XMLPARSE_SOURCE_DIR  the project's source folder (examples/ and the expected outputs)
  XMLPARSE_WORK_DIR    a folder for generated files
"""
import json
import os
import pathlib
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.environ.get("XMLPARSE_TOOL", "xmlparse")
SOURCE = pathlib.Path(os.environ.get("XMLPARSE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
WORK = pathlib.Path(os.environ.get("XMLPARSE_WORK_DIR", tempfile.gettempdir()))
EXPECTED = SOURCE / "Tools" / "xmlparse" / "Tests" / "expected"

CANCEL_MESSAGE = "User cancelled processing of this file"


def run(*args, cwd=SOURCE, stdin=subprocess.DEVNULL):
    """Runs xmlparse with args from the source folder, so example paths read as a user types them."""
    return subprocess.run([TOOL, *args], cwd=cwd, stdin=stdin, capture_output=True, timeout=300)


def tree_of(path):
    result = run("tree", str(path))
    assert result.returncode == 0, result.stderr
    return result.stdout


def work_dir(name):
    path = WORK / name
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


class CommandLine(unittest.TestCase):
    """Exit statuses and the help and version texts."""

    def test_exit_status_of_each_kind_of_call(self):
        rows = [
            # (arguments, expected status)
            ([], 2),
            (["--help"], 0),
            (["-h"], 0),
            (["--version"], 0),
            (["frobnicate"], 2),
            (["--frobnicate"], 2),
            (["tree"], 2),
            (["tree", "examples/catalog.xml", "examples/comments.xml"], 2),
            (["tree", "--json", "examples/catalog.xml"], 2),
            (["tree", ""], 2),
            (["events", "--json"], 2),
            (["check"], 2),
            (["format", "examples/catalog.xml", "-o"], 2),
            (["format", "examples/catalog.xml", "-o", "x.xml", "--in-place"], 2),
            (["stats"], 2),
            (["tree", "examples/catalog.xml"], 0),
            (["events", "examples/catalog.xml"], 0),
            (["events", "--json", "examples/catalog.xml"], 0),
            (["check", "examples/catalog.xml", "examples/attributes.xml", "examples/comments.xml"], 0),
            (["stats", "examples/catalog.xml"], 0),
            (["format", "examples/catalog.xml"], 0),
            (["tree", "examples/broken.xml"], 1),
            (["events", "examples/broken.xml"], 1),
            (["check", "examples/catalog.xml", "examples/broken.xml"], 1),
            (["stats", "examples/broken.xml"], 1),
            (["format", "examples/broken.xml"], 1),
            (["tree", "examples/no-such-file.xml"], 1),
            (["events", "examples/no-such-file.xml"], 1),
            (["tree", "--", "examples/catalog.xml"], 0),
        ]
        for args, status in rows:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr.decode(errors="replace"))
                if status == 2:
                    self.assertRegex(result.stderr.decode(), r"^xmlparse: error: .+\nTry 'xmlparse( \w+)? --help'\.\n$")
                    self.assertEqual(result.stdout, b"")

    def test_help_of_tool_and_of_each_command_goes_to_stdout(self):
        for command in ["", "tree", "events", "check", "format", "stats"]:
            with self.subTest(command=command):
                result = run(*([command] if command else []), "--help")
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(f"Usage: xmlparse {command or 'COMMAND'}".encode()), result.stdout)
                self.assertEqual(result.stderr, b"")

    def test_version_names_the_tool(self):
        result = run("--version")
        self.assertRegex(result.stdout.decode(), r"^xmlparse \d+\.\d+\.\d+\n$")


class Output(unittest.TestCase):
    """What the commands print for the fixed examples, byte for byte."""

    def assert_matches_expected(self, args, expected_name):
        result = run(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        expected = (EXPECTED / expected_name).read_bytes()
        self.assertEqual(result.stdout.decode(), expected.decode())

    def test_tree_of_catalog(self):
        self.assert_matches_expected(["tree", "examples/catalog.xml"], "catalog.tree")

    def test_readme_shows_the_tree_the_tool_prints(self):
        readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        shown = readme.split("$ xmlparse tree examples/catalog.xml\n", 1)[1].split("```", 1)[0]
        self.assertEqual(shown, run("tree", "examples/catalog.xml").stdout.decode())

    def test_events_of_catalog(self):
        self.assert_matches_expected(["events", "examples/catalog.xml"], "catalog.events")

    def test_json_events_of_catalog(self):
        self.assert_matches_expected(["events", "--json", "examples/catalog.xml"], "catalog.events.jsonl")

    def test_tree_and_events_of_the_dialect_examples(self):
        self.assert_matches_expected(["tree", "examples/attributes.xml"], "attributes.tree")
        self.assert_matches_expected(["events", "examples/attributes.xml"], "attributes.events")
        self.assert_matches_expected(["events", "examples/comments.xml"], "comments.events")

    def test_json_events_are_one_object_a_line_in_the_tab_format_order(self):
        tabbed = run("events", "examples/catalog.xml").stdout.decode().splitlines()
        objects = [json.loads(line) for line in run("events", "--json", "examples/catalog.xml").stdout.decode().splitlines()]
        self.assertEqual(len(tabbed), len(objects))
        for line, event in zip(tabbed, objects):
            number, kind, name, value = line.split("\t")
            self.assertEqual((int(number), kind, event.get("name", "")), (event["line"], event["kind"], name))
            self.assertEqual(event.get("text", event.get("value")) or "", value)

    def test_escapes_keep_every_event_on_one_line_and_lone_surrogates(self):
        # UTF-16 LE with a BOM can carry a lone surrogate, which has no UTF-8 form.
        text = '<r a="x\ty">one\ud800two<!--  a\nb\\c "q" -->\t</r>\n'
        path = work_dir("escapes") / "escapes.xml"
        path.write_bytes(b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass"))
        tabbed = run("events", str(path))
        self.assertEqual(tabbed.returncode, 0, tabbed.stderr)
        self.assertEqual(
            tabbed.stdout.decode(),
            "1\telement\tr\tone\\uD800two\n"
            "1\tattribute\ta\tx\\ty\n"
            "1\tcomment\t\ta\\nb\\\\c \"q\" \n"
            "1\tclose\tr\t\n",
        )
        objects = [json.loads(line) for line in run("events", "--json", str(path)).stdout.decode().splitlines()]
        self.assertEqual(
            objects,
            [
                {"line": 1, "kind": "element", "name": "r", "text": "one\ud800two"},
                {"line": 1, "kind": "attribute", "name": "a", "value": "x\ty"},
                {"line": 1, "kind": "comment", "text": 'a\nb\\c "q" '},
                {"line": 1, "kind": "close", "name": "r"},
            ],
        )

    def test_element_without_text_is_null_in_json(self):
        objects = [json.loads(line) for line in run("events", "--json", "examples/catalog.xml").stdout.decode().splitlines()]
        catalog = next(event for event in objects if event["kind"] == "element")
        self.assertEqual((catalog["name"], catalog["text"]), ("catalog", None))


class Errors(unittest.TestCase):
    """Error lines: FILE:LINE: error: MESSAGE, with the module's own messages."""

    def test_error_lines(self):
        rows = [
            # (arguments, stderr, stdout)
            (["events", "examples/broken.xml"], "examples/broken.xml:6: error: Open and closing tags do not match\n", None),
            (["tree", "examples/broken.xml"], "examples/broken.xml: error: Failed to parse the loaded document\n", ""),
            (["format", "examples/broken.xml"], "examples/broken.xml: error: Failed to parse the loaded document\n", ""),
            (["tree", "missing.xml"], 'missing.xml: error: Failed to load the file"missing.xml"\n', ""),
            (["events", "missing.xml"], "missing.xml: error: Couldn't find the specified XML file on disk\n", ""),
            (
                ["check", "examples/broken.xml"],
                "examples/broken.xml:6: error: Open and closing tags do not match\n"
                "examples/broken.xml: error: Failed to parse the loaded document\n",
                "examples/broken.xml: failed by both readers\n",
            ),
        ]
        for args, stderr, stdout in rows:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), stderr)
                if stdout is not None:
                    self.assertEqual(result.stdout.decode(), stdout)

    def test_check_prints_one_verdict_per_file_and_goes_on_after_a_failure(self):
        folder = work_dir("check")
        (folder / "empty.xml").write_bytes(b"")
        (folder / "lenient.xml").write_text("<a><b/>tail</a>\n")  # the document reader accepts it
        result = run("check", "examples/catalog.xml", str(folder / "lenient.xml"), str(folder / "empty.xml"), "examples/comments.xml")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stdout.decode(),
            "examples/catalog.xml: ok\n"
            f"{folder}/lenient.xml: failed by the streaming reader\n"
            f"{folder}/empty.xml: failed by both readers\n"
            "examples/comments.xml: ok\n",
        )
        self.assertRegex(result.stderr.decode(), rf"{folder}/lenient\.xml:\d+: error: Data portion of an element wasn't terminated properly\n")
        self.assertIn(f"{folder}/empty.xml: error: The XML file is empty\n", result.stderr.decode())


class Format(unittest.TestCase):
    """format writes what FXmlFile::Save writes and never overwrites its input unasked."""

    def test_stdout_is_what_save_writes_and_reloads_to_the_same_tree(self):
        folder = work_dir("format")
        saved = folder / "saved.xml"
        to_stdout = run("format", "examples/catalog.xml")
        to_file = run("format", "examples/catalog.xml", "-o", str(saved))
        self.assertEqual((to_stdout.returncode, to_file.returncode), (0, 0))
        self.assertEqual(to_file.stdout, b"")
        self.assertEqual(to_stdout.stdout, saved.read_bytes())
        self.assertTrue(to_stdout.stdout.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n<catalog '))
        self.assertIn(b"\n\t<book ", to_stdout.stdout)
        self.assertEqual(tree_of(saved), tree_of("examples/catalog.xml"))

    def test_every_example_reloads_to_the_same_tree(self):
        folder = work_dir("format-all")
        for name in ["catalog.xml", "attributes.xml", "comments.xml"]:
            with self.subTest(name=name):
                out = folder / name
                self.assertEqual(run("format", f"examples/{name}", "--output", str(out)).returncode, 0)
                self.assertEqual(tree_of(out), tree_of(f"examples/{name}"))
                # Formatting is stable: the formatted file formats to itself.
                self.assertEqual(run("format", str(out)).stdout, out.read_bytes())

    def test_in_place_rewrites_the_file_and_nothing_else(self):
        folder = work_dir("in-place")
        target = folder / "catalog.xml"
        shutil.copy(SOURCE / "examples" / "catalog.xml", target)
        expected = run("format", str(target)).stdout
        self.assertEqual(run("format", str(target), "--in-place").returncode, 0)
        self.assertEqual(target.read_bytes(), expected)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["catalog.xml"])

    def test_output_naming_the_input_is_refused_and_the_input_kept(self):
        folder = work_dir("same")
        target = folder / "catalog.xml"
        shutil.copy(SOURCE / "examples" / "catalog.xml", target)
        before = target.read_bytes()
        result = run("format", str(target), "-o", str(folder / "." / "catalog.xml"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"use --in-place", result.stderr)
        self.assertEqual(target.read_bytes(), before)

    def test_failed_load_or_save_writes_nothing(self):
        folder = work_dir("no-write")
        out = folder / "out.xml"
        self.assertEqual(run("format", "examples/broken.xml", "-o", str(out)).returncode, 1)
        self.assertFalse(out.exists())
        unwritable = folder / "missing-folder" / "out.xml"
        result = run("format", "examples/catalog.xml", "-o", str(unwritable))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f'{unwritable}: error: Failed to save the file"{unwritable}"\n')


    def test_document_too_deep_to_render_is_refused_without_writing(self):
        # Each level indents every line by one more tab: 50000 levels render to over 2^31 characters.
        folder = work_dir("deep")
        deep = folder / "deep.xml"
        deep.write_text("<a>" * 50000 + "</a>" * 50000 + "\n")
        out = folder / "out.xml"
        for args in (["format", str(deep)], ["format", str(deep), "-o", str(out)]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(
                    result.stderr.decode(), f"{deep}: error: the formatted document would be larger than the longest text the writer can hold\n"
                )
                self.assertFalse(out.exists())


class Stats(unittest.TestCase):
    def test_counts_of_each_reader(self):
        result = run("stats", "examples/catalog.xml")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        size = (SOURCE / "examples" / "catalog.xml").stat().st_size
        self.assertEqual(lines[0], f"examples/catalog.xml: {size} bytes")
        self.assertEqual(lines[1].split(), ["reader", "elements", "attributes", "comments", "max-depth", "time", "throughput"])
        document = lines[2].split()
        stream = lines[3].split()
        self.assertEqual(document[:5], ["document", "16", "12", "-", "4"])
        self.assertEqual(stream[:5], ["stream", "16", "12", "2", "4"])
        for row in (document, stream):
            self.assertEqual((row[6], row[8]), ("ms", "MB/s"))

    def test_failed_reader_is_shown_as_failed(self):
        result = run("stats", "examples/broken.xml")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout.decode(), r"\ndocument +failed\nstream +failed\n$")


def generate_large_document(path, items):
    """Writes a document of `items` records (about 100 bytes each)."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<records>\n')
        chunk = []
        for index in range(items):
            chunk.append(f'\t<record id="{index}" kind="sample"><value>measurement number {index}</value></record>\n')
            if len(chunk) == 10000:
                out.write("".join(chunk))
                chunk.clear()
        out.write("".join(chunk))
        out.write("</records>\n")


class Terminal:
    """Runs xmlparse with stderr (and stdin) on a pseudo-terminal, stdout to a file."""

    def __init__(self, args, stdout_path):
        self.output = b""
        stdout_fd = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(SOURCE)
                os.dup2(stdout_fd, 1)
                os.execv(TOOL, [TOOL, *args])
            finally:
                os._exit(127)
        os.close(stdout_fd)
        self.status = None

    def read_until(self, pattern, timeout):
        """Reads the terminal until pattern matches its text; returns the match or None on exit/timeout."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while time.monotonic() < deadline:
            match = regex.search(self.output.decode(errors="replace"))
            if match:
                return match
            if not self.read_some(0.05):
                return regex.search(self.output.decode(errors="replace"))
        return None

    def read_some(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return False
            if not data:
                return False
            self.output += data
        return True

    def press_ctrl_c(self):
        os.write(self.master, b"\x03")

    def wait(self, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.read_some(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while self.read_some(0.01):
                    pass
                os.close(self.master)
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("xmlparse did not exit")

    def text(self):
        return self.output.decode(errors="replace")


class Progress(unittest.TestCase):
    """The progress bar and Ctrl-C, through a pseudo-terminal, on a generated file."""

    PERCENT = r"(?<!\d)([1-9]\d?)%"
    ATTEMPTS = 4

    @classmethod
    def setUpClass(cls):
        cls.folder = work_dir("progress")
        cls.items = 400000  # about 34 MB; doubled below when the machine parses it too fast to interrupt
        cls.large = cls.folder / "large.xml"
        generate_large_document(cls.large, cls.items)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def grow(self):
        type(self).items *= 2
        generate_large_document(self.large, self.items)

    def interrupt_when_bar_shows(self, args, stdout_path):
        """Runs args on a terminal and presses Ctrl-C once the bar shows a percentage.

        Returns the terminal once the keypress landed while the file was streamed, or None when the
        streaming ended before it (the file is then grown for the next attempt)."""
        terminal = Terminal(args, stdout_path)
        bar = terminal.read_until(self.PERCENT, timeout=120)
        self.assertIsNotNone(bar, f"no progress bar on the terminal: {terminal.text()!r}")
        terminal.press_ctrl_c()
        status = terminal.wait()
        # 0: the command ended first; -SIGINT: the keypress came after the streaming ended and
        # stopped the process the ordinary way. Both mean the parse was too quick to catch.
        if status in (0, -signal.SIGINT):
            self.grow()
            return None
        return terminal

    def test_ctrl_c_cancels_events_with_the_module_message_and_status_130(self):
        stdout_path = self.folder / "events.out"
        for _ in range(self.ATTEMPTS):
            terminal = self.interrupt_when_bar_shows(["events", str(self.large)], stdout_path)
            if terminal is None:
                continue
            self.assertEqual(terminal.status, 130, terminal.text())
            self.assertRegex(terminal.text(), rf"large\.xml:\d+: error: {CANCEL_MESSAGE}\r?\n")
            # Every event line printed before the cancel is whole.
            events = stdout_path.read_bytes()
            self.assertTrue(events == b"" or events.endswith(b"\n"))
            self.assertTrue(all(line.count(b"\t") == 3 for line in events.splitlines()[-100:]))
            return
        self.fail("the parse always ended before Ctrl-C took effect")

    def test_ctrl_c_during_check_stops_before_any_verdict(self):
        stdout_path = self.folder / "check.out"
        for _ in range(self.ATTEMPTS):
            terminal = self.interrupt_when_bar_shows(["check", str(self.large), "examples/catalog.xml"], stdout_path)
            if terminal is None:
                continue
            self.assertEqual(terminal.status, 130, terminal.text())
            self.assertIn(CANCEL_MESSAGE, terminal.text())
            self.assertEqual(stdout_path.read_bytes(), b"")
            return
        self.fail("the parse always ended before Ctrl-C took effect")

    def test_ctrl_c_while_format_loads_writes_nothing(self):
        # The document reader shows no bar, so the keypress comes after a delay; a keypress before
        # the tool is ready stops it the ordinary way (also without writing), and is retried later.
        target = self.folder / "in-place.xml"
        delay = 0.3
        for _ in range(self.ATTEMPTS):
            shutil.copy(self.large, target)
            terminal = Terminal(["format", str(target), "--in-place"], self.folder / "format.out")
            time.sleep(delay)
            terminal.press_ctrl_c()
            status = terminal.wait()
            if status == 0:
                self.grow()
                continue
            self.assertEqual(target.read_bytes(), self.large.read_bytes())
            self.assertEqual(sorted(p.name for p in self.folder.iterdir() if p.name.startswith("in-place")), ["in-place.xml"])
            if status == -signal.SIGINT:
                delay *= 2
                continue
            self.assertEqual(status, 130, terminal.text())
            self.assertIn(f"in-place.xml: error: {CANCEL_MESSAGE}", terminal.text())
            return
        self.fail("Ctrl-C never landed while the file was loading")

    def test_bar_shows_a_percentage_and_the_command_completes(self):
        stdout_path = self.folder / "complete.out"
        terminal = Terminal(["events", str(self.large)], stdout_path)
        status = terminal.wait(timeout=300)
        self.assertEqual(status, 0, terminal.text())
        self.assertRegex(terminal.text(), self.PERCENT)
        self.assertEqual(stdout_path.read_bytes().count(b"\n"), 3 + 6 * self.items)

    def test_nothing_is_drawn_when_stderr_is_not_a_terminal(self):
        result = subprocess.run([TOOL, "events", str(self.large)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()

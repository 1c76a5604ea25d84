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
import stat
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


def assert_document_error(test, stderr, file, message):
    """A document reader failure: FILE:LINE: error: MESSAGE when the reader tells the line, or
    FILE: error: MESSAGE followed by note lines (the streaming reader's line as a hint)."""
    name = re.escape(file)
    if re.match(rf"{name}:\d+: error: ", stderr):
        test.assertRegex(stderr, rf"^{name}:\d+: error: {re.escape(message)}\n({name}:\d+: note: .*\n)*$")
    else:
        test.assertRegex(stderr, rf"^{name}: error: {re.escape(message)}\n({name}:\d+: note: .*\n)+$")


def unprivileged_user():
    """The (uid, gid) to run as when root drops privileges, or None when that cannot be done."""
    if os.geteuid() != 0:
        return (os.geteuid(), os.getegid())
    try:
        import pwd

        entry = pwd.getpwnam("nobody")
        return (entry.pw_uid, entry.pw_gid)
    except (KeyError, ImportError):
        return None


def run_unprivileged(args, cwd=None):
    """Runs xmlparse as an unprivileged user (nobody when the tests run as root). Skips the calling
    test, saying why, when there is no such user or that user cannot start the tool."""
    user = unprivileged_user()
    if user is None:
        raise unittest.SkipTest("no unprivileged user to run as")

    def drop():
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])

    def as_user(arguments):
        return subprocess.run([TOOL, *arguments], cwd=cwd or "/", stdin=subprocess.DEVNULL, capture_output=True, timeout=300, preexec_fn=drop)

    # The build folder may not be open to that user (a private checkout, or one under root's home):
    # starting the tool then fails in the child, which Python raises here as PermissionError.
    try:
        probe = as_user(["--version"])
    except OSError as error:
        raise unittest.SkipTest(f"uid {user[0]} cannot start {TOOL} (a private checkout?): {error.strerror}")
    if probe.returncode != 0:
        raise unittest.SkipTest(f"uid {user[0]} cannot run {TOOL}: {probe.stderr.decode(errors='replace').strip()}")
    # The tests' own files are under WORK, which may be as private as the tool.
    reach = subprocess.run(["/bin/sh", "-c", 'ls "$1" >/dev/null', "sh", str(WORK)], capture_output=True, timeout=60, preexec_fn=drop)
    if reach.returncode != 0:
        raise unittest.SkipTest(f"uid {user[0]} cannot reach {WORK} (a private checkout?)")
    return as_user(args)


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
            (["format", "--json", "examples/catalog.xml"], 2),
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
            (["format", "examples/attributes.xml"], 1),  # its unquoted attribute would be dropped
            (["format", "--force", "examples/catalog.xml"], 0),
            (["check", "-j", "0", "examples/catalog.xml"], 2),
            (["check", "--include", "*.xml", "examples"], 2),
            (["format", "-", "--in-place"], 2),
            (["check", "-", "examples/catalog.xml", "-"], 2),  # standard input can be read once
            (["tree", "examples/broken.xml"], 1),
            (["events", "examples/broken.xml"], 1),
            (["check", "examples/catalog.xml", "examples/broken.xml"], 1),
            (["stats", "examples/broken.xml"], 1),
            (["format", "examples/broken.xml"], 1),
            (["tree", "examples/no-such-file.xml"], 1),
            (["events", "examples/no-such-file.xml"], 1),
            (["tree", "--", "examples/catalog.xml"], 0),
            (["tree", "--threads", "4", "examples/catalog.xml"], 0),
            (["tree", "--threads=0", "examples/catalog.xml"], 2),
            (["stats", "--threads", "257", "examples/catalog.xml"], 2),
            (["check", "--threads", "examples/catalog.xml"], 2),
            (["events", "--threads", "2", "examples/catalog.xml"], 2),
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

    def test_man_page_holds_every_command(self):
        page = os.environ.get("XMLPARSE_MAN_PAGE")
        if not page:
            self.skipTest("the man page is not built here (no help2man)")
        text = pathlib.Path(page).read_text(encoding="utf-8")
        self.assertTrue(text.startswith(".\\\" DO NOT MODIFY") or ".TH XMLPARSE" in text, text[:200])
        for command in ["tree", "events", "check", "format", "stats"]:
            self.assertIn(f".SS {command}\n", text)
        self.assertIn("ok with warnings", text)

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

    def test_readme_shows_events_the_tool_prints(self):
        readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        printed = run("events", "--json", "examples/catalog.xml").stdout.decode().splitlines()
        shown = re.findall(r"`(\{\"line\":[^`]*\})`", readme)
        self.assertTrue(shown)
        for line in shown:
            with self.subTest(line=line):
                self.assertIn(line, printed)
        # The errors example: each command shown, then the last lines it prints on stderr.
        block = readme.split("    $ xmlparse events examples/broken.xml\n", 1)[1].split("\n\n", 1)[0]
        block = "    $ xmlparse events examples/broken.xml\n" + block
        shown = [line.strip() for line in block.splitlines() if line.strip() != "..."]
        starts = [index for index, line in enumerate(shown) if line.startswith("$ ")]
        for start, end in zip(starts, starts[1:] + [len(shown)]):
            command, expected = shown[start], shown[start + 1 : end]
            with self.subTest(command=command):
                args = command.split()[2:]
                self.assertEqual(expected, run(*args).stderr.decode().strip().splitlines()[-len(expected) :])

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
            (
                ["events", "examples/broken.xml"],
                "examples/broken.xml:6: error: Open and closing tags do not match\n"
                "examples/broken.xml:6: note: the element <price>, still open at the closing tag </prices> on line 6, begins here\n",
                None,
            ),
            (["tree", "missing.xml"], "missing.xml: error: cannot open the file: No such file or directory\n", ""),
            (["events", "missing.xml"], "missing.xml: error: cannot open the file: No such file or directory\n", ""),
            (["stats", "examples"], "examples: error: cannot read the file: Is a directory\n", ""),
            (["check", "examples"], "examples: error: is a folder (use -r to check the files in it)\n", ""),
        ]
        for args, stderr, stdout in rows:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), stderr)
                if stdout is not None:
                    self.assertEqual(result.stdout.decode(), stdout)

    def test_document_failures_name_a_line(self):
        # The line where the document reader found the document malformed when it tells one;
        # otherwise the streaming reader's failure line follows as a note.
        for command in ["tree", "format"]:
            with self.subTest(command=command):
                result = run(command, "examples/broken.xml")
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                assert_document_error(self, result.stderr.decode(), "examples/broken.xml", "Failed to parse the loaded document")
        result = run("check", "examples/broken.xml")
        self.assertEqual(result.stdout.decode(), "examples/broken.xml: failed by both readers\n")
        stderr = result.stderr.decode()
        self.assertTrue(stderr.startswith("examples/broken.xml:6: error: Open and closing tags do not match\n"), stderr)
        document = stderr[stderr.index("\nexamples/broken.xml:6: error: Failed") + 1 :]
        assert_document_error(self, document, "examples/broken.xml", "Failed to parse the loaded document")

    def test_unreadable_file_gives_the_reason(self):
        folder = work_dir("unreadable")
        locked = folder / "locked.xml"
        locked.write_text("<a/>\n")
        locked.chmod(0)
        result = run_unprivileged(["tree", str(locked)])
        if result is None:
            self.skipTest("no unprivileged user to run as")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"{locked}: error: cannot open the file: Permission denied\n")

    def test_streaming_failure_names_the_construct_it_does_not_read(self):
        folder = work_dir("notes")
        rows = [
            # (name, text, note line, note text)
            (
                "doctype.xml",
                # In lower case it is not passed over, and the streaming reader takes it for an element.
                '<?xml version="1.0"?>\n<!doctype fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n<dir prefix="xdg">fonts</dir>\n</fontconfig>\n',
                2,
                "a document type declaration stands here",
            ),
            ("cdata.xml", "<a>\n<![CDATA[x]]>\n</a>\n", 2, "a CDATA section begins here"),
            ("mixed.xml", "<p>\n<b>world</b> again\n</p>\n", 2, "text after a child element of <p> stands here"),
        ]
        for name, text, line, note in rows:
            with self.subTest(name=name):
                path = folder / name
                path.write_text(text)
                result = run("events", str(path))
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertRegex(lines[0], rf"^{re.escape(str(path))}:\d+: error: ")
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[1].startswith(f"{path}:{line}: note: {note}"), lines[1])

    def test_document_failure_names_the_construct_it_does_not_read(self):
        folder = work_dir("document-notes")
        rows = [
            # (name, text, note line, note text)
            ("instruction.xml", "<r>\n<?pi x?>\n</r>\n", 2, "a processing instruction <?pi?> stands here"),
            ("cdata.xml", "<a>\n<![CDATA[x]]>\n</a>\n", 2, "a CDATA section begins here"),
        ]
        for name, text, line, note in rows:
            with self.subTest(name=name):
                path = folder / name
                path.write_text(text)
                result = run("tree", str(path))
                self.assertEqual(result.returncode, 1)
                assert_document_error(self, result.stderr.decode(), str(path), "Failed to parse the loaded document")
                self.assertIn(f"\n{path}:{line}: note: {note}", result.stderr.decode())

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
            "examples/comments.xml: ok\n"
            "4 files: 2 ok, 0 ok with warnings, 2 failed\n",
        )
        self.assertRegex(result.stderr.decode(), rf"{folder}/lenient\.xml:\d+: error: Data portion of an element wasn't terminated properly\n")
        self.assertIn(f"{folder}/empty.xml: error: The XML file is empty\n", result.stderr.decode())


class Format(unittest.TestCase):
    """format writes what FXmlFile::Save writes and never overwrites its input unasked."""

    def test_stdout_is_what_save_writes_and_reloads_to_the_same_tree(self):
        folder = work_dir("format")
        saved = folder / "saved.xml"
        to_stdout = run("format", "--force", "examples/catalog.xml")
        to_file = run("format", "--force", "examples/catalog.xml", "-o", str(saved))
        self.assertEqual((to_stdout.returncode, to_file.returncode), (0, 0))
        self.assertEqual(to_file.stdout, b"")
        self.assertEqual(to_stdout.stdout, saved.read_bytes())
        self.assertTrue(to_stdout.stdout.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n'))
        self.assertIn(b"\n<catalog ", to_stdout.stdout)
        self.assertIn(b"\n\t<book ", to_stdout.stdout)
        self.assertEqual(tree_of(saved), tree_of("examples/catalog.xml"))

    def test_every_example_reloads_to_the_same_tree(self):
        folder = work_dir("format-all")
        for name in ["catalog.xml", "attributes.xml", "comments.xml"]:
            with self.subTest(name=name):
                out = folder / name
                self.assertEqual(run("format", "--force", f"examples/{name}", "--output", str(out)).returncode, 0)
                self.assertEqual(tree_of(out), tree_of(f"examples/{name}"))
                # Formatting is stable: the formatted file formats to itself.
                self.assertEqual(run("format", str(out)).stdout, out.read_bytes())

    def test_in_place_rewrites_the_file_and_nothing_else(self):
        folder = work_dir("in-place")
        target = folder / "catalog.xml"
        shutil.copy(SOURCE / "examples" / "catalog.xml", target)
        expected = run("format", "--force", str(target)).stdout
        self.assertEqual(run("format", "--force", str(target), "--in-place").returncode, 0)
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
        result = run("format", "--force", "examples/catalog.xml", "-o", str(unwritable))
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.decode().endswith(f"{unwritable}: error: Failed to save the file: No such file or directory\n"), result.stderr)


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
        self.assertEqual(lines[1].split(), ["reader", "elements", "attributes", "comments", "max-depth", "time", "throughput", "threads"])
        document = lines[2].split()
        stream = lines[3].split()
        self.assertEqual(document[:5], ["document", "16", "12", "-", "4"])
        self.assertEqual(stream[:5], ["stream", "16", "12", "2", "4"])
        for row in (document, stream):
            self.assertEqual((row[6], row[8]), ("ms", "MB/s"))

    def test_threads_of_the_document_reader(self):
        # A document of 1 MiB or more loads on the threads asked for; a small one on one.
        big = work_dir("threads") / "big.xml"
        big.write_bytes(b"<root>\n" + b"".join(b'  <item id="%d">text %d\n  more</item>\n' % (i, i) for i in range(40000)) + b"</root>\n")
        for path, threads, used in ((big, "4", "4"), (SOURCE / "examples" / "catalog.xml", "4", "1"), (big, "1", "1")):
            with self.subTest(path=path.name, threads=threads):
                result = run("stats", "--threads", threads, str(path))
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().splitlines()
                self.assertEqual((lines[2].split()[0], lines[2].split()[-1]), ("document", used))
                self.assertEqual((lines[3].split()[0], lines[3].split()[-1]), ("stream", "1"))

    def test_failed_reader_is_shown_as_failed(self):
        result = run("stats", "examples/broken.xml")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout.decode(), r"\ndocument +failed\nstream +failed\n$")


# Small fixtures of what the readers drop or misread (bytes, so that encodings are exact).
FIXTURES = {
    "declaration-root.xml": b'<?xml version="1.0"?><root><a>1</a>\n<b>2</b>\n</root>\n',
    "mixed.xml": b"<p>Hello <b>world</b>!</p>\n",
    "reference.xml": b'<r c="&#65;"/>\n',
    "latin1.xml": b"<r>gr\xfcn</r>\n",
    "comment.xml": b"<r>\n<!-- note -->\n<a/>\n</r>\n",
    "doctype.xml": b"<!DOCTYPE r>\n<r/>\n",
    "doctype-entity.xml": b'<!DOCTYPE r [<!ENTITY e "x">]>\n<r>&e;<a b="&e;"/></r>\n',
    "doctype-defaults.xml": b'<!DOCTYPE r [\n<!ATTLIST r a CDATA "1">\n]>\n<r/>\n',
    "second-doctype-root.xml": b"<!DOCTYPE r>\n<!DOCTYPE r><r/>\n",
    "instruction.xml": b'<?xml version="1.0"?>\n<?xml-stylesheet href="s.xsl"?>\n<r/>\n',
    "utf16-no-bom.xml": "<r>x</r>\n".encode("utf-16-le"),
    "utf32.xml": "<r>x</r>\n".encode("utf-32"),
    "binary.xml": b"\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "after-root.xml": b"<a/>\n<b/>\n",
    "clean.xml": b'<r a="1 &amp; 2">\n<b>x</b>\n</r>\n',
    "single-quotes.xml": b"<r b='x y'/>\n",
    "value-lines.xml": b'<r>\n<a b="x\ny"/>\n</r>\n',
    "unquoted.xml": b'<r b=1 c="2"/>\n',
    "text-after-root.xml": b"<r/>\ntrailing\n",
    "declaration-comment.xml": b'<?xml version="1.0"?> <!-- c -->\n<r/>\n',
    "utf16-odd-length.xml": "\ufeff<r/>\n".encode("utf-16-le") + b"x",
    "text-ends-in-angle.xml": b"<r>\n<<\n</r>\n",
}


def write_fixtures(folder):
    for name, data in FIXTURES.items():
        (folder / name).write_bytes(data)


class Threads(unittest.TestCase):
    """A document of 1 MiB or more loads on several threads with the same outcome as on one."""

    def test_every_document_command_gives_the_same_output_on_one_thread_and_on_several(self):
        records = b"".join(b'  <item id="%d">text %d\n  <!-- note\n  <x/> -->more</item>\n' % (i, i) for i in range(30000))
        folder = work_dir("threads")
        good = folder / "threads-good.xml"
        good.write_bytes(b'<?xml version="1.0"?>\n<root>\n' + records + b"</root>\n")
        # Broken two thirds of the way in: the message and line must not depend on the threads.
        bad = folder / "threads-bad.xml"
        cut = records.index(b"  <item", len(records) * 2 // 3)
        bad.write_bytes(b"<root>\n" + records[:cut] + b"\n</wrong>\n" + records[cut:] + b"</root>\n")
        for path in (good, bad):
            for command in (["tree"], ["check"], ["format", "--force"]):
                with self.subTest(path=path.name, command=command[0]):
                    one = run(*command, "--threads", "1", str(path))
                    several = run(*command, "--threads", "6", str(path))
                    self.assertEqual(several.returncode, one.returncode)
                    self.assertEqual(several.stdout, one.stdout)
                    self.assertEqual(several.stderr, one.stderr)
        self.assertRegex(run("tree", "--threads", "6", str(bad)).stderr.decode(), r"^.*threads-bad\.xml:\d+: error: ")


class Losses(unittest.TestCase):
    """format refuses to write what would lose content, says what and where, and --force writes."""

    def test_each_loss_is_named_and_nothing_is_written(self):
        folder = work_dir("losses")
        write_fixtures(folder)
        rows = [
            # (fixture, line or None, what the error says)
            ("mixed.xml", 1, "text beside child elements would be dropped (1 element, the first in <p>)"),
            ("reference.xml", 1, "an attribute value would change: &#65; -> &amp;#65;"),
            ("latin1.xml", 1, "1 byte that is not UTF-8 would be written as U+FFFD"),
            ("after-root.xml", None, "only 1 of the 2 elements would be written"),
            ("single-quotes.xml", 1, "the attribute b of <r> would be written with the value \"x\" instead of 'x y'"),
            ("value-lines.xml", 2, 'the attribute b of <a> would be written with the value "x" instead of "x\\ny"'),
            ("unquoted.xml", 1, "the attribute b of <r> would be dropped (b=1)"),
            ("text-after-root.xml", 2, "text after the root element would be dropped"),
            ("utf16-odd-length.xml", None, "the half character at the end of the UTF-16 text would be written as U+FFFD"),
            # Element text is written without escapes: "<<" would run into the end tag.
            ("text-ends-in-angle.xml", None, "the formatted text would not load again"),
        ]
        for name, line, what in rows:
            with self.subTest(name=name, what=what):
                source = folder / name
                out = folder / (name + ".out")
                result = run("format", str(source), "-o", str(out))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertFalse(out.exists())
                where = f"{source}:{line}" if line else str(source)
                self.assertIn(f"{where}: error: {what}", result.stderr.decode())
                self.assertTrue(result.stderr.decode().endswith(f"{source}: error: not written: the formatted document would lose what is listed above (--force writes it anyway)\n"))
                before = source.read_bytes()
                self.assertEqual(run("format", str(source), "--in-place").returncode, 1)
                self.assertEqual(source.read_bytes(), before)

    def test_force_writes_and_turns_losses_into_warnings(self):
        folder = work_dir("force")
        write_fixtures(folder)
        source = folder / "mixed.xml"
        result = run("format", "--force", str(source), "-o", str(folder / "out.xml"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"{source}:1: warning: text beside child elements would be dropped", result.stderr.decode())
        self.assertEqual((folder / "out.xml").read_bytes(), b'<?xml version="1.0" encoding="UTF-8"?>\n<p>\n\t<b>world</b>\n</p>\n')

    def test_a_document_the_writer_keeps_is_written_without_a_word(self):
        folder = work_dir("no-loss")
        write_fixtures(folder)
        result = run("format", str(folder / "clean.xml"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b'<?xml version="1.0" encoding="UTF-8"?>\n<r a="1 &amp; 2">\n\t<b>x</b>\n</r>\n')
        # Attributes over several lines of a tag, and escaped values, are kept.
        spread = folder / "spread.xml"
        spread.write_bytes(b'<r a="1"\n   b=\'2\'>\n<c d="&lt;&amp;&gt;"/>\n</r>\n')
        result = run("format", str(spread))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b'<?xml version="1.0" encoding="UTF-8"?>\n<r a="1" b="2">\n\t<c d="&lt;&amp;&gt;" />\n</r>\n')


class Verdicts(unittest.TestCase):
    """check's verdicts, its warnings and its exit status (--strict makes warnings failures)."""

    def test_verdict_and_warnings_of_each_fixture(self):
        folder = work_dir("verdicts")
        write_fixtures(folder)
        rows = [
            # (fixture, verdict, warnings that must be named: (line or None, text))
            ("clean.xml", "ok", []),
            ("comment.xml", "ok", []),
            ("declaration-comment.xml", "ok", []),
            ("utf16-odd-length.xml", "ok with warnings", [(None, "the UTF-16 text ends with half a character (an odd number of bytes): both readers see U+FFFD")]),
            ("declaration-root.xml", "ok", []),
            ("second-doctype-root.xml", "failed by the document reader", [(2, "lost root: the root element <r> shares this line with the declaration")]),
            ("latin1.xml", "ok with warnings", [(1, "1 byte is not UTF-8 (the first on this line): both readers see U+FFFD")]),
            ("doctype.xml", "ok", []),
            ("doctype-entity.xml", "ok with warnings", [(2, "entity reference &e; of the document type: neither reader expands it (2 in all)")]),
            ("doctype-defaults.xml", "ok with warnings", [(2, "attribute defaults of the document type: neither reader adds them")]),
            ("after-root.xml", "ok with warnings", [(None, "the document reader keeps 1 of the 2 elements in the file")]),
            ("utf16-no-bom.xml", "failed by the document reader", [(None, "the bytes look like UTF-16 LE without a byte-order mark"), (None, "no events")]),
            ("utf32.xml", "failed by the document reader", [(None, "the bytes look like UTF-32 LE with a byte-order mark, which is read as UTF-16"), (None, "no events")]),
            ("binary.xml", "failed by the document reader", [(1, "NUL characters (the first on this line): this is not a text document")]),
            ("mixed.xml", "failed by the streaming reader", []),
            ("single-quotes.xml", "ok with warnings", [(1, "attributes not kept: the document reader reads the attribute b of <r> as \"x\", the file has 'x y'")]),
            ("value-lines.xml", "ok with warnings", [(2, 'attributes not kept: the document reader reads the attribute b of <a> as "x", the file has "x\\ny"')]),
            ("unquoted.xml", "ok with warnings", [(1, "attributes not kept: the document reader drops the attribute b of <r> (b=1)")]),
            ("text-after-root.xml", "ok with warnings", [(2, "text after the root element: the document reader does not read it")]),
        ]
        for name, verdict, warnings in rows:
            with self.subTest(name=name):
                path = folder / name
                result = run("check", str(path))
                self.assertEqual(result.stdout.decode(), f"{path}: {verdict}\n")
                self.assertEqual(result.returncode, 1 if verdict.startswith("failed") else 0)
                stderr = result.stderr.decode()
                for line, text in warnings:
                    where = f"{path}:{line}" if line else str(path)
                    self.assertIn(f"{where}: warning: {text}", stderr)
                if verdict == "ok":
                    self.assertEqual(stderr, "")
                strict = run("check", "--strict", str(path))
                self.assertEqual(strict.stdout, result.stdout)
                self.assertEqual(strict.returncode, 0 if verdict == "ok" else 1)

    def test_unreadable_and_missing_files_are_not_read(self):
        folder = work_dir("not-read")
        result = run("check", str(folder / "missing.xml"), "examples/catalog.xml")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), f"{folder}/missing.xml: not read\nexamples/catalog.xml: ok\n2 files: 1 ok, 0 ok with warnings, 1 failed\n")


class ManyFiles(unittest.TestCase):
    """check -r and -j: folders in name order, the same output for any number of jobs."""

    def test_folders_parallel_jobs_and_summary(self):
        folder = work_dir("many")
        write_fixtures(folder)
        (folder / "sub").mkdir()
        (folder / "sub" / "inner.xml").write_bytes(b"<a/>\n")
        (folder / "notes.txt").write_bytes(b"not xml")
        outputs = []
        for jobs in ["1", "4"]:
            result = run("check", "-r", "--include", "*.xml", "-j", jobs, str(folder))
            self.assertEqual(result.returncode, 1)
            outputs.append(result.stdout.decode())
            self.assertRegex(result.stderr.decode(), rf"xmlparse: checked \d+\.\d MB in \d+\.\d+ s: \d+\.\d MB/s with {jobs} jobs?\n$")
        self.assertEqual(outputs[0], outputs[1])
        names = [line.split(": ")[0] for line in outputs[0].splitlines()[:-1]]
        self.assertEqual(names, sorted([str(folder / name) for name in FIXTURES] + [str(folder / "sub" / "inner.xml")]))
        self.assertNotIn("notes.txt", outputs[0])
        self.assertEqual(outputs[0].splitlines()[-1], f"{len(FIXTURES) + 1} files: 7 ok, 10 ok with warnings, 6 failed")
        one_by_one = "".join(run("check", name).stdout.decode() for name in names)
        self.assertEqual(one_by_one, "".join(line + "\n" for line in outputs[0].splitlines()[:-1]))


    def test_a_folder_that_cannot_be_read_is_reported_and_the_others_checked(self):
        folder = work_dir("unreadable-folder")
        folder.chmod(0o755)
        (folder / "a.xml").write_bytes(b"<a/>\n")
        (folder / "closed").mkdir()
        (folder / "closed" / "b.xml").write_bytes(b"<b/>\n")
        (folder / "open").mkdir()
        (folder / "open" / "c.xml").write_bytes(b"<c/>\n")
        (folder / "closed").chmod(0)
        try:
            result = run_unprivileged(["check", "-r", str(folder)])
        finally:
            (folder / "closed").chmod(0o755)
        if result is None:
            self.skipTest("no unprivileged user to run as")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), f"{folder}/a.xml: ok\n{folder}/open/c.xml: ok\n2 files: 2 ok, 0 ok with warnings, 0 failed\n")
        self.assertIn(f"{folder}/closed: error: cannot read the folder: Permission denied\n", result.stderr.decode())


class InputOutput(unittest.TestCase):
    """Standard input, pipes and process substitutions; outputs that cannot be written."""

    def test_standard_input_and_pipes_read_like_the_file(self):
        catalog = (SOURCE / "examples" / "catalog.xml").read_bytes()
        for command in [["tree"], ["events"], ["events", "--json"], ["format", "--force"]]:
            with self.subTest(command=command):
                expected = run(*command, "examples/catalog.xml")
                piped = subprocess.run([TOOL, *command, "-"], cwd=SOURCE, input=catalog, capture_output=True, timeout=60)
                self.assertEqual(piped.returncode, 0)
                self.assertEqual(piped.stdout, expected.stdout)
                self.assertEqual(piped.stderr, expected.stderr.replace(b"examples/catalog.xml", b"<stdin>"))
                expected = expected.stdout
                device = subprocess.run([TOOL, *command, "/dev/stdin"], cwd=SOURCE, input=catalog, capture_output=True, timeout=60)
                self.assertEqual(device.stdout, expected)
        # A process substitution is a pipe named /dev/fd/N.
        substituted = subprocess.run(["bash", "-c", f'"{TOOL}" check <(cat examples/catalog.xml)'], cwd=SOURCE, capture_output=True, timeout=60)
        self.assertEqual(substituted.returncode, 0, substituted.stderr)
        self.assertRegex(substituted.stdout.decode(), r"^/dev/fd/\d+: ok\n$")
        checked = subprocess.run([TOOL, "check", "-"], cwd=SOURCE, input=b"<a><b/>tail</a>\n", capture_output=True, timeout=60)
        self.assertEqual(checked.stdout, b"<stdin>: failed by the streaming reader\n")
        self.assertIn(b"<stdin>:1: note: text after a child element of <a>", checked.stderr)
        stats = subprocess.run([TOOL, "stats", "-"], cwd=SOURCE, input=catalog, capture_output=True, timeout=60)
        self.assertTrue(stats.stdout.startswith(f"<stdin>: {len(catalog)} bytes\n".encode()), stats.stdout)

    def test_every_command_fails_when_its_output_cannot_be_written(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        rows = [
            ["--help"],
            ["--version"],
            ["tree", "--help"],
            ["tree", "examples/catalog.xml"],
            ["events", "examples/catalog.xml"],
            ["check", "examples/catalog.xml"],
            ["check", "examples/catalog.xml", "examples/comments.xml"],
            ["format", "--force", "examples/catalog.xml"],
            ["stats", "examples/catalog.xml"],
        ]
        for args in rows:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([TOOL, *args], cwd=SOURCE, stdout=full, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"xmlparse: error: cannot write to standard output\n", result.stderr)

    def test_a_closed_pipe_ends_the_command_or_is_reported_when_sigpipe_is_ignored(self):
        folder = work_dir("closed-pipe")
        wide = folder / "wide.xml"
        wide.write_text("<r>" + "<a>x</a>" * 100000 + "</r>\n")

        def run_into_closed_pipe(ignore_sigpipe):
            def setup():
                signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)

            process = subprocess.Popen([TOOL, "tree", str(wide)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, preexec_fn=setup)
            process.stdout.read(1)
            process.stdout.close()
            stderr = process.stderr.read()
            return process.wait(timeout=60), stderr

        self.assertEqual(run_into_closed_pipe(False), (-signal.SIGPIPE, b""))
        self.assertEqual(run_into_closed_pipe(True), (1, b"xmlparse: error: cannot write to standard output\n"))

    def test_tree_output_stays_bounded_for_deep_documents(self):
        folder = work_dir("deep-tree")
        deep = folder / "deep.xml"
        levels = 250
        deep.write_text("<a>" * levels + "</a>" * levels + "\n")
        result = run("tree", str(deep))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), levels)
        self.assertEqual(lines[100], " " * 200 + "a")
        self.assertEqual(lines[101], " " * 200 + "[depth 101] a")
        self.assertEqual(lines[-1], " " * 200 + f"[depth {levels - 1}] a")


class Saving(unittest.TestCase):
    """format -o and --in-place go through the host's save: links, FIFOs, devices, permissions."""

    def setUp(self):
        self.folder = work_dir("saving-" + self._testMethodName)
        self.source = self.folder / "source.xml"
        self.source.write_bytes(FIXTURES["clean.xml"])
        self.expected = run("format", str(self.source)).stdout

    def test_links_are_followed_and_stay_links(self):
        target = self.folder / "real.xml"
        target.write_bytes(b"<old/>\n")
        link = self.folder / "link.xml"
        link.symlink_to("real.xml")
        self.assertEqual(run("format", str(self.source), "-o", str(link)).returncode, 0)
        self.assertTrue(link.is_symlink())
        self.assertEqual(target.read_bytes(), self.expected)
        # --in-place through a link rewrites the file it names.
        in_place = self.folder / "in-place-link.xml"
        in_place.symlink_to("source.xml")
        self.assertEqual(run("format", str(in_place), "--in-place").returncode, 0)
        self.assertTrue(in_place.is_symlink())
        self.assertEqual(self.source.read_bytes(), self.expected)

    def test_a_fifo_is_written_not_replaced(self):
        fifo = self.folder / "pipe"
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", str(fifo)], stdout=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 10
            result = None
            # The reader opens the FIFO asynchronously: retry until the save finds it.
            while time.monotonic() < deadline:
                result = run("format", str(self.source), "-o", str(fifo))
                if result.returncode == 0:
                    break
                time.sleep(0.05)
            self.assertEqual(result.returncode, 0, result.stderr)
            output, _ = reader.communicate(timeout=10)
        finally:
            reader.kill()
        self.assertEqual(output, self.expected)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        # Without a reader it is refused at once rather than waited for.
        result = run("format", str(self.source), "-o", str(fifo))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Failed to save the file: No such device or address", result.stderr)

    def test_output_to_dev_stdout_reaches_the_pipe(self):
        result = run("format", str(self.source), "-o", "/dev/stdout")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, self.expected)

    def test_a_device_is_written_not_replaced(self):
        full = self.folder / "full"
        null = self.folder / "null"
        try:
            os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
            os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except OSError:
            self.skipTest("cannot create device nodes here")
        result = run("format", str(self.source), "-o", str(full))
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{full}: error: Failed to save the file: No space left on device".encode(), result.stderr)
        self.assertEqual(run("format", str(self.source), "-o", str(null)).returncode, 0)
        for node in (full, null):
            self.assertTrue(stat.S_ISCHR(os.lstat(node).st_mode))
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["full", "null", "source.xml"])

    def test_a_refused_output_is_named_with_the_reason(self):
        (self.folder / "folder").mkdir()
        (self.folder / "loop-a").symlink_to("loop-b")
        (self.folder / "loop-b").symlink_to("loop-a")
        rows = [
            ("folder", "Is a directory"),
            ("loop-a", "Too many levels of symbolic links"),
            ("missing/out.xml", "No such file or directory"),
        ]
        for name, reason in rows:
            with self.subTest(name=name):
                target = self.folder / name
                result = run("format", str(self.source), "-o", str(target))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"{target}: error: Failed to save the file: {reason}\n")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["folder", "loop-a", "loop-b", "source.xml"])

    def test_read_only_file_and_folder_are_not_replaced(self):
        self.folder.chmod(0o777)
        self.source.chmod(0o444)
        result = run_unprivileged(["format", str(self.source), "--in-place"])
        if result is None:
            self.skipTest("no unprivileged user to run as")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Failed to save the file: Permission denied", result.stderr)
        self.source.chmod(0o666)
        self.folder.chmod(0o555)
        try:
            result = run_unprivileged(["format", str(self.source), "--in-place"])
            self.assertEqual(result.returncode, 1)
        finally:
            self.folder.chmod(0o755)
        self.assertEqual(self.source.read_bytes(), FIXTURES["clean.xml"])
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["source.xml"])

    def test_owner_and_mode_are_kept(self):
        if os.geteuid() != 0:
            self.skipTest("only root may give a file to another user")
        user = unprivileged_user()
        os.chown(self.source, user[0], user[1])
        self.source.chmod(0o640)
        self.assertEqual(run("format", str(self.source), "--in-place").returncode, 0)
        info = os.stat(self.source)
        self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (user[0], user[1], 0o640))
        self.assertEqual(self.source.read_bytes(), self.expected)


# ---- The examples of docs/dialect.md ---------------------------------------------------------

CLAUSE_WIDTH = len("streaming: ")


def dialect_examples(text):
    """Yields (line number, input, clauses) for each example of the page: an indented block, split at
    blank lines, whose input lines come first and whose results follow as "document:", "streaming:"
    or "check:" clauses (continued on lines indented to the clause's text). Blocks without any
    clause are not examples."""
    lines = text.split("\n")
    index = 0
    while index < len(lines):
        if not (lines[index].startswith("    ") and (index == 0 or lines[index - 1].strip() == "")):
            index += 1
            continue
        block = []
        while index < len(lines) and (lines[index].startswith("    ") or lines[index].strip() == ""):
            block.append((index + 1, lines[index][4:]))
            index += 1
        if not any(re.match(r"(document|streaming|check):", line) for _, line in block):
            continue
        example = []
        for number, line in block + [(0, "")]:
            if line.strip():
                example.append((number, line))
                continue
            if example:
                yield parse_example(example)
                example = []


def parse_example(rows):
    first_line = rows[0][0]
    inputs = []
    clauses = []
    for _, line in rows:
        match = re.match(r"(document|streaming|check):", line)
        if match:
            clauses.append((match.group(1), [line[CLAUSE_WIDTH:]]))
        elif clauses and line.startswith(" " * CLAUSE_WIDTH):
            clauses[-1][1].append(line[CLAUSE_WIDTH:])
        elif clauses:
            raise AssertionError(f"docs/dialect.md:{first_line}: input after the results")
        else:
            inputs.append(line)
    return first_line, "\n".join(inputs) + "\n", clauses


def event_notation(events):
    def name(value):
        return value if re.fullmatch(r"[A-Za-z_:][\w.:-]*", value) else json.dumps(value, ensure_ascii=False)

    def string(value):
        return "null" if value is None else json.dumps(value, ensure_ascii=False)

    parts = []
    for event in events:
        kind = event["kind"]
        if kind == "declaration":
            parts.append(f"D({event['line']})")
        elif kind == "element":
            parts.append(f"E({name(event['name'])}, {string(event['text'])}, {event['line']})")
        elif kind == "attribute":
            parts.append(f"A({name(event['name'])}, {string(event['value'])})")
        elif kind == "close":
            parts.append(f"C({name(event['name'])})")
        else:
            parts.append(f"K({string(event['text'])})")
    return " ".join(parts)


def error_message(stderr, path):
    return error_line_and_message(stderr, path)[1]


def error_line_and_message(stderr, path):
    """The line (None when the error names none) and the message of the first error line."""
    first = stderr.decode().split("\n", 1)[0]
    match = re.match(rf"{re.escape(str(path))}(?::(\d+))?: error: (.*)$", first)
    if not match:
        return None, None
    return (int(match.group(1)) if match.group(1) else None), match.group(2)


class Dialect(unittest.TestCase):
    """Every example of docs/dialect.md, run through the tool."""

    def test_every_example_holds(self):
        folder = work_dir("dialect")
        page = (SOURCE / "docs" / "dialect.md").read_text(encoding="utf-8")
        for line, text, clauses in dialect_examples(page):
            path = folder / f"example-{line}.xml"
            path.write_text(text, encoding="utf-8")
            for kind, body in clauses:
                with self.subTest(line=line, kind=kind):
                    self.check_clause(path, kind, body)

    def check_clause(self, path, kind, body):
        if kind == "document":
            result = run("tree", str(path))
            failure = re.fullmatch(r'fails(?: at line (\d+))?: "(.*)"', body[0])
            if failure:
                self.assertEqual(result.returncode, 1, result.stdout)
                line, message = error_line_and_message(result.stderr, path)
                self.assertEqual(message, failure.group(2))
                if failure.group(1):
                    self.assertEqual(line, int(failure.group(1)))
            else:
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().rstrip("\n").split("\n"), body)
        elif kind == "streaming":
            expected = " ".join(part.strip() for part in body)
            result = run("events", "--json", str(path))
            events = [json.loads(line) for line in result.stdout.decode().splitlines()]
            failure = re.fullmatch(r'(?:(.*), then |fails: )"(.*)"', expected)
            if failure:
                self.assertEqual(result.returncode, 1)
                self.assertEqual(event_notation(events), failure.group(1) or "")
                self.assertEqual(error_message(result.stderr, path), failure.group(2))
            else:
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(event_notation(events) or "no events", expected)
        else:
            result = run("check", str(path))
            self.assertEqual(result.stdout.decode(), f"{path}: {body[0]}\n")
            # Lines after the verdict: "LINE: WARNING", the start of a warning that check prints.
            for warning in body[1:]:
                line, text = warning.split(": ", 1)
                self.assertIn(f"{path}:{line}: warning: {text}", result.stderr.decode())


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
        """stdout_path None: stdout is the terminal too."""
        self.output = bytearray()
        stdout_fd = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644) if stdout_path else None
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(SOURCE)
                if stdout_fd is not None:
                    os.dup2(stdout_fd, 1)
                os.execv(TOOL, [TOOL, *args])
            finally:
                os._exit(127)
        if stdout_fd is not None:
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

    def test_bar_is_cleared_before_lines_on_a_shared_terminal(self):
        # stdout and stderr on one terminal: no event line may be drawn after the bar. A smaller
        # file than the others: everything it prints passes through the terminal.
        items = 20000
        small = self.folder / "shared.xml"
        generate_large_document(small, items)
        terminal = Terminal(["events", str(small)], None)
        status = terminal.wait(timeout=300)
        self.assertEqual(status, 0)
        text = terminal.text()
        self.assertRegex(text, self.PERCENT)
        events = 0
        for segment in text.split("\n"):
            shown = segment.rstrip("\r").split("\r")[-1].replace("\x1b[K", "")
            self.assertFalse("Processing XML file" in shown and "\t" in shown, repr(segment))
            events += "\t" in shown
        self.assertEqual(events, 3 + 6 * items)

    def test_bar_of_many_files_is_cleared_before_messages(self):
        # check -j with stdout to a file: the messages of a failing file go to the terminal that
        # shows the bar, and each must begin a line of its own.
        terminal = Terminal(["check", "-j", "2", str(self.large), "examples/broken.xml"], self.folder / "many.out")
        status = terminal.wait(timeout=300)
        self.assertEqual(status, 1)
        text = terminal.text()
        self.assertIn("examples/broken.xml:6: error: ", text)
        for segment in text.split("\n"):
            shown = segment.rstrip("\r").split("\r")[-1].replace("\x1b[K", "")
            self.assertFalse("Checking files" in shown and "error:" in shown, repr(segment))

    def test_nothing_is_drawn_when_stderr_is_not_a_terminal(self):
        result = subprocess.run([TOOL, "events", str(self.large)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")


# ---- Bounded input, safe saving and the smaller options --------------------------------------

MAX_INPUT_BYTES = 2**31 - 2
TOO_LARGE = f"too large to read: more than the {MAX_INPUT_BYTES} bytes (2 GiB) that xmlparse reads of one input"


def too_large_with_size(size):
    return f"too large to read: {size} bytes, more than the {MAX_INPUT_BYTES} bytes (2 GiB) that xmlparse reads of one input"


def address_space_limit(limit):
    """A preexec_fn that limits the child's address space, as ulimit -v does, or None when the tool
    does not start under that limit (a sanitizer build reserves terabytes of shadow memory)."""
    import resource

    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    probe = subprocess.run([TOOL, "--version"], capture_output=True, timeout=60, preexec_fn=apply)
    return apply if probe.returncode == 0 else None


class Bounds(unittest.TestCase):
    """Every command that holds a whole text reads at most 2 GiB of one input and fails beyond it
    with a message, whatever the input is; a regular file is refused by its size before it is read.
    events and stats stream a regular file of any size through the streamed parse instead."""

    COMMANDS = [["tree"], ["check"], ["format"]]

    def test_a_large_sparse_file_is_refused_by_its_size(self):
        folder = work_dir("bounds-sparse")
        sparse = folder / "sparse.xml"
        size = 5 * 2**30
        with open(sparse, "wb") as out:
            out.write(b"<a/>")
            out.truncate(size)  # a hole after the element: it costs no disk, and reads as NULs
        message = too_large_with_size(size)
        # Limited to 256 MB where the build allows it: the file is measured, not read.
        limit = address_space_limit(256 << 20)
        for command in self.COMMANDS:
            with self.subTest(command=command):
                result = subprocess.run([TOOL, *command, str(sparse)], stdin=subprocess.DEVNULL, capture_output=True, timeout=60, preexec_fn=limit)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(), f"{sparse}: error: {message}\n")
                self.assertEqual(result.stdout.decode(), f"{sparse}: not read\n" if command == ["check"] else "")
        # events streams it (the text ends at the first NUL, as in any file); stats too, and its
        # document row refuses the file by its size.
        result = subprocess.run([TOOL, "events", str(sparse)], stdin=subprocess.DEVNULL, capture_output=True, timeout=60, preexec_fn=limit)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        self.assertEqual(result.stdout.decode().splitlines()[0].split(), ["1", "element", "a"])
        result = subprocess.run([TOOL, "stats", str(sparse)], stdin=subprocess.DEVNULL, capture_output=True, timeout=60, preexec_fn=limit)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stderr.decode(),
            f"{sparse}: error: too large for the document reader: {size} bytes, more than the {MAX_INPUT_BYTES} bytes (2 GiB) of one text it holds\n",
        )
        self.assertRegex(result.stdout.decode(), r"\nstream +1 +0 +0 +1 ")
        # The same file redirected to standard input is measured too.
        with open(sparse, "rb") as redirected:
            result = subprocess.run([TOOL, "tree", "-"], stdin=redirected, capture_output=True, timeout=60, preexec_fn=limit)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, f"<stdin>: error: {message}\n"))

    def test_an_endless_device_stops_at_the_bound(self):
        if not os.path.exists("/dev/zero"):
            self.skipTest("no /dev/zero")
        result = run("check", "/dev/zero")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(), "/dev/zero: not read\n")
        self.assertEqual(result.stderr.decode(), f"/dev/zero: error: {TOO_LARGE}\n")

    def test_an_endless_pipe_under_a_memory_limit_fails_with_the_message(self):
        # 3 GiB of address space: room for the 2 GiB the tool reads, far from what an unbounded
        # read of the pipe would take before the allocator stopped it.
        limit = address_space_limit(3 << 30)
        if limit is None:
            self.skipTest("this build does not start under a 3 GiB address space limit (a sanitizer build)")
        producer = subprocess.Popen(["yes", "<a>"], stdout=subprocess.PIPE)
        try:
            result = subprocess.run([TOOL, "tree", "-"], stdin=producer.stdout, capture_output=True, timeout=300, preexec_fn=limit)
        finally:
            producer.kill()
            producer.wait()
            producer.stdout.close()
        self.assertEqual(result.returncode, 1, result.stderr[-500:])
        self.assertEqual(result.stderr.decode(), f"<stdin>: error: {TOO_LARGE}\n")
        self.assertEqual(result.stdout, b"")


class Links(unittest.TestCase):
    """format -o follows a link in a sticky world-writable folder only where the kernel's protection
    of such links would, whatever the machine's setting."""

    def test_a_link_planted_by_another_user_is_not_followed(self):
        if os.geteuid() != 0:
            self.skipTest("a link owned by another user needs root (lchown)")
        other = unprivileged_user()
        folder = work_dir("links")
        source = folder / "source.xml"
        source.write_bytes(FIXTURES["clean.xml"])
        victim = folder / "victim.xml"
        shared = folder / "shared"
        shared.mkdir()
        shared.chmod(0o1777)
        rows = [
            # (link owner, followed)
            (other[0], False),
            (os.geteuid(), True),
        ]
        for owner, followed in rows:
            with self.subTest(owner=owner):
                victim.write_bytes(b"precious\n")
                link = shared / "out.xml"
                if link.is_symlink():
                    link.unlink()
                link.symlink_to(victim)
                os.lchown(link, owner, owner)
                result = run("format", str(source), "-o", str(link))
                if followed:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(victim.read_bytes(), run("format", str(source)).stdout)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), f"{link}: error: Failed to save the file: Permission denied\n")
                    self.assertEqual(victim.read_bytes(), b"precious\n")
                self.assertTrue(link.is_symlink())
                self.assertEqual(sorted(p.name for p in shared.iterdir()), ["out.xml"])


class Options(unittest.TestCase):
    """--json on tree, check and stats, combined short options and the default number of jobs."""

    def json_lines(self, *args):
        result = run(*args)
        return result.returncode, [json.loads(line) for line in result.stdout.decode().splitlines()]

    def test_json_of_tree_is_the_tree_element_by_element(self):
        for name in ["catalog.xml", "attributes.xml"]:
            with self.subTest(name=name):
                status, elements = self.json_lines("tree", "--json", f"examples/{name}")
                self.assertEqual(status, 0)
                self.assertTrue(all(element["kind"] == "element" for element in elements))
                # The text form rebuilt from the objects: the same listing (these files need no escapes
                # but the quote in attribute values).
                rebuilt = "".join(
                    "  " * element["depth"]
                    + element["name"]
                    + "".join(' {}="{}"'.format(attribute["name"], attribute["value"].replace('"', '\\"')) for attribute in element["attributes"])
                    + (f": {element['text']}" if element["text"] is not None else "")
                    + "\n"
                    for element in elements
                )
                self.assertEqual(rebuilt, tree_of(f"examples/{name}").decode())
        self.assertEqual(self.json_lines("tree", "--json", "examples/broken.xml"), (1, []))

    def test_json_of_check_has_the_verdicts_and_the_summary(self):
        files = ["examples/catalog.xml", "examples/attributes.xml", "examples/broken.xml"]
        text = run("check", *files)
        status, objects = self.json_lines("check", "--json", *files)
        self.assertEqual(status, text.returncode)
        self.assertEqual(
            [f"{entry['name']}: {entry['verdict']}" for entry in objects[:-1]], text.stdout.decode().splitlines()[:-1]
        )
        self.assertEqual(objects[-1], {"kind": "summary", "files": 3, "ok": 1, "ok_with_warnings": 1, "failed": 1})
        self.assertEqual(self.json_lines("check", "--json", "examples/catalog.xml"), (0, [{"kind": "file", "name": "examples/catalog.xml", "verdict": "ok"}]))

    def test_json_of_stats_has_each_reader(self):
        size = (SOURCE / "examples" / "catalog.xml").stat().st_size
        status, rows = self.json_lines("stats", "--json", "examples/catalog.xml")
        self.assertEqual(status, 0)
        counts = [(row["kind"], row["name"], row["bytes"], row["reader"], row["ok"], row["elements"], row["attributes"], row["comments"], row["max_depth"]) for row in rows]
        self.assertEqual(
            counts,
            [
                ("reader", "examples/catalog.xml", size, "document", True, 16, 12, None, 4),
                ("reader", "examples/catalog.xml", size, "stream", True, 16, 12, 2, 4),
            ],
        )
        for row in rows:
            self.assertGreaterEqual(row["seconds"], 0)
        status, rows = self.json_lines("stats", "--json", "examples/broken.xml")
        self.assertEqual(status, 1)
        self.assertEqual([(row["reader"], row["ok"], "elements" in row) for row in rows], [("document", False, False), ("stream", False, False)])

    def test_readme_shows_json_the_tool_prints(self):
        readme = (SOURCE / "README.md").read_text(encoding="utf-8")
        printed = {
            "element": run("tree", "--json", "examples/catalog.xml").stdout.decode().splitlines(),
            "file": run("check", "--json", "examples/catalog.xml", "examples/attributes.xml", "examples/broken.xml").stdout.decode().splitlines(),
        }
        printed["summary"] = printed["file"]
        shown = re.findall(r'`(\{"kind":"(element|file|summary)"[^`]*\})`', readme)
        self.assertEqual(sorted({kind for _, kind in shown}), ["element", "file", "summary"])
        for line, kind in shown:
            with self.subTest(line=line):
                self.assertIn(line, printed[kind])

    def test_combined_short_options_read_as_separate_ones(self):
        folder = work_dir("combined")
        write_fixtures(folder)
        out = folder / "out.xml"
        rows = [
            # (arguments, the same arguments written apart)
            (["check", "-rj4", str(folder)], ["check", "-r", "-j", "4", str(folder)]),
            (["check", "-rj", "2", str(folder)], ["check", "-r", "-j", "2", str(folder)]),
            (["check", "-r", "-j3", str(folder)], ["check", "-r", "-j", "3", str(folder)]),
            (["format", f"-o{out}", str(folder / "clean.xml")], ["format", "-o", str(out), str(folder / "clean.xml")]),
        ]
        for combined, apart in rows:
            with self.subTest(args=combined):
                together = run(*combined)
                separate = run(*apart)
                self.assertEqual((together.returncode, together.stdout), (separate.returncode, separate.stdout))
                self.assertEqual(re.sub(rb"in [\d.]+ s: [\d.]+ MB/s", b"", together.stderr), re.sub(rb"in [\d.]+ s: [\d.]+ MB/s", b"", separate.stderr))
        rows = [
            # (arguments, status, the start of stderr)
            (["check", "-rz", str(folder)], 2, "xmlparse: error: unknown option '-z' for check\n"),
            (["check", "-zr", str(folder)], 2, "xmlparse: error: unknown option '-zr' for check\n"),
            (["check", "-rj0", str(folder)], 2, "xmlparse: error: option -j needs a number"),
            (["check", "-rj"], 2, "xmlparse: error: option -j needs a number"),
            (["tree", "-rj4", "examples/catalog.xml"], 2, "xmlparse: error: unknown option '-rj4' for tree\n"),
            (["check", "--", "-rj4"], 1, "-rj4: error: cannot open the file"),
        ]
        for args, status, stderr in rows:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stderr.decode().startswith(stderr), result.stderr)

    def test_default_jobs_are_the_processors_of_the_affinity_mask(self):
        allowed = sorted(os.sched_getaffinity(0))
        folder = work_dir("affinity")
        write_fixtures(folder)
        for count in sorted({1, min(2, len(allowed))}):
            with self.subTest(processors=count):
                cpus = set(allowed[:count])
                result = subprocess.run(
                    [TOOL, "check", "-r", str(folder)], capture_output=True, timeout=60, stdin=subprocess.DEVNULL, preexec_fn=lambda: os.sched_setaffinity(0, cpus)
                )
                self.assertRegex(result.stderr.decode(), rf"with {count} jobs?\n$")


class FormatKeeps(unittest.TestCase):
    """format puts back what the document model does not hold, and refuses what it still cannot keep."""

    DECLARATION = b'<?xml version="1.0" encoding="UTF-8"?>\n'

    def format(self, data, *options):
        folder = work_dir("format-keeps")
        source = folder / "in.xml"
        source.write_bytes(data)
        return source, run("format", *options, str(source))

    def assert_formats(self, data, expected, *options):
        source, result = self.format(data, *options)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        self.assertEqual(result.stdout.decode(), self.DECLARATION.decode() + expected)
        # The output reads back as the same tree, and formats to itself.
        formatted = source.with_name("formatted.xml")
        formatted.write_bytes(result.stdout)
        self.assertEqual(tree_of(formatted), tree_of(source))
        self.assertEqual(run("format", *options, str(formatted)).stdout, result.stdout)

    def test_comments_stay_at_their_places(self):
        self.assert_formats(
            b"<!-- before -->\n<r>\n  <!-- first child -->\n  <a>one <!-- inside --> two</a>\n  <b>x<!--tight-->y</b>\n"
            b"  <c>\n    <!-- alone -->\n  </c>\n  <!--\n    over lines\n  -->\n</r>\n<!-- after -->\n",
            "<!-- before -->\n<r>\n\t<!-- first child -->\n\t<a>one <!-- inside --> two</a>\n\t<b>x<!--tight-->y</b>\n"
            "\t<c>\n\t\t<!-- alone -->\n\t</c>\n\t<!--\n    over lines\n  -->\n</r>\n<!-- after -->\n",
        )

    def test_document_type_and_instructions_stay_on_their_lines(self):
        # One-line document types: the document reader skips only such a line today.
        rows = [
            (
                b'<?xml version="1.0"?>\n<!DOCTYPE r>\n<?xml-stylesheet href="s.xsl"?>\n<r>\n<a/>\n</r>\n<?pi after?>\n',
                '<!DOCTYPE r>\n<?xml-stylesheet href="s.xsl"?>\n<r>\n\t<a />\n</r>\n<?pi after?>\n',
            ),
            # A quote inside a comment of the internal subset opens no value.
            (b"<!DOCTYPE r [ <!-- it's --> <!ENTITY e 'x'> ]>\n<r><a/></r>\n", "<!DOCTYPE r [ <!-- it's --> <!ENTITY e 'x'> ]>\n<r>\n\t<a />\n</r>\n"),
        ]
        for data, expected in rows:
            with self.subTest(data=data):
                self.assert_formats(data, expected)

    def test_line_ends_inside_kept_markup_become_line_feeds(self):
        self.assert_formats(b"<r>\r\n<!-- a\r\n b -->\r\n<a/>\r\n</r>\r\n", "<r>\n\t<!-- a\n b -->\n\t<a />\n</r>\n")

    def test_drop_comments_drops_comments_only(self):
        self.assert_formats(
            b"<!DOCTYPE r>\n<!-- c -->\n<r>\n<!-- c -->\n<a>x <!-- c --> y</a>\n<b><!-- c --></b>\n</r>\n<?pi after?>\n",
            "<!DOCTYPE r>\n<r>\n\t<a>x y</a>\n\t<b />\n</r>\n<?pi after?>\n",
            "--drop-comments",
        )
        # A comment that joins two words ("xy") cannot go: the document reader reads a blank there.
        source, result = self.format(b"<r>\n<a>x <!-- c -->y</a>\n<b>x<!-- c --><!-- d -->y</b>\n</r>\n", "--drop-comments")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(
            f"{source}:3: error: without its comments, the text of <b> would get a blank where a comment joins two words, "
            "as the document reader reads it (1 place; comments are kept without --drop-comments)\n",
            result.stderr.decode(),
        )
        # Other losses are still refused.
        source, result = self.format(b"<p>Hello <!-- c --><b>world</b>!</p>\n", "--drop-comments")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(
            result.stderr.decode(),
            f"{source}:1: error: text beside child elements would be dropped (1 element, the first in <p>)\n"
            f"{source}: error: not written: the formatted document would lose what is listed above (--force writes it anyway)\n",
        )

    def test_text_under_xml_space_preserve_is_kept_as_it_is(self):
        rows = [
            # (input, output after the declaration line)
            (
                b'<r>\n  <p xml:space="preserve">  two  spaces\n and a line <!-- c --> </p>\n</r>\n',
                '<r>\n\t<p xml:space="preserve">  two  spaces\n and a line <!-- c --> </p>\n</r>\n',
            ),
            # The blanks between the children of a preserving element are kept too, down to the
            # element that says xml:space="default".
            (
                b'<r>\n<q xml:space="preserve">\n    <s>x  y</s>  <t/>\n<d xml:space="default">\n<e>x  y</e>\n</d></q>\n</r>\n',
                '<r>\n\t<q xml:space="preserve">\n    <s>x  y</s>  <t />\n<d xml:space="default">\n\t\t\t<e>x y</e>\n\t\t</d></q>\n</r>\n',
            ),
            (b'<r xml:space="preserve"><e>   </e></r>\n', '<r xml:space="preserve"><e>   </e></r>\n'),
            # Outside it, text is collapsed as always.
            (b"<r>\n<p>  two  spaces\n</p>\n</r>\n", "<r>\n\t<p>two spaces</p>\n</r>\n"),
        ]
        for data, expected in rows:
            with self.subTest(data=data):
                self.assert_formats(data, expected)
        # Comments left out of preserved text take nothing else with them.
        self.assert_formats(b'<p xml:space="preserve">a <!-- c -->  b</p>\n', '<p xml:space="preserve">a   b</p>\n', "--drop-comments")

    def test_preserved_text_beside_children_is_refused_not_collapsed(self):
        source, result = self.format(b'<p xml:space="preserve">Hello <b>world</b>!</p>\n')
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(f"{source}:1: error: text beside child elements would be dropped", result.stderr.decode())

    def test_comment_in_text_that_the_reader_reads_otherwise_is_named(self):
        # Between quotes the document reader keeps the blanks of the comment in the text: the text it
        # keeps has no place for the comment.
        source, result = self.format(b'<r>\n<a>a"b<!-- c -->c"d</a>\n</r>\n')
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(
            f"{source}:2: error: 1 comment inside element text would be dropped: the text that the document reader keeps has no place "
            "for them (the first in <a>; --drop-comments drops comments)\n",
            result.stderr.decode(),
        )

    def test_comments_that_cannot_be_placed_are_named_and_drop_comments_drops_only_them(self):
        # The document reader drops the line of a <!DOCTYPE after the root's start, and the element
        # on it: the tree no longer pairs with the file.
        data = b'<root>\n<!DOCTYPE x><a>1</a>\n<!-- c -->\n<b>2</b>\n</root>\n'
        source, result = self.format(data)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{source}:3: error: 1 comment would be dropped (the first on this line)\n", result.stderr.decode())
        source, result = self.format(data, "--drop-comments")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("comment", result.stderr.decode())
        self.assertIn("only 2 of the 3 elements would be written", result.stderr.decode())

    def test_format_examples_of_the_dialect_page(self):
        # Each indented block of the page with a "format:" clause: its input, then the output after
        # the declaration line.
        lines = (SOURCE / "docs" / "dialect.md").read_text().split("\n")
        examples = []
        for number, line in enumerate(lines):
            if line.startswith("    format:    "):
                start = number
                while lines[start - 1].startswith("    "):
                    start -= 1
                end = number + 1
                while end < len(lines) and lines[end].startswith(" " * (4 + CLAUSE_WIDTH)):
                    end += 1
                text = [lines[number][4 + CLAUSE_WIDTH :]] + [row[4 + CLAUSE_WIDTH :] for row in lines[number + 1 : end]]
                examples.append((number + 1, "\n".join(row[4:] for row in lines[start:number]) + "\n", "\n".join(text) + "\n"))
        self.assertTrue(examples)
        for line, data, expected in examples:
            with self.subTest(line=f"docs/dialect.md:{line}"):
                self.assert_formats(data.encode(), expected)

    def test_examples_are_formatted(self):
        for name in ["catalog", "comments"]:
            with self.subTest(name=name):
                result = run("format", f"examples/{name}.xml")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout.decode(), (EXPECTED / f"{name}.format").read_text())
        # The README shows the second one.
        shown = (SOURCE / "README.md").read_text(encoding="utf-8").split("    $ xmlparse format examples/comments.xml\n", 1)[1].split("\n\n", 1)[0]
        self.assertEqual("".join(line[4:] + "\n" for line in shown.split("\n")), (EXPECTED / "comments.format").read_text())
        # Its unquoted attribute would be dropped: still refused.
        result = run("format", "examples/attributes.xml")
        self.assertEqual(result.returncode, 1)
        self.assertIn("examples/attributes.xml:7: error: the attribute value of <option> would be dropped (value=dropped)\n", result.stderr.decode())


# ---- check's well-formedness warnings and the notes after a failure ---------------------------

# The names of the warnings for faults of XML that both readers let through.
WELL_FORMEDNESS_WARNINGS = [
    "stray ampersand",
    "undeclared entity",
    "bad character reference",
    "repeated attribute",
    "bad name",
    "several roots",
    "text outside the root",
    "double hyphen in comment",
    "stray less-than",
    "less-than in value",
    "misplaced declaration",
    "malformed declaration",
    "forbidden character",
    "malformed processing instruction",
    "malformed document type declaration",
]


def well_formedness_warnings(stderr):
    return [line for line in stderr.decode().splitlines() if any(f": warning: {name}:" in line for name in WELL_FORMEDNESS_WARNINGS)]


class WellFormedness(unittest.TestCase):
    """check names the faults of XML that both readers let through, and --strict fails them."""

    def test_each_fault_is_a_named_warning_that_strict_fails(self):
        folder = work_dir("well-formedness")
        many = " ".join(f'a{i}="{i}"' for i in range(20))
        rows = [
            # (name, text, verdict, line, warning)
            ("ampersand.xml", b"<r>\na & b\n</r>\n", "ok with warnings", 2, "stray ampersand: an & that begins no reference"),
            ("ampersand-value.xml", b'<r a="x &amp y"/>\n', "ok with warnings", 1, "stray ampersand"),
            ("entity.xml", b"<r>\n<p>&nbsp;</p>\n</r>\n", "ok with warnings", 2, "undeclared entity: &nbsp; is neither predefined"),
            ("entity-value.xml", b'<r a="&copy;"/>\n', "ok with warnings", 1, "undeclared entity: &copy;"),
            # A parameter entity is no general one.
            ("parameter-entity.xml", b'<!DOCTYPE r [<!ENTITY % p "x">]>\n<r>&p;</r>\n', "ok with warnings", 2, "undeclared entity: &p;"),
            ("character-reference.xml", b"<r>&#0;</r>\n", "ok with warnings", 1, "bad character reference: &#0; is no character that XML allows"),
            ("repeated.xml", b'<r t="1" t="2"/>\n', "ok with warnings", 1, "repeated attribute: t of <r> is given more than once"),
            # Past the few that are compared in turn.
            ("repeated-many.xml", f'<r {many} a17="x"/>\n'.encode(), "ok with warnings", 1, "repeated attribute: a17 of <r>"),
            ("element-name.xml", b"<r>\n<1b>x</1b>\n</r>\n", "ok with warnings", 2, "bad name: the element 1b is not an XML name"),
            ("attribute-name.xml", b'<r 2a="1"/>\n', "ok with warnings", 1, "bad name: the attribute 2a is not an XML name"),
            ("middle-dot.xml", "<r><\u00b7a/></r>\n".encode(), "ok with warnings", 1, "bad name: the element \u00b7a"),
            ("unquoted.xml", b"<r a=1/>\n", "ok with warnings", 1, "attributes not kept: the document reader drops the attribute a of <r> (a=1)"),
            ("two-roots.xml", b"<a/>\n<b/>\n", "ok with warnings", 2, "several roots: <b> is another top-level element after the root"),
            ("comment.xml", b"<r>\n<!-- a -- b -->\n</r>\n", "ok with warnings", 2, "double hyphen in comment"),
            ("comment-end.xml", b"<r><!-- a ---></r>\n", "ok with warnings", 1, "double hyphen in comment"),
            ("standalone.xml", b'<?xml version="1.0" standalone="YES"?>\n<r/>\n', "ok with warnings", 1, "malformed declaration: standalone is neither yes nor no"),
            ("version.xml", b'<?xml encoding="UTF-8" version="1.0"?>\n<r/>\n', "ok with warnings", 1, "malformed declaration: it must begin with version"),
            ("late-declaration.xml", b'\n<?xml version="1.0"?>\n<r/>\n', "ok with warnings", 2, "misplaced declaration"),
            ("control.xml", b"<r>\x01</r>\n", "ok with warnings", 1, "forbidden character"),
            # Faults that a reader fails on too: the warning still says what is wrong.
            ("text-before.xml", b"hello <r/>\n", "failed by the document reader", 1, "text outside the root: text before the root element"),
            ("less-than-value.xml", b'<r a="<"/>\n', "failed by the document reader", 1, "less-than in value"),
            ("less-than.xml", b"<r>a < b</r>\n", "failed by both readers", 1, "stray less-than"),
        ]
        for name, text, verdict, line, warning in rows:
            with self.subTest(name=name):
                path = folder / name
                path.write_bytes(text)
                result = run("check", str(path))
                self.assertEqual(result.stdout.decode(), f"{path}: {verdict}\n")
                self.assertIn(f"{path}:{line}: warning: {warning}", result.stderr.decode())
                self.assertEqual(result.returncode, 0 if verdict == "ok with warnings" else 1)
                self.assertEqual(run("check", "--strict", str(path)).returncode, 1)

    def test_a_fault_met_again_is_counted_on_its_first_line(self):
        folder = work_dir("well-formedness-count")
        path = folder / "twice.xml"
        path.write_bytes(b"<r>\n<a>1 & 2</a>\n<b>3 & 4</b>\n</r>\n")
        result = run("check", str(path))
        self.assertEqual(well_formedness_warnings(result.stderr), [f"{path}:2: warning: stray ampersand: an & that begins no reference (the character itself is written &amp;) (2 in all)"])

    def test_well_formed_documents_get_no_such_warning(self):
        folder = work_dir("well-formed")
        rows = [
            # (name, text)
            ("declared-entity.xml", b'<!DOCTYPE r [<!-- not the end: ]> --><!ENTITY nbsp "&#160;"><!ENTITY % p "x">]>\n<r a="&nbsp;">&nbsp;</r>\n'),
            # Entities that an external subset or a parameter entity may declare cannot be told.
            ("external-subset.xml", b'<!DOCTYPE r SYSTEM "r.dtd">\n<r>&nbsp;</r>\n'),
            ("parameter-entity.xml", b'<!DOCTYPE r [<!ENTITY % e SYSTEM "e.ent"> %e;]>\n<r>&nbsp;</r>\n'),
            ("references.xml", b'<r a="&lt;&amp;&gt;&quot;&apos;&#65;&#x10FFFF;">&lt;&#x41;&#10;</r>\n'),
            ("unicode-names.xml", "<caf\u00e9 \u00fcn\u00ef=\"1\"><\U00010000/><a:b-c.d\u00b7e/></caf\u00e9>\n".encode()),
            ("declaration.xml", b'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<r><!----><!-- - --></r>\n'),
            ("markup-in-cdata-and-comments.xml", b"<r>\n<!-- a & b < c -->\n<![CDATA[ x & y -- ]]>\n</r>\n"),
            ("many-attributes.xml", ("<r " + " ".join(f'a{i}="{i}"' for i in range(40)) + "/>\n").encode()),
        ]
        for name, text in rows:
            with self.subTest(name=name):
                path = folder / name
                path.write_bytes(text)
                self.assertEqual(well_formedness_warnings(run("check", str(path)).stderr), [])
        for example in sorted((SOURCE / "examples").glob("*.xml")):
            with self.subTest(example=example.name):
                self.assertEqual(well_formedness_warnings(run("check", str(example)).stderr), [])


class FailureNotes(unittest.TestCase):
    """A reader's failure is followed by a note at the line of its likely cause."""

    def test_note_at_the_cause(self):
        folder = work_dir("failure-notes")
        rows = [
            # (name, text, command, error line, note line, note)
            (
                "value-lines.xml",
                b'<r>\n<a b="x\ny">t</a>\n</r>\n',
                "tree",
                3,
                2,
                "the value of the attribute b begins here and goes on over a line break; the document reader reads a value on one line only",
            ),
            # The streaming reader counts no line break inside a comment or a tag: its line stands
            # before the cause.
            (
                "name-line-break.xml",
                b'<r>\n<!--\n\n-->\n<a\n b="1">t</a>\n</r>\n',
                "events",
                3,
                5,
                "the element name <a> is followed by a line break here; the streaming reader ends a name only at a space, a tab or >",
            ),
            # Its failure line stands before the CDATA section, which is still named.
            ("cdata-after-comment.xml", b"<r>\n<!--\n\n\n-->\n<a>\n<![CDATA[x]]>\n</a>\n</r>\n", "events", 5, 7, "a CDATA section begins here"),
            ("blanks-around-equals.xml", b'<r>\n<a b = "x">t</a>\n</r>\n', "tree", 2, 2, "the attribute b has blanks around its = here"),
            ("single-quotes.xml", b"<r>\n<a b='x \"y\"'>t</a>\n</r>\n", "tree", 2, 2, "the single-quoted value of the attribute b holds a blank here"),
            ("greater-than.xml", b"<r>\n<a>1 > 0</a>\n</r>\n", "tree", 2, 2, "a literal > stands in text here; the document reader takes it for markup (write &gt;)"),
            (
                "mismatch.xml",
                b"<r>\n<a>\n<b>\nx</a>\n</r>\n",
                "events",
                4,
                3,
                "the element <b>, still open at the closing tag </a> on line 4, begins here",
            ),
            ("mismatch.xml", b"<r>\n<a>\n<b>\nx</a>\n</r>\n", "tree", 4, 3, "the element <b>, still open at the closing tag </a> on line 4, begins here"),
        ]
        for name, text, command, error_line, note_line, note in rows:
            with self.subTest(name=name, command=command):
                path = folder / name
                path.write_bytes(text)
                for args in ([command, str(path)], ["check", str(path)]):
                    result = run(*args)
                    self.assertEqual(result.returncode, 1)
                    lines = result.stderr.decode().splitlines()
                    # The reader's own message stays as it is, and the note follows it.
                    error = next(index for index, line in enumerate(lines) if line.startswith(f"{path}:{error_line}: error: "))
                    self.assertTrue(lines[error + 1].startswith(f"{path}:{note_line}: note: {note}"), lines)

    def test_a_mismatch_that_the_document_reader_allows_gets_no_note_from_it(self):
        # The document reader matches names ignoring letter case: </A> closes <a>.
        folder = work_dir("failure-notes-case")
        path = folder / "case.xml"
        path.write_bytes(b"<r>\n<a>x</A> 1 > 0\n</r>\n")
        result = run("tree", str(path))
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("still open", result.stderr.decode())
        self.assertIn(f"{path}:2: note: a literal > stands in text here", result.stderr.decode())


# ---- check's look at the document type declaration ---------------------------------------------


class DocumentTypes(unittest.TestCase):
    """check names the first fault of a document type declaration's grammar, at its line, and --strict fails it."""

    def check(self, name, text):
        path = work_dir("document-types") / name
        path.write_bytes(text)
        result = run("check", str(path))
        return path, result, [line for line in result.stderr.decode().splitlines() if ": warning: malformed " in line]

    def test_malformed_declarations(self):
        rows = [
            # (name, text, line, fault)
            ("lower-case.xml", b"<!doctype r>\n<r/>\n", 1, "<!DOCTYPE is written in capitals"),
            ("no-name.xml", b"<!DOCTYPE >\n<r/>\n", 1, "the document type has no name"),
            ("bad-name.xml", b"<!DOCTYPE 1r>\n<r/>\n", 1, "'1r' is not an XML name"),
            ("system-space.xml", b'<!DOCTYPE r SYSTEM"r.dtd">\n<r/>\n', 1, "Space required after SYSTEM"),
            ("public-alone.xml", b'<!DOCTYPE r PUBLIC "-//A//B//EN">\n<r/>\n', 1, "Space required after the public identifier"),
            ("public-space.xml", b'<!DOCTYPE r PUBLIC "-//A//B//EN""r.dtd">\n<r/>\n', 1, "Space required after the public identifier"),
            ("public-character.xml", b'<!DOCTYPE r PUBLIC "a{b" "r.dtd">\n<r/>\n', 1, "the public identifier holds a character"),
            ("system-open.xml", b'<!DOCTYPE r SYSTEM "r.dtd>\n<r/>\n', 1, "the system identifier is not closed"),
            ("after-id.xml", b'<!DOCTYPE r SYSTEM "r.dtd" x>\n<r/>\n', 1, "('[' or '>' expected)"),
            ("after-subset.xml", b"<!DOCTYPE r [\n] x>\n<r/>\n", 2, "('[' or '>' expected)"),
            ("subset-open.xml", b"<!DOCTYPE r [\n<!ELEMENT r ANY>\n<r/>\n", 3, "expected in the internal subset, not '<'"),
            ("subset-text.xml", b"<!DOCTYPE r [ x ]>\n<r/>\n", 1, "expected in the internal subset, not 'x'"),
            ("conditional.xml", b"<!DOCTYPE r [ <![INCLUDE[ ]]> ]>\n<r/>\n", 1, "a conditional section in the internal subset"),
            # Elements and their content models.
            ("element-space.xml", b"<!DOCTYPE r [ <!ELEMENT r(a)> ]>\n<r/>\n", 1, "Space required after the element name"),
            ("element-content.xml", b"<!DOCTYPE r [ <!ELEMENT r empty> ]>\n<r/>\n", 1, "the content of the element is not EMPTY, ANY or a group"),
            ("mixed-star.xml", b"<!DOCTYPE r [ <!ELEMENT r (#PCDATA|a)> ]>\n<r/>\n", 1, "ends with ')*'"),
            ("mixed-group.xml", b"<!DOCTYPE r [ <!ELEMENT r (#PCDATA|(a))*> ]>\n<r/>\n", 1, "a name expected after '|'"),
            ("pcdata-inside.xml", b"<!DOCTYPE r [ <!ELEMENT r (a,(b|#PCDATA))> ]>\n<r/>\n", 1, "a name or '(' expected in the content model"),
            ("separators.xml", b'<?xml version="1.0"?>\n<!-- -->\n<!DOCTYPE r [\n<!ELEMENT r ((a|b),c|d)>\n]>\n<r/>\n', 4, "',' and '|' mixed in one group"),
            ("empty-group.xml", b"<!DOCTYPE r [ <!ELEMENT r ()> ]>\n<r/>\n", 1, "a name or '(' expected"),
            ("trailing-comma.xml", b"<!DOCTYPE r [ <!ELEMENT r (a,)> ]>\n<r/>\n", 1, "a name or '(' expected"),
            ("quantifier-space.xml", b"<!DOCTYPE r [ <!ELEMENT r (a) *> ]>\n<r/>\n", 1, "'>' expected at the end of the element declaration"),
            ("unclosed-group.xml", b"<!DOCTYPE r [ <!ELEMENT r ((a,b)> ]>\n<r/>\n", 1, "',', '|' or ')' expected"),
            # Attribute lists.
            ("type-space.xml", b'<!DOCTYPE r [ <!ATTLIST r a CDATA"x"> ]>\n<r/>\n', 1, "Space required after the attribute type"),
            ("type.xml", b"<!DOCTYPE r [ <!ATTLIST r a STRING #IMPLIED> ]>\n<r/>\n", 1, "'STRING' is no attribute type"),
            ("no-element.xml", b"<!DOCTYPE r [ <!ATTLIST  a CDATA #IMPLIED> ]>\n<r/>\n", 1, "an attribute type expected"),
            ("enumeration.xml", b'<!DOCTYPE r [ <!ATTLIST r a (x y) "x"> ]>\n<r/>\n', 1, "'|' or ')' expected in the enumeration"),
            ("notation-name.xml", b"<!DOCTYPE r [ <!ATTLIST r a NOTATION (1n) #IMPLIED> ]>\n<r/>\n", 1, "'1n' is not an XML name"),
            ("default.xml", b"<!DOCTYPE r [ <!ATTLIST r a CDATA x> ]>\n<r/>\n", 1, "#REQUIRED, #IMPLIED, #FIXED or a quoted default value expected"),
            ("fixed.xml", b'<!DOCTYPE r [ <!ATTLIST r a CDATA #FIXED"x"> ]>\n<r/>\n', 1, "Space required after #FIXED"),
            ("default-less-than.xml", b'<!DOCTYPE r [ <!ATTLIST r a CDATA "<"> ]>\n<r/>\n', 1, "a '<' in a default value"),
            ("default-ampersand.xml", b'<!DOCTYPE r [ <!ATTLIST r a CDATA "&"> ]>\n<r/>\n', 1, "an '&' that begins no reference"),
            ("default-character.xml", b'<!DOCTYPE r [ <!ATTLIST r a CDATA "&#0;"> ]>\n<r/>\n', 1, "'&#0;' is no character that XML allows"),
            ("default-entity.xml", b'<!DOCTYPE r [ <!ATTLIST r a CDATA "&e;"> <!ENTITY e "x"> ]>\n<r/>\n', 1, "refers to &e;, an entity not declared before it"),
            ("next-attribute.xml", b"<!DOCTYPE r [ <!ATTLIST r a CDATA #IMPLIEDb CDATA #IMPLIED> ]>\n<r/>\n", 1, "Space required before the attribute name"),
            # Entities and notations.
            ("entity-space.xml", b'<!DOCTYPE r [ <!ENTITY e"v"> ]>\n<r/>\n', 1, "Space required after the entity name"),
            ("entity-name.xml", b'<!DOCTYPE r [ <!ENTITY "v"> ]>\n<r/>\n', 1, "an entity declaration without a name"),
            ("entity-end.xml", b'<!DOCTYPE r [ <!ENTITY e "v" ]>\n<r/>\n', 1, "'>' expected at the end of the entity declaration"),
            ("entity-value.xml", b"<!DOCTYPE r [ <!ENTITY e x> ]>\n<r/>\n", 1, "neither a quoted value nor SYSTEM or PUBLIC"),
            ("percent.xml", b'<!DOCTYPE r [ <!ENTITY e "50%"> ]>\n<r/>\n', 1, "a '%' in an entity value"),
            ("parameter-inside.xml", b'<!DOCTYPE r [ <!ENTITY % p "x"> <!ENTITY e "%p;"> ]>\n<r/>\n', 1, "a parameter entity reference inside a declaration"),
            ("value-ampersand.xml", b'<!DOCTYPE r [ <!ENTITY e "a & b"> ]>\n<r/>\n', 1, "an '&' that begins no reference"),
            ("parameter-space.xml", b'<!DOCTYPE r [ <!ENTITY %p "x"> ]>\n<r/>\n', 1, "Space required after the '%'"),
            ("parameter-ndata.xml", b'<!DOCTYPE r [ <!ENTITY % p SYSTEM "p.gif" NDATA gif> ]>\n<r/>\n', 1, "NDATA in a parameter entity's declaration"),
            ("ndata-space.xml", b'<!DOCTYPE r [ <!ENTITY e SYSTEM "e.gif"NDATA gif> ]>\n<r/>\n', 1, "Space required before NDATA"),
            ("fragment.xml", b'<!DOCTYPE r [ <!ENTITY e SYSTEM "e.xml#part"> ]>\n<r/>\n', 1, "a fragment (#) in the system identifier"),
            ("reference-end.xml", b'<!DOCTYPE r [ <!ENTITY % p SYSTEM "p.ent"> %p ]>\n<r/>\n', 1, "a parameter entity reference without its ';'"),
            ("reference-name.xml", b"<!DOCTYPE r [ % ]>\n<r/>\n", 1, "a parameter entity reference without a name"),
            ("notation.xml", b"<!DOCTYPE r [ <!NOTATION n> ]>\n<r/>\n", 1, "Space required after the notation name"),
            # Comments and processing instructions in the internal subset.
            ("comment.xml", b"<!DOCTYPE r [\n<!-- a -- b -->\n]>\n<r/>\n", 2, "-- inside a comment"),
            ("declaration.xml", b'<!DOCTYPE r [ <?xml version="1.0"?> ]>\n<r/>\n', 1, "an XML declaration (<?xml) inside the document type"),
            ("instruction-space.xml", b'<!DOCTYPE r [ <?pi"x"?> ]>\n<r/>\n', 1, "Space required after the processing instruction's target"),
            # Where it stands.
            ("second.xml", b"<!DOCTYPE r>\n<!DOCTYPE r>\n<r/>\n", 2, "there may be only one, before the root element"),
        ]
        for name, text, line, fault in rows:
            with self.subTest(name=name):
                path, result, warnings = self.check(name, text)
                self.assertEqual(len(warnings), 1, warnings)
                self.assertTrue(warnings[0].startswith(f"{path}:{line}: warning: malformed document type declaration: "), warnings)
                self.assertIn(fault, warnings[0])
                self.assertEqual(run("check", "--strict", str(path)).returncode, 1)

    def test_well_formed_declarations_get_no_such_warning(self):
        rows = [
            # (name, text)
            ("plain.xml", b"<!DOCTYPE r>\n<r/>\n"),
            ("empty-subset.xml", b"<!DOCTYPE r[]>\n<r/>\n"),
            ("system.xml", b"<!DOCTYPE r SYSTEM 'r.dtd' [ ] >\n<r/>\n"),
            # A system identifier holds any character but its quote; a public one, "'" within double quotes.
            ("public.xml", b"<!DOCTYPE r PUBLIC \"-//A//B'C 1.0//EN\" \"http://example.org/r.dtd#x\">\n<r/>\n"),
            (
                "elements.xml",
                b"<!DOCTYPE r [\n<!ELEMENT r ((a?, b*) | c+ | (x))*>\n<!ELEMENT a EMPTY>\n<!ELEMENT b ANY>\n"
                b"<!ELEMENT c (#PCDATA)>\n<!ELEMENT d (#PCDATA)*>\n<!ELEMENT e ( #PCDATA | a | b )* >\n]>\n<r/>\n",
            ),
            (
                "attributes.xml",
                b"<!DOCTYPE r [\n<!ENTITY e \"x\">\n<!NOTATION n SYSTEM \"n\">\n<!ATTLIST r\n  a CDATA #IMPLIED\n  b ID #REQUIRED\n"
                b"  c (x | y | 1) 'x'\n  d NOTATION (n) #IMPLIED\n  e CDATA #FIXED \"&e;&amp;&#65;&#x10FFFF;\"\n"
                b"  f ENTITY #IMPLIED g ENTITIES #IMPLIED h IDREF #IMPLIED i IDREFS #IMPLIED j NMTOKEN #IMPLIED k NMTOKENS #IMPLIED>\n"
                b"<!ATTLIST r>\n]>\n<r b=\"i\"/>\n",
            ),
            (
                "entities.xml",
                b"<!DOCTYPE r [\n<!NOTATION gif PUBLIC \"-//A//gif\">\n<!NOTATION png PUBLIC \"p\" \"png\">\n<!ENTITY a 'v \"x\" <b>&#38;&lt;&undeclared;'>\n"
                b"<!ENTITY pic SYSTEM \"pic.gif\" NDATA gif>\n<!ENTITY ext PUBLIC \"-//A//ext\" \"ext.xml\">\n<!ENTITY % p SYSTEM \"p.ent\">\n%p;\n]>\n<r/>\n",
            ),
            # Defaults may name entities that an external subset or a parameter entity may declare.
            ("external-default.xml", b'<!DOCTYPE r SYSTEM "r.dtd" [ <!ATTLIST r a CDATA "&e;"> ]>\n<r/>\n'),
            ("parameter-default.xml", b'<!DOCTYPE r [ <!ENTITY % p SYSTEM "p.ent"> %p; <!ATTLIST r a CDATA "&e;"> ]>\n<r/>\n'),
            # Markup-like text in comments, instructions and literals is no markup.
            ("quoted.xml", b"<!DOCTYPE r [\n<!-- ]> <!ELEMENT -->\n<?pi ]> ' \"?>\n<?pi?>\n<!ENTITY e \"]>\">\n]>\n<r/>\n"),
            ("unicode.xml", "<!DOCTYPE caf\u00e9 [ <!ELEMENT caf\u00e9 (\u00fcn\u00ef)*> ]>\n<caf\u00e9/>\n".encode()),
            ("crlf.xml", b"<!DOCTYPE r [\r\n<!ELEMENT r ANY>\r\n]>\r\n<r/>\r\n"),
        ]
        for name, text in rows:
            with self.subTest(name=name):
                _, _, warnings = self.check(name, text)
                self.assertEqual(warnings, [])

    def test_processing_instructions_outside_the_document_type(self):
        rows = [
            # (name, text, warning: None when well-formed)
            ("target-space.xml", b'<r/>\n<?pi"x"?>\n', "2: warning: malformed processing instruction: Space required after the target"),
            ("reserved.xml", b"<?XML version='1.0'?>\n<r/>\n", "1: warning: malformed processing instruction: its target, xml in any letter case, is reserved"),
            ("no-target.xml", b"<r/>\n<??>\n", "2: warning: malformed processing instruction: it has no target"),
            ("open.xml", b"<r/>\n<?pi x\n", "2: warning: malformed processing instruction: it does not end"),
            ("well-formed.xml", b'<?xml-stylesheet href="s.css"?>\n<?pi?>\n<?pi  x ?>\n<r/>\n', None),
        ]
        for name, text, warning in rows:
            with self.subTest(name=name):
                path, _, warnings = self.check(name, text)
                self.assertEqual(len(warnings), 1 if warning else 0, warnings)
                if warning:
                    self.assertTrue(warnings[0].startswith(f"{path}:{warning}"), warnings)

if __name__ == "__main__":
    unittest.main()

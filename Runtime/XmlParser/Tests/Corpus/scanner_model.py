#!/usr/bin/env python3
"""An independent, executable statement of how FFastXml scans a file: one forward pass over the text,
cutting names, values, texts and comments in place, written from the scanner's rules rather than from
its code.

For each file named on the command line it prints one line in the form of
"XmlParserCorpusTreeDump --events": the path, then tab-separated the result (1 or 0), the message, the
final line, and the events as D(line) E(name|text|line) A(name=value) C(name) K(text), a null text
shown as "-". scripts/corpus.sh compares the two outputs over every corpus file.

Line feeds inside an element's text are counted one line each, as the parser counts them, also in a
text that the end of the file cuts off.

Before the root (while only whitespace, comments and items that begin with "<?" have been read, and no
element is open) one document type declaration is passed over without an event; its line feeds count.
"""
import sys

from loader_model import decode

MESSAGES = {
    "InvalidFileFormat": "Invalid file format",
    "ElementDataNotTerminated": "Data portion of an element wasn't terminated properly",
    "OpenCloseTagsNotMatched": "Open and closing tags do not match",
    "TooManyAttributes": "Encountered too many attributes in a single element for this parser to handle",
    "NoClosingQuoteForAttribute": "Failed to find closing quote for attribute",
    "DocTypeNotTerminated": "Failed to find the end of the document type declaration",
}
WHITESPACE = " \t\r\n"
MAX_STACK_DEPTH = 2048


class Stop(Exception):
    """Ends the scan: Result is True or False, Message the failure text (may be empty)."""

    def __init__(self, result, message=""):
        super().__init__(message)
        self.result, self.message = result, message


class Scanner:
    def __init__(self, text):
        self.t = list(text) + ["\0"]
        self.line = 1
        self.stack = []
        self.events = []
        # Still before the root, and whether the document type declaration has been passed.
        self.prolog = True
        self.doctype_done = False

    # ------------------------------------------------------------- helpers --
    def at(self, i):
        return self.t[i] if i < len(self.t) else "\0"

    def cut(self, i):
        """The NUL-terminated string that starts at i, as a handler would read it."""
        j = i
        while self.t[j] != "\0":
            j += 1
        return "".join(self.t[i:j])

    def skip_whitespace(self, i):
        while self.t[i] in WHITESPACE:
            if self.t[i] == "\n":
                self.line += 1
            i += 1
        return i

    def end_of_text(self):
        if self.stack:
            raise Stop(False, MESSAGES["InvalidFileFormat"])
        raise Stop(True)

    def fail(self, key):
        raise Stop(False, MESSAGES[key])

    def push(self, name_at):
        if len(self.stack) >= MAX_STACK_DEPTH:
            raise Stop(False, "(nesting too deep)")
        self.stack.append(name_at)

    # ---------------------------------------------------------------- scan --
    def scan(self):
        i = 0
        while True:
            i = self.skip_whitespace(i)
            c = self.t[i]
            if c == "\0":
                self.end_of_text()
            if c == "<" and self.at(i + 1) == "!" and self.at(i + 2) == "-" and self.at(i + 3) == "-":
                i = self.comment(i + 4)
                continue
            if self.prolog and not self.doctype_done and self.starts_doctype(i):
                i = self.doctype(i)
                self.doctype_done = True
                continue
            if not (c == "<" and self.at(i + 1) == "?" and self.at(i + 2) != "/"):
                self.prolog = False
            if c == "<" and self.at(i + 1) == "!":
                i = self.start_tag(i + 1)
            elif c == "<" and self.at(i + 1) == "?":
                i += 2
                if self.t[i] == "?":
                    i = self.start_tag(i + 1)
                elif self.t[i] == "/":
                    i = self.closing_tag(i)
                else:
                    i = self.start_tag(i)
                if self.stack:
                    self.prolog = False
            elif c == "<":
                i += 1
                i = self.closing_tag(i) if self.t[i] == "/" else self.start_tag(i)
            elif c == "?":
                i = self.start_tag(i + 1)
            elif c == "/":
                i = self.closing_tag(i)
            else:
                i = self.start_tag(i)

    def starts_doctype(self, i):
        return "".join(self.t[i:i + 9]) == "<!DOCTYPE" and self.at(i + 9) in WHITESPACE

    def doctype(self, i):
        """Passes the declaration at i: it ends at the first ">" outside quotes and outside "[...]";
        inside the brackets quoted strings, comments and processing instructions hold no end."""
        begin_line = self.line
        text = "".join(self.t)
        k = i + 9
        subset = False
        while True:
            c = text[k]
            if c == "\0":
                self.line = begin_line
                self.fail("DocTypeNotTerminated")
            if c in "\"'":
                end = text.find(c, k + 1)
            elif subset and text.startswith("<!--", k):
                end = text.find("-->", k + 4) + 2
            elif subset and text.startswith("<?", k):
                end = text.find("?>", k + 2) + 1
            else:
                end = k
                if c == "]" and subset:
                    subset = False
                elif c == "[" and not subset:
                    subset = True
                elif c == ">" and not subset:
                    self.line += text.count("\n", i, k)
                    return k + 1
            if end < k or text.find("\0", k, end) >= 0:
                self.line = begin_line
                self.fail("DocTypeNotTerminated")
            k = end + 1

    def comment(self, i):
        while self.t[i] == " ":
            i += 1
        j = i
        while self.t[j] != "\0" and not (self.t[j] == "-" and self.at(j + 1) == "-" and self.at(j + 2) == ">"):
            j += 1
        if self.t[j] == "\0":
            return i
        self.t[j] = "\0"
        self.events.append("K(%s)" % self.cut(i))
        return j + 3

    def start_tag(self, n):
        if self.t[n] == "\0":
            raise Stop(True)
        j = n
        while self.t[j] not in (" ", "\t", ">", "\0"):
            j += 1
        if self.t[j] == "\0":
            raise Stop(True)
        if self.t[j] == ">":
            before = self.t[j - 1]
            kind = "/" if before == "/" else "?" if before == "?" else ">"
            self.t[j] = "\0"
            return self.handle_start_tag(kind, n, j + 1, [], True)
        self.t[j] = "\0"
        attributes = []
        i = j + 1
        while True:
            if self.t[i] == "\0":
                self.end_of_text()
            i = self.skip_whitespace(i)
            c = self.t[i]
            if c == "/":
                return self.handle_start_tag("/", n, i + 1, attributes, False)
            if c == ">":
                return self.handle_start_tag(">", n, i + 1, attributes, False)
            if c == "?":
                if self.at(i + 1) != ">":
                    raise Stop(False)
                return self.handle_start_tag("?", n, i + 2, attributes, False)
            if len(attributes) * 2 >= 2048:
                self.fail("TooManyAttributes")
            name = i
            while self.t[i] not in (" ", "\t", "=", "\0"):
                i += 1
            if self.t[i] == "\0":
                self.end_of_text()
            ender = self.t[i]
            self.t[i] = "\0"
            i += 1
            if ender != "=":
                while self.t[i] not in ("=", "\0"):
                    i += 1
                if self.t[i] == "\0":
                    self.end_of_text()
                i += 1
            if self.t[i] == "\0":
                self.end_of_text()
            i = self.skip_whitespace(i)
            quote = self.t[i]
            if quote in ("'", '"'):
                k = i + 1
                while self.t[k] not in (quote, "\0"):
                    k += 1
                if self.t[k] == "\0":
                    self.fail("NoClosingQuoteForAttribute")
                self.t[k] = "\0"
                attributes.append((name, i + 1))
                i = k + 1
            else:
                while self.t[i] not in ("/", ">", "\0"):
                    i += 1

    def handle_start_tag(self, kind, name, p, attributes, slash_in_name):
        if kind in ("/", "?"):
            k = name
            while self.t[k] != "\0" and self.t[k] != kind:
                k += 1
            if self.t[k] == kind:
                self.t[k] = "\0"
            if kind == "?" and self.cut(name) == "xml":
                self.events.append("D(%d)" % self.line)
            else:
                self.report(name, None, attributes)
                self.push(name)
                self.stack.pop()
                self.events.append("C(%s)" % self.cut(name))
            if kind == "?" or slash_in_name:
                return p
            # The code unit after the "/" is passed over as the tag's ">", unless the "/" ends the
            # text: then the scan stops at the end instead of reading past it.
            return p if self.t[p] == "\0" else p + 1
        i = self.skip_whitespace(p)
        begin = i
        lt = i
        while self.t[lt] not in ("<", "\0"):
            lt += 1
        if self.t[lt] == "\0":
            self.line += self.t[begin:lt].count("\n")
            self.fail("ElementDataNotTerminated")
        out = begin
        k = begin
        broke = False
        while k < lt:
            if self.t[k] in "\r\n":
                broke = True
                while k < lt and self.t[k] in WHITESPACE:
                    if self.t[k] == "\n":
                        self.line += 1
                    k += 1
                self.t[out] = " "
                out += 1
                continue
            self.t[out] = self.t[k]
            out += 1
            k += 1
        self.t[out] = "\0"
        self.report(name, None if out == begin else begin, attributes)
        self.push(name)
        after = lt + 1
        if self.t[after] == "/":
            return self.closing_tag(after)
        if self.t[after] == "!" and self.at(after + 1) == "-" and self.at(after + 2) == "-":
            return self.comment(after + 3)
        return after

    def report(self, name, text, attributes):
        self.events.append("E(%s|%s|%d)" % (self.cut(name), "-" if text is None else self.cut(text), self.line))
        for a, v in attributes:
            self.events.append("A(%s=%s)" % (self.cut(a), self.cut(v)))

    def closing_tag(self, slash):
        if not self.stack:
            self.fail("OpenCloseTagsNotMatched")
        popped = self.cut(self.stack.pop())
        if self.at(slash + 1) == ">":
            closing, resume = popped, slash + 2
        else:
            k = slash + 1
            while self.t[k] not in (">", "\0"):
                k += 1
            resume = k if self.t[k] == "\0" else k + 1
            self.t[k] = "\0"
            closing = self.cut(slash + 1)
        if closing != popped:
            self.fail("OpenCloseTagsNotMatched")
        self.events.append("C(%s)" % closing)
        return resume


def escape(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t").replace("|", "\\p")


def run(text):
    scanner = Scanner(text)
    try:
        scanner.scan()
        result, message = True, ""
    except Stop as stop:
        result, message = stop.result, stop.message
    return result, message, scanner.line, scanner.events


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            text = decode(f.read())
        if not text:
            print("%s\t0\tThe XML file is empty\t1\t" % path)
            continue
        result, message, line, events = run(text)
        print("%s\t%d\t%s\t%d\t%s" % (path, result, message, line, " ".join(escape(e) for e in events)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

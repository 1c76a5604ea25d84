#!/usr/bin/env python3
"""An independent, executable statement of how FXmlFile reads a file: the host's decoding and line
split, the preprocessing (indentation, declarations and the document type declaration, comments), the tokenizer and the
tree builder, written from the loader's rules rather than from its code.

For each file named on the command line it prints one line in the form of XmlParserCorpusTreeDump:
the path, a tab, and FAIL or the nodes in document order as "(depth tag|name=value...|#content)".
scripts/corpus.sh compares the two outputs over every corpus file, inside the dialect's subset or not,
so that documents no reference parser can judge are still checked against the rules.
"""
import codecs
import sys


def decode(data):
    """Bytes to text as the host loads files: a UTF-8 or UTF-16 byte order mark is honoured and
    dropped; otherwise UTF-8, each ill-formed sequence becoming U+FFFD."""
    if data.startswith(codecs.BOM_UTF8):
        return data[3:].decode("utf-8", "replace")
    if data.startswith(codecs.BOM_UTF16_LE):
        return data[2:].decode("utf-16-le", "replace")
    if data.startswith(codecs.BOM_UTF16_BE):
        return data[2:].decode("utf-16-be", "replace")
    return data.decode("utf-8", "replace")


def split_lines(text):
    """CR LF, LF and CR each end a line; a line end at the very end starts no further line."""
    lines, start, i, n = [], 0, 0, len(text)
    while i < n:
        c = text[i]
        if c in "\r\n":
            lines.append(text[start:i])
            if c == "\r" and i + 1 < n and text[i + 1] == "\n":
                i += 1
            start = i + 1
        i += 1
    if start < n:
        lines.append(text[start:])
    return lines


def white_out(lines, first_line, last_line, first_index, last_index):
    if last_line > first_line:
        s = lines[first_line]
        if first_index < len(s):
            lines[first_line] = s[:first_index] + " " * (len(s) - first_index)
        for k in range(first_line + 1, last_line):
            lines[k] = ""
        if last_index >= 0:
            s = lines[last_line]
            lines[last_line] = " " * (last_index + 1) + s[last_index + 1:]
    elif last_line == first_line and first_index <= last_index:
        s = lines[first_line]
        lines[first_line] = s[:first_index] + " " * (last_index - first_index + 1) + s[last_index + 1:]


def doctype_end(line, start, state):
    """Index of the '>' that ends a document type declaration in line[start:], or -1 when it goes on.
    state = [quote, in_subset, in_comment] carries over lines: a '>' ends it only outside quotes (single
    or double) and outside the internal subset in brackets, where comments are passed over too."""
    j, n = start, len(line)
    while j < n:
        c = line[j]
        if state[0]:
            if c == state[0]:
                state[0] = ""
        elif state[2]:
            if line[j:j + 3] == "-->":
                state[2] = False
                j += 2
        elif c in "\"'":
            state[0] = c
        elif state[1]:
            if c == "]":
                state[1] = False
            elif line[j:j + 4] == "<!--":
                state[2] = True
                j += 3
        elif c == "[":
            state[1] = True
        elif c == ">":
            return j
        j += 1
    return -1


def skip_blanks(line, j):
    while j < len(line) and ord(line[j]) <= 0x20:
        j += 1
    return j


def preprocess(lines):
    # Indentation: every leading character up to U+0020.
    for i, s in enumerate(lines):
        k = 0
        while k < len(s) and ord(s[k]) <= 0x20:
            k += 1
        lines[i] = s[k:]
    # Then line by line: declarations, then comments.
    is_open, open_line, open_index = False, -1, -1
    doctype_open, doctype_seen, doctype_line, state = False, False, -1, None
    for i in range(len(lines)):
        # Declarations leave a prefix of the line: "<?xml..." instructions up to their "?>" (the whole
        # line without one), and the one document type declaration, when nothing but blanks comes
        # before it in the document, up to its end on this or a later line; any other "<!DOCTYPE"
        # takes the rest of the line. Blanks between them go too.
        s, j = lines[i], 0
        if doctype_open:
            end = doctype_end(s, 0, state)
            if end < 0:
                j = len(s)
            else:
                doctype_open = False
                j = skip_blanks(s, end + 1)
        while not doctype_open and j < len(s):
            if ascii_lower(s[j:j + 5]) == "<?xml":
                end = s.find("?>", j + 5)
                if end < 0:
                    j = len(s)
                    break
                j = skip_blanks(s, end + 2)
            elif ascii_lower(s[j:j + 9]) == "<!doctype":
                may_start = not is_open and all(ord(c) <= 0x20 for line in lines[:i] for c in line)
                if not may_start or doctype_seen:
                    j = len(s)
                    break
                doctype_seen, doctype_line, state = True, i, ["", False, False]
                end = doctype_end(s, j + 9, state)
                if end < 0:
                    doctype_open, j = True, len(s)
                else:
                    j = skip_blanks(s, end + 1)
            else:
                break
        if j == len(s) and j:
            lines[i] = ""
        elif j:
            lines[i] = " " * j + s[j:]
        # Comments, found anywhere in a line; an unterminated one is left alone.
        n = len(lines[i])
        if n == 3 and is_open and lines[i] == "-->":
            white_out(lines, open_line, i, open_index, 2)
            is_open = False
            continue
        if n < 3:
            continue
        j = 0
        while j + 3 < n:
            s = lines[i]
            if not is_open:
                if s[j:j + 4] == "<!--":
                    is_open, open_line, open_index = True, i, j
            elif s[j + 1:j + 4] == "-->":
                white_out(lines, open_line, i, open_index, j + 3)
                is_open = False
            elif s[j:j + 3] == "-->":
                white_out(lines, open_line, i, open_index, j + 2)
                is_open = False
            j += 1
    # A document type declaration that never ends fails the load.
    return not doctype_open


def tokenize(line, tokens):
    current, markup, quoted, n = "", False, False, len(line)

    def markup_slash(k):
        return line[k] == "/" and ((k + 1 < n and line[k + 1] == ">") or (k > 0 and line[k - 1] == "<"))

    for k, c in enumerate(line):
        if ord(c) <= 0x20 and not quoted:
            if current:
                tokens.append(current)
                current = ""
            continue
        if not current:
            current = c
            if c == "<" or markup_slash(k):
                markup = True
            elif c == ">":
                tokens.append(current)
                current = ""
            else:
                markup = False
            continue
        if not markup:
            if markup_slash(k):
                tokens.append(current)
                current, markup, quoted = "/", True, False
            elif c == "<" or (c == ">" and not quoted):
                tokens.append(current)
                current, quoted = c, False
                if c == "<":
                    markup = True
                else:
                    tokens.append(current)
                    current, markup = "", False
            else:
                current += c
                if c == '"':
                    quoted = not quoted
        elif c in "<>" or markup_slash(k):
            current += c
            if c == ">":
                tokens.append(current)
                current = ""
        else:
            tokens.append(current)
            current, markup = c, False
    if current:
        tokens.append(current)


def ascii_lower(s):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in s)


def same_name(a, b):
    """Equal length, then a comparison that folds ASCII letters and ends at the first NUL."""
    if len(a) != len(b):
        return False
    return ascii_lower(a).split("\0", 1)[0] == ascii_lower(b).split("\0", 1)[0]


MARKUP = {"<", "</", ">", "/>"}


def trim(value, quote):
    removed = False
    if value.startswith(quote):
        value, removed = value[1:], True
    if value.endswith(quote):
        value, removed = value[:-1], True
    return value, removed


def build(tokens):
    """The root of the tree, or None when the build fails."""
    stack, i, n = [], 0, len(tokens)
    while True:
        if i >= n:
            return None
        t = tokens[i]
        if t in (">", "/>"):
            return None
        if t == "</":
            if i + 1 >= n or tokens[i + 1] in MARKUP:
                return None
            name = tokens[i + 1]
            i += 2
            while True:
                if i >= n or tokens[i] in ("<", "</", "/>"):
                    return None
                i += 1
                if tokens[i - 1] == ">":
                    break
            if not stack or not same_name(name, stack[-1]["tag"]):
                return None
            node = stack.pop()
            if not stack:
                return node
            continue
        if t == "<":
            if i + 1 >= n or tokens[i + 1] in MARKUP:
                return None
            name = tokens[i + 1]
            i += 2
            attributes = []
            while True:
                if i >= n or tokens[i] in ("<", "</"):
                    return None
                x = tokens[i]
                i += 1
                if x in ("/>", ">"):
                    empty = x == "/>"
                    break
                equals = x.find("=")
                if equals < 0:
                    continue
                value, removed = trim(x[equals + 1:], '"')
                if not removed:
                    value, removed = trim(value, "'")
                if not removed:
                    continue
                if "&" in value:
                    for entity, char in (("&quot;", '"'), ("&amp;", "&"), ("&apos;", "'"), ("&lt;", "<"), ("&gt;", ">")):
                        value = value.replace(entity, char)
                attributes.append((x[:equals], value))
            node = {"tag": name, "attributes": attributes, "content": "", "children": []}
            if not stack:
                if empty:
                    return node
                stack.append(node)
            else:
                stack[-1]["children"].append(node)
                if not empty:
                    stack.append(node)
            continue
        if not stack:
            return None
        top = stack[-1]
        top["content"] = top["content"] + " " + t if top["content"] else t
        i += 1


def escape(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("|", "\\p")


def dump(root):
    out, work = [], [(root, 0)]
    while work:
        node, depth = work.pop()
        out.append("(%d %s%s|#%s)" % (depth, escape(node["tag"]),
                                        "".join("|%s=%s" % (escape(a), escape(v)) for a, v in node["attributes"]),
                                        escape(node["content"])))
        for child in reversed(node["children"]):
            work.append((child, depth + 1))
    return "".join(out)


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            lines = split_lines(decode(f.read()))
        root = None
        if preprocess(lines):
            tokens = []
            for line in lines:
                tokenize(line, tokens)
            root = build(tokens)
        print(path + "\t" + ("FAIL" if root is None else dump(root)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

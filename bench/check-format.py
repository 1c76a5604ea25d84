#!/usr/bin/env python3
"""check-format.py XMLPARSE [--baseline OLD_XMLPARSE] [--drop-comments] [-j N] [-v] PATH...

Runs `xmlparse format` and `xmllint --format` on every file of PATH (files, or folders walked for
files; `-` reads a list of paths, one a line, from stdin), and prints how many each wrote, why
format refused the others, and whether every file that format wrote reads back, in Python's
ElementTree and in xmllint, as its input apart from whitespace between markup:

- ElementTree (comments and processing instructions inside the root kept): the same elements,
  attributes, comments and processing instructions in the same order, and the same texts once
  their blanks are collapsed; exactly the same texts under xml:space="preserve".
- xmllint: the output passes `xmllint --noout`, and `xmllint --c14n` of the input and of the output
  (top-level comments and processing instructions included) are the same with the same whitespace
  rule.
- A document type declaration of the input is in the output too.

Inputs that one of the two does not read are counted apart. With --baseline, a written file is also
compared byte for byte with what the older tool writes when it writes the file too. With
--drop-comments, format is run with it and its output compared with the input without comments.
"""

import argparse
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"

# How format's error lines are grouped into reasons (the first pattern that matches).
REASONS = [
    ("comments", re.compile(r"comment")),
    ("document type", re.compile(r"document type declaration")),
    ("processing instructions", re.compile(r"processing instruction")),
    ("xml:space text", re.compile(r"xml:space")),
    ("attributes", re.compile(r"attribute")),
    ("text beside child elements", re.compile(r"text beside child elements")),
    ("text after the root", re.compile(r"text after the root")),
    ("elements not kept", re.compile(r"elements would be written|shares this line with the declaration|follows the declaration")),
    ("bytes not UTF-8 / other encodings", re.compile(r"not UTF-8|U\+FFFD|look like UTF")),
    ("would not read back", re.compile(r"would not load again")),
    ("not paired", re.compile(r"do not pair")),
    ("too large", re.compile(r"larger than the longest text")),
]


def collapse(text):
    return " ".join((text or "").split())


def parse_et(data):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
    parser.feed(data)
    return parser.close()


def same_et(a, b, preserve=False):
    """None when the trees match, else where they first differ."""
    work = [(a, b, preserve)]
    while work:
        x, y, keep = work.pop()
        if x.tag != y.tag or x.attrib != y.attrib or len(x) != len(y):
            return f"<{x.tag if isinstance(x.tag, str) else 'comment/pi'}>"
        inner = {"preserve": True, "default": False}.get(x.attrib.get(XML_SPACE), keep)
        if not callable(x.tag):
            texts = (x.text or "", y.text or "") if inner else (collapse(x.text), collapse(y.text))
        else:
            texts = (x.text or "", y.text or "")
        tails = (x.tail or "", y.tail or "") if keep else (collapse(x.tail), collapse(y.tail))
        if texts[0] != texts[1] or (x is not a and tails[0] != tails[1]):
            return f"text of or after <{x.tag if isinstance(x.tag, str) else 'comment/pi'}>"
        work.extend((cx, cy, inner) for cx, cy in zip(x, y))
    return None


C14N_TOKEN = re.compile(r'<!--.*?-->|<\?.*?\?>|</[^>]*>|<[^\s>/!?]+(?:\s+[^\s=]+="[^"]*")*\s*>', re.S)
PRESERVE_ATTRIBUTE = re.compile(r'\sxml:space="(preserve|default)"')


def without_comments(tree):
    """The tree without its comments, the text after each joined to the text before it."""
    for parent in list(tree.iter()):
        for index in range(len(parent) - 1, -1, -1):
            child = parent[index]
            if child.tag is ET.Comment:
                if index > 0:
                    parent[index - 1].tail = (parent[index - 1].tail or "") + (child.tail or "")
                else:
                    parent.text = (parent.text or "") + (child.tail or "")
                del parent[index]
    return tree


def normal_c14n(text, drop_comments=False):
    """The canonical text with the blanks of every text collapsed, except under xml:space="preserve"."""
    if drop_comments:
        text = re.sub(r"<!--.*?-->\n?", "", text, flags=re.S)
    out = []
    stack = [False]
    at = 0
    for match in C14N_TOKEN.finditer(text):
        segment = text[at : match.start()]
        out.append(segment if stack[-1] else collapse(segment))
        token = match.group(0)
        out.append(token)
        if token.startswith("</"):
            if len(stack) > 1:
                stack.pop()
        elif not token.startswith(("<!--", "<?")):
            space = PRESERVE_ATTRIBUTE.search(token)
            stack.append(stack[-1] if not space else space.group(1) == "preserve")
        at = match.end()
    out.append(text[at:] if stack[-1] else collapse(text[at:]))
    return "".join(piece for piece in out if piece)


def run(args, data=None):
    return subprocess.run(args, input=data, capture_output=True, timeout=600)


def c14n(data):
    result = run(["xmllint", "--nonet", "--c14n", "-"], data)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None


def doctype_of(data):
    match = re.search(rb"<!DOCTYPE[^\[>]*(\[.*?\]\s*)?>", data, re.S)
    return match.group(0) if match else None


def reasons_of(stderr, name):
    found = []
    for line in stderr.decode("utf-8", "replace").splitlines():
        if ": error: " not in line or "not written: the formatted document" in line:
            continue
        message = line.split(": error: ", 1)[1]
        for reason, pattern in REASONS:
            if pattern.search(message):
                found.append(reason)
                break
        else:
            found.append("load failed: " + message[:60])
    return sorted(set(found)) or ["(no message)"]


def check_one(path, tool, baseline, options=()):
    result = {"path": path}
    with open(path, "rb") as handle:
        data = handle.read()
    result["xmllint_format"] = run(["xmllint", "--nonet", "--format", path]).returncode == 0
    formatted = run([tool, "format", *options, path])
    old = run([baseline, "format", *options, path]) if baseline else None
    result["baseline_written"] = old is not None and old.returncode == 0
    result["written"] = formatted.returncode == 0
    if not result["written"]:
        result["reasons"] = reasons_of(formatted.stderr, path)
        return result
    out = formatted.stdout
    if old is not None:
        result["baseline"] = None if old.returncode != 0 else old.stdout == out
    drop_comments = "--drop-comments" in options
    try:
        source_tree = parse_et(data)
        if drop_comments:
            source_tree = without_comments(source_tree)
    except ET.ParseError:
        source_tree = None
    try:
        out_tree = parse_et(out)
    except ET.ParseError as error:
        out_tree = None
        out_error = str(error)
    if source_tree is None:
        result["et"] = "input not read"
    elif out_tree is None:
        result["et"] = f"output not read: {out_error}"
    else:
        where = same_et(source_tree, out_tree)
        result["et"] = "same" if where is None else f"differs at {where}"
    source_c14n = c14n(data)
    out_c14n = c14n(out)
    if source_c14n is None:
        result["xmllint"] = "input not read"
    elif out_c14n is None:
        result["xmllint"] = "output not read"
    else:
        result["xmllint"] = "same" if normal_c14n(source_c14n, drop_comments) == normal_c14n(out_c14n) else "differs"
    doctype = doctype_of(data)
    # format writes line feeds for every line end, inside the declaration too.
    result["doctype"] = doctype is None or doctype.replace(b"\r\n", b"\n").replace(b"\r", b"\n") in out
    return result


def files_of(paths):
    for path in paths:
        if path == "-":
            yield from (line.rstrip("\n") for line in sys.stdin if line.strip())
        elif os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if not name.endswith(".tsv"):
                        yield os.path.join(folder, name)
        else:
            yield path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--baseline")
    parser.add_argument("--drop-comments", action="store_true", help="format with --drop-comments (compared with the input without its comments)")
    parser.add_argument("-j", "--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument("-v", "--verbose", action="store_true", help="list the files that do not read back")
    options = parser.parse_args()
    files = [path for path in files_of(options.paths) if os.path.isfile(path) and os.access(path, os.R_OK)]
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        flags = ["--drop-comments"] if options.drop_comments else []
        results = list(pool.map(lambda path: check_one(path, options.tool, options.baseline, flags), files))

    written = [r for r in results if r["written"]]
    refused = [r for r in results if not r["written"]]
    print(f"{len(results)} files")
    print(f"xmllint --format: {sum(r['xmllint_format'] for r in results)} written, {sum(not r['xmllint_format'] for r in results)} failed")
    print(f"xmlparse format:  {len(written)} written, {len(refused)} refused")
    if options.baseline:
        print(f"baseline format:  {sum(r['baseline_written'] for r in results)} written")
    by_reason = collections.Counter(reason for r in refused for reason in r["reasons"])
    only = collections.Counter(r["reasons"][0] for r in refused if len(r["reasons"]) == 1)
    both = collections.Counter(reason for r in refused if r["xmllint_format"] for reason in r["reasons"])
    print(f"  refused by reason (a file may have several): files / the only reason / xmllint --format writes it")
    for reason, count in by_reason.most_common():
        print(f"    {reason:44} {count:6} {only[reason]:6} {both[reason]:6}")
    print("written files that read back as the input, apart from whitespace between markup:")
    for key in ("et", "xmllint"):
        tally = collections.Counter(r[key].split(":")[0].split(" at ")[0] for r in written)
        label = "ElementTree" if key == "et" else "xmllint"
        print(f"  {label:12} " + ", ".join(f"{name}: {count}" for name, count in tally.most_common()))
    print(f"  document type kept: {sum(r['doctype'] for r in written)} of {len(written)}")
    if options.baseline:
        compared = [r for r in written if r.get("baseline") is not None]
        print(f"  same bytes as the baseline tool, where it writes too: {sum(r['baseline'] for r in compared)} of {len(compared)}")
    bad = [r for r in written if r["et"].startswith(("differs", "output")) or r["xmllint"] in ("differs", "output not read") or not r["doctype"]
           or r.get("baseline") is False]
    if options.verbose:
        for r in bad:
            print(f"  {r['path']}: ElementTree {r['et']}; xmllint {r['xmllint']}; doctype kept {r['doctype']}; baseline {r.get('baseline')}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

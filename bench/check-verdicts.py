#!/usr/bin/env python3
"""check-verdicts.py XMLPARSE PATH... : `xmlparse check --strict` against `xmllint --noout` file by file.

PATH is a file, a folder (every regular file in it, but *.tsv) or "-" (a list of paths on stdin, one
a line). Each file is read by `xmllint --noout --nonet` (its exit status is its verdict: 0 accepts)
and by `xmlparse check --strict`, and the script prints:
  - how many files each accepts and rejects, and where they agree;
  - the files that xmllint rejects and check --strict passes, grouped by xmllint's first message;
  - the files that xmllint accepts and check --strict fails, grouped by check's first reason: a
    reader's failure (the readers read a lenient subset of XML), a well-formedness warning of check
    (which xmllint should not accept either), or another warning;
  - the files that xmllint accepts and that get a well-formedness warning, whatever the verdict;
  - for a corpus folder with an INDEX.tsv whose origins hold the conformance suite's not-wf/, valid/
    and invalid/ paths: check --strict's verdicts on the files that the suite says are not well-formed.
With --list, every file of each group is named, not only the first few.
"""
import collections
import os
import re
import subprocess
import sys

WELL_FORMEDNESS = {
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
    "malformed document type declaration",
    "malformed processing instruction",
}
VERDICTS = ("ok with warnings", "ok", "failed by the document reader", "failed by the streaming reader", "failed by both readers", "not read")
DIAGNOSTIC = re.compile(r"^(.*?)(?::\d+)?: (error|warning|note): (.*)$")


def collect(arguments):
    files, origins = [], {}
    for argument in arguments:
        if argument == "-":
            files += [line.rstrip("\n") for line in sys.stdin if line.strip()]
        elif os.path.isdir(argument):
            index = os.path.join(argument, "INDEX.tsv")
            if os.path.exists(index):
                with open(index, encoding="utf-8") as rows:
                    for row in rows:
                        fields = row.rstrip("\n").split("\t")
                        if len(fields) > 3:
                            origins[os.path.join(argument, fields[0])] = fields[3]
            for folder, _, names in os.walk(argument):
                files += [os.path.join(folder, name) for name in names if not name.endswith(".tsv")]
        else:
            files.append(argument)
    return sorted(set(f for f in files if os.path.isfile(f))), origins


def xmllint_verdicts(files):
    verdicts = {}
    for path in files:
        result = subprocess.run(["xmllint", "--noout", "--nonet", path], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        message = ""
        for line in result.stderr.decode("utf-8", "replace").splitlines():
            if " error : " in line:
                message = line.split(" error : ", 1)[1].strip()
                break
        verdicts[path] = (result.returncode == 0, message)
    return verdicts


def check_verdicts(tool, files):
    verdicts, reasons = {}, collections.defaultdict(list)
    for start in range(0, len(files), 500):
        chunk = files[start : start + 500]
        result = subprocess.run([tool, "check", "--strict", "-j", str(os.cpu_count() or 1), *chunk], capture_output=True, timeout=3600)
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            for verdict in VERDICTS:
                if line.endswith(": " + verdict):
                    verdicts[line[: -len(verdict) - 2]] = verdict
                    break
        for line in result.stderr.decode("utf-8", "replace").splitlines():
            match = DIAGNOSTIC.match(line)
            if match and match.group(2) != "note":
                reasons[match.group(1)].append((match.group(2), match.group(3)))
    return verdicts, reasons


def warning_name(text):
    return text.split(":", 1)[0] if ":" in text else re.sub(r"\d+", "N", text)


def well_formedness_warnings(reasons):
    return [name for name in (warning_name(text) for kind, text in reasons if kind == "warning") if name in WELL_FORMEDNESS]


def first_reason(verdict, reasons):
    if verdict.startswith("failed") or verdict == "not read":
        return verdict
    named = well_formedness_warnings(reasons)
    if named:
        return "well-formedness warning: " + named[0]
    warnings = [warning_name(text) for kind, text in reasons if kind == "warning"]
    return "warning: " + (warnings[0] if warnings else "?")


def show(title, groups, list_all):
    total = sum(len(paths) for paths in groups.values())
    print(f"\n{title}: {total}")
    for reason, paths in sorted(groups.items(), key=lambda item: (-len(item[1]), item[0])):
        print(f"  {len(paths):5}  {reason}")
        for path in paths if list_all else paths[:3]:
            print(f"           {path}")
        if not list_all and len(paths) > 3:
            print("           ...")


def main():
    arguments = sys.argv[1:]
    list_all = "--list" in arguments
    arguments = [argument for argument in arguments if argument != "--list"]
    if len(arguments) < 2:
        sys.exit(__doc__)
    tool, paths = arguments[0], arguments[1:]
    files, origins = collect(paths)
    lint = xmllint_verdicts(files)
    check, reasons = check_verdicts(tool, files)

    counts = collections.Counter()
    missed, extra, flagged = collections.defaultdict(list), collections.defaultdict(list), collections.defaultdict(list)
    for path in files:
        accepted, message = lint[path]
        verdict = check.get(path, "not read")
        passed = verdict == "ok"
        counts[(accepted, passed)] += 1
        if not accepted and passed:
            missed[re.sub(r"'[^']*'", "'...'", message) or "(no message)"].append(path)
        elif accepted and not passed:
            extra[first_reason(verdict, reasons[path])].append(path)
        if accepted:
            for name in sorted(set(well_formedness_warnings(reasons[path]))):
                flagged[name].append(path)
    print(f"{len(files)} files")
    print(f"  xmllint accepts, check --strict passes: {counts[(True, True)]}")
    print(f"  xmllint rejects, check --strict fails:  {counts[(False, False)]}")
    print(f"  xmllint rejects, check --strict passes: {counts[(False, True)]}")
    print(f"  xmllint accepts, check --strict fails:  {counts[(True, False)]}")
    show("xmllint rejects, check --strict passes (by xmllint's first message)", missed, list_all)
    show("xmllint accepts, check --strict fails (by check's first reason)", extra, list_all)
    show("xmllint accepts, check gives a well-formedness warning (by warning; a file may have several)", flagged, list_all)

    suite = [path for path in files if "/not-wf/" in origins.get(path, "")]
    if suite:
        caught = [path for path in suite if check.get(path) != "ok"]
        lint_caught = [path for path in suite if not lint[path][0]]
        print(f"\nconformance suite, not well-formed: {len(suite)}; check --strict fails {len(caught)}, xmllint rejects {len(lint_caught)}")


if __name__ == "__main__":
    main()

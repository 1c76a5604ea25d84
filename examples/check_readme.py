#!/usr/bin/env python3
"""Checks that every C++ block in README.md is the example file named just above it.

A block is introduced by a marker line `<!-- file: examples/cpp/NAME.cpp -->` followed by a
```cpp fence. Every file in examples/cpp/ must appear once, and every cpp block must have a marker,
so the README can neither drift from the compiled examples nor hold code that is never built.
"""
import pathlib
import re
import sys


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    readme = (root / "README.md").read_text(encoding="utf-8")
    lines = readme.split("\n")
    problems = []
    shown = {}
    marker = re.compile(r"^<!-- file: (\S+) -->$")
    index = 0
    while index < len(lines):
        line = lines[index]
        if line.startswith("```cpp"):
            previous = lines[index - 1] if index > 0 else ""
            match = marker.match(previous)
            end = index + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            if end == len(lines):
                problems.append(f"README.md:{index + 1}: cpp block is not closed")
                break
            body = "\n".join(lines[index + 1:end]) + "\n"
            if not match:
                problems.append(f"README.md:{index + 1}: cpp block without a '<!-- file: ... -->' marker above it")
            else:
                name = match.group(1)
                path = root / name
                if name in shown:
                    problems.append(f"README.md:{index + 1}: {name} shown twice")
                shown[name] = True
                if not path.is_file():
                    problems.append(f"README.md:{index + 1}: {name} does not exist")
                elif path.read_text(encoding="utf-8") != body:
                    problems.append(f"README.md:{index + 1}: the block differs from {name}; copy the file into the README")
            index = end + 1
            continue
        index += 1
    for path in sorted((root / "examples" / "cpp").glob("*.cpp")):
        name = path.relative_to(root).as_posix()
        if name not in shown:
            problems.append(f"README.md: {name} is not shown")
    for problem in problems:
        print(problem)
    print(f"{len(shown)} example file(s) checked, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

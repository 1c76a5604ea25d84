#!/usr/bin/env python3
"""generate_documents.py OUTDIR SEED COUNT

Writes COUNT small documents (OUTDIR/g00000.xml, ...) for comparing two builds of the readers with
the digest programs: random nesting, attributes in either quote or none and with blanks around "=",
text with blanks, line breaks, references, '<', '>' and '&', comments, processing instructions and
CDATA inside elements, closing tags in another letter case or with a trailing blank, and, before the
root, XML declarations (alone on their line or followed by more), document type declarations in
several forms and comments. The same SEED gives the same documents.
"""
import os
import random
import sys

NAMES = ["a", "b", "item", "x1", "data", "A", "r"]
TEXTS = ["hello", "x  y", "one\n two", "&amp; t", "1 < 2", "a > b", "R&D", '"q  w"', "", " ", "t&lt;", "\t tab", "\u00e9 \u00fc", "&#65;"]
VALUES = ["1", "x y", "a&amp;b", "<", "/>", "a\nb", 'q"', "it's", ""]
INSIDE = ["<!-- c -->", "<!--\nc\n-->", "<?pi x?>", "<![CDATA[z]]>"]
DOCTYPES = ["<!DOCTYPE r>", '<!DOCTYPE r [\n<!ENTITY e "x>y">\n]>', '<!DOCTYPE r SYSTEM "r.dtd">', "<!doctype r>", '<!DOCTYPE r PUBLIC "-//x" "y.dtd"']


def attributes(rng):
    text = ""
    for _ in range(rng.randint(0, 3)):
        quote = rng.choice(['"', "'", '"', ""])
        value = rng.choice(VALUES)
        text += " " + rng.choice(NAMES) + rng.choice(["=", "=", " = "]) + quote + value + quote
    return text


def element(rng, depth):
    tag = rng.choice(NAMES)
    text = "<" + tag + attributes(rng)
    if depth > 4 or rng.random() < 0.3:
        return text + rng.choice(["/>", " />", ">" + rng.choice(TEXTS) + "</" + tag + ">"])
    text += ">"
    for _ in range(rng.randint(0, 4)):
        kind = rng.random()
        if kind < 0.6:
            text += rng.choice(["\n", "", " ", "\r\n"]) + element(rng, depth + 1)
        elif kind < 0.8:
            text += rng.choice(TEXTS)
        else:
            text += rng.choice(INSIDE)
    return text + rng.choice(["\n", ""]) + "</" + rng.choice([tag, tag, tag, tag.upper(), tag + " "]) + ">"


def main():
    out, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    for index in range(count):
        head = ""
        if rng.random() < 0.3:
            head = '<?xml version="1.0"?>' + rng.choice(["\n", "", "  "])
        if rng.random() < 0.2:
            head += rng.choice(DOCTYPES) + rng.choice(["\n", ""])
        if rng.random() < 0.2:
            head += "<!-- head -->" + rng.choice(["\n", ""])
        document = head + element(rng, 0) + rng.choice(["\n", "", "junk", "<z/>"])
        with open(os.path.join(out, "g%05d.xml" % index), "w", encoding="utf-8", newline="") as file:
            file.write(document)


if __name__ == "__main__":
    main()

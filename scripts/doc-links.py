#!/usr/bin/env python3
"""Lists the relative links of the Markdown files under TREE that name nothing there.

    doc-links.py TREE [FILE.md ...]

With files named, only those are read (paths relative to TREE); otherwise
every .md file under TREE. Exits 1 when a link is broken, printing each as
"file: link". Anchors (#...) and absolute URLs are not followed.
"""
import os
import re
import sys

LINK = re.compile(r"\]\(([^)#\s]+)(?:#[^)]*)?\)")


def markdown_files(tree):
    for directory, subdirectories, files in os.walk(tree):
        subdirectories[:] = [d for d in subdirectories if not d.startswith((".", "build"))]
        for name in files:
            if name.endswith(".md"):
                yield os.path.relpath(os.path.join(directory, name), tree)


def broken_links(tree, files):
    broken = []
    for name in files:
        directory = os.path.dirname(os.path.join(tree, name))
        with open(os.path.join(tree, name), encoding="utf-8") as f:
            for target in LINK.findall(f.read()):
                if "://" not in target and not target.startswith("mailto:") \
                        and not os.path.exists(os.path.join(directory, target)):
                    broken.append(f"{name}: {target}")
    return broken


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    tree = argv[1]
    broken = broken_links(tree, argv[2:] or sorted(markdown_files(tree)))
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

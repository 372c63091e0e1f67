#!/usr/bin/env python3
"""The documents a package carries, and their relative links.

  doc_links.py ship SOURCE DEST [--map TARGET=REPLACEMENT] [--complete FILE]
                   FILE...
      Copies each FILE (a path relative to SOURCE) to the same path under
      DEST. In the Markdown files among them, a relative link whose target is
      not shipped is pointed at its --map replacement, or else written as its
      plain text, so that no link of a package leads nowhere. A link of a
      --complete file whose target is neither shipped nor mapped fails
      instead: every page that file links to must be carried.

  doc_links.py check FOLDER
      Fails, naming each one, when a relative link of a Markdown file under
      FOLDER names a file that is not there or a heading its file lacks.
"""

import argparse
import os
import re
import shutil
import sys

# [text](target) and ![alt](target); targets hold no spaces here.
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(```|~~~)")


def masked(text):
    """The text with each fenced code block blanked out, newlines kept, so
    that positions match the text's own and a link in code is not seen."""
    lines = text.split("\n")
    fenced = False
    for index, line in enumerate(lines):
        fence = bool(FENCE.match(line))
        if fenced or fence:
            lines[index] = " " * len(line)
        if fence:
            fenced = not fenced
    return "\n".join(lines)


def links(text):
    """Each link of the text outside code blocks; a link's text may wrap."""
    return LINK.finditer(masked(text))


def is_relative(target):
    return not re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I)


def split_target(target):
    path, _, anchor = target.partition("#")
    return path, anchor


def unshipped_links(source, name, shipped, mapping):
    """The relative links of Markdown file `name` whose targets are neither
    shipped nor mapped."""
    with open(os.path.join(source, name), encoding="utf-8") as f:
        text = f.read()
    folder = os.path.dirname(name)
    missing = []
    for match in links(text):
        path, _ = split_target(match.group(3))
        if not is_relative(match.group(3)) or not path:
            continue
        resolved = os.path.normpath(os.path.join(folder, path))
        if resolved not in shipped and resolved not in mapping:
            missing.append(match.group(3))
    return missing


def ship(source, dest, files, mapping, complete=()):
    shipped = set(os.path.normpath(f) for f in files)
    missing = [f"{name}: {target}" for name in complete
               for target in unshipped_links(source, name, shipped, mapping)]
    for problem in missing:
        print(f"not shipped: {problem}", file=sys.stderr)
    if missing:
        return 1
    for name in files:
        target_path = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target_path) or ".", exist_ok=True)
        if not name.endswith(".md"):
            shutil.copyfile(os.path.join(source, name), target_path)
            continue
        with open(os.path.join(source, name), encoding="utf-8") as f:
            text = f.read()
        folder = os.path.dirname(name)

        def rewrite(match):
            bang, label, target = match.groups()
            path, anchor = split_target(target)
            if not is_relative(target) or not path:
                return match.group(0)
            resolved = os.path.normpath(os.path.join(folder, path))
            if resolved in shipped:
                return match.group(0)
            if resolved in mapping:
                new = os.path.relpath(mapping[resolved], folder or ".")
                if anchor:
                    new += "#" + anchor
                return f"{bang}[{label}]({new})"
            return label

        for match in reversed(list(links(text))):
            text = text[:match.start()] + rewrite(match) + text[match.end():]
        with open(target_path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


def slug(heading):
    """The anchor GitHub gives a heading."""
    heading = re.sub(r"[`*_]", "", heading.strip().lower())
    heading = re.sub(r"[^\w\- ]", "", heading)
    return heading.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return {slug(line.lstrip("#")) for line in masked(text).split("\n")
            if re.match(r"^#{1,6} ", line)}


def check(folder):
    problems = []
    checked = 0
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith(".md"):
                continue
            page = os.path.join(root, name)
            with open(page, encoding="utf-8") as f:
                text = f.read()
            for match in links(text):
                target = match.group(3)
                if not is_relative(target):
                    continue
                checked += 1
                path, anchor = split_target(target)
                linked = os.path.normpath(os.path.join(root, path)) \
                    if path else page
                line = text.count("\n", 0, match.start()) + 1
                where = f"{os.path.relpath(page, folder)}:{line}"
                if not os.path.isfile(linked):
                    problems.append(f"{where}: {target}: no such file")
                elif anchor and linked.endswith(".md") and \
                        anchor not in anchors(linked):
                    problems.append(f"{where}: {target}: no such heading")
    for problem in problems:
        print(f"broken link: {problem}", file=sys.stderr)
    if problems:
        return 1
    if checked == 0:
        print(f"no relative link found under {folder}", file=sys.stderr)
        return 1
    print(f"{checked} relative links resolve under {folder}")
    return 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    ship_parser = commands.add_parser("ship")
    ship_parser.add_argument("source")
    ship_parser.add_argument("dest")
    ship_parser.add_argument("--map", action="append", default=[])
    ship_parser.add_argument("--complete", action="append", default=[])
    ship_parser.add_argument("files", nargs="+")
    check_parser = commands.add_parser("check")
    check_parser.add_argument("folder")
    options = parser.parse_args()
    if options.command == "check":
        return check(options.folder)
    mapping = dict(item.split("=", 1) for item in options.map)
    return ship(options.source, options.dest, options.files, mapping,
                options.complete)


if __name__ == "__main__":
    sys.exit(main())

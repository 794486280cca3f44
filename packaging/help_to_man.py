#!/usr/bin/env python3
"""Writes a program's manual page from its own --help, so the page never lags behind the options.

    help_to_man.py --program <built program> --name <installed name> --version <version>
                   --date <YYYY-MM-DD> --see-also <page(section)> ... --output <page.1>

The help is the layout QCommandLineParser prints: a usage line, the description, then
"Options:" and "Arguments:" tables of two-space-indented entries. A paragraph of the
description that begins with "Exit status:" becomes the EXIT STATUS section.
"""
import argparse
import os
import re
import subprocess
import sys


def roff_text(text):
    """Escapes text for a roff line: backslashes, every hyphen as a minus sign (what a user
    types at a shell) and the single quote and dot that would start a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def roff_option(names):
    """An option table's left column: names in bold, value placeholders ("<file>") in italics."""
    out = []
    for part in re.split(r"(<[^>]*>|\s+)", names):
        if not part:
            continue
        if part.isspace():
            out.append(part)
        elif part.startswith("<"):
            out.append("\\fI" + roff_text(part[1:-1]) + "\\fR")
        else:
            out.append("\\fB" + roff_text(part) + "\\fR")
    return "".join(out)


def parse_table(lines):
    """Entries of an options or arguments table as (names, description) pairs."""
    entries = []
    for line in lines:
        if not line.strip():
            continue
        if re.match(r"^  \S", line):
            names, _, description = line.strip().partition("  ")
            entries.append([names.strip(), description.strip()])
        elif entries:
            entries[-1][1] = (entries[-1][1] + " " + line.strip()).strip()
        else:
            raise ValueError("a table line without an entry: %r" % line)
    return entries


def parse_help(text):
    lines = text.splitlines()
    if not lines or not lines[0].startswith("Usage: "):
        raise ValueError("the help does not start with a usage line")
    # The usage line names the program as it was started (a build path): the page names it as
    # it is installed.
    usage = lines[0][len("Usage: "):].split(None, 1)
    synopsis = usage[1] if len(usage) > 1 else ""
    sections = {"description": [], "Options:": [], "Arguments:": []}
    current = "description"
    for line in lines[1:]:
        if line in ("Options:", "Arguments:"):
            current = line
            continue
        sections[current].append(line)

    paragraphs = []
    exit_status = []
    current = None
    for line in sections["description"]:
        if line.startswith("Exit status:"):
            exit_status.append(line[len("Exit status:"):].strip())
            current = exit_status
        elif not line.strip():
            current = None
        elif current is exit_status:
            exit_status.append(line.strip())
        else:
            if current is None or not paragraphs:
                paragraphs.append([])
            current = paragraphs[-1]
            current.append(line.strip())
    if not paragraphs:
        raise ValueError("the help has no description")
    summary = paragraphs[0].pop(0)
    if not paragraphs[0]:
        paragraphs.pop(0)
    return {
        "synopsis": synopsis,
        "summary": summary,
        "paragraphs": [" ".join(p) for p in paragraphs],
        "exit_status": " ".join(exit_status),
        "options": parse_table(sections["Options:"]),
        "arguments": parse_table(sections["Arguments:"]),
    }


def man_page(page, name, version, date, see_also):
    # The NAME line is what apropos and whatis show: "name \- what it does", lower case, no stop.
    summary = page["summary"].rstrip(".")
    summary = summary[:1].lower() + summary[1:]
    out = [
        '.TH "%s" 1 "%s" "zel417x-rftool %s" "User Commands"' % (name.upper(), date, version),
        ".SH NAME",
        "%s \\- %s" % (roff_text(name), roff_text(summary)),
        ".SH SYNOPSIS",
        ".B %s" % roff_text(name),
    ]
    if page["synopsis"]:
        out.append(roff_text(page["synopsis"]))
    out.append(".SH DESCRIPTION")
    for i, paragraph in enumerate(page["paragraphs"]):
        if i:
            out.append(".PP")
        out.append(roff_text(paragraph))
    for title, entries in (("OPTIONS", page["options"]), ("ARGUMENTS", page["arguments"])):
        if entries:
            out.append(".SH " + title)
            for names, description in entries:
                out += [".TP", roff_option(names), roff_text(description)]
    if page["exit_status"]:
        out += [".SH EXIT STATUS", roff_text(page["exit_status"])]
    if see_also:
        out.append(".SH SEE ALSO")
        refs = [re.match(r"^(.*)\((\w+)\)$", ref) for ref in see_also]
        out.append(",\n".join(".BR %s (%s)" % (roff_text(m.group(1)), m.group(2)) for m in refs))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--see-also", action="append", default=[])
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    # The help must not depend on a display, the build's sanitizers or the builder's language.
    unset = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
    env = {k: v for k, v in os.environ.items() if k not in unset}
    env.update(LC_ALL="C.UTF-8", ASAN_OPTIONS="detect_leaks=0")
    result = subprocess.run([args.program, "--help"], env=env, capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        sys.exit("%s --help failed with status %d: %s"
                 % (args.program, result.returncode, result.stderr))
    try:
        page = parse_help(result.stdout)
    except ValueError as error:
        sys.exit("%s --help: %s" % (args.program, error))
    text = man_page(page, args.name, args.version, args.date, args.see_also)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

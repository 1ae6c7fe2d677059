#!/usr/bin/env python3
"""kiv-convert.1 from its template and the options kiv-convert --help lists, so
the page's options are the program's own. Usage: make_man.py KIV_CONVERT TEMPLATE OUTPUT"""
import re
import subprocess
import sys


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def options(help_text):
    """The help's option table as .TP entries: an entry starts with its names,
    its description continues on lines indented under the first."""
    entries = []
    table = help_text.split("\noptions:\n", 1)[1].split("\n\n", 1)[0]
    for line in table.splitlines():
        match = re.match(r"^ {2}(-., )?( {4})?(--\S+)\s+(.*)$", line)
        if match and not line.startswith(" " * 25):
            names = (match.group(1) or "") + match.group(3)
            entries.append([names, [match.group(4)]])
        else:
            entries[-1][1].append(line.strip())
    out = []
    for names, description in entries:
        out.append(".TP")
        out.append(".B " + roff(names))
        out.append(roff(" ".join(description)))
    return "\n".join(out)


def main():
    program, template, output = sys.argv[1:]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    page = open(template, encoding="utf-8").read()
    page = page.replace("@OPTIONS@", options(help_text)).replace("@VERSION@", version)
    with open(output, "w", encoding="utf-8") as out:
        out.write(page)


main()

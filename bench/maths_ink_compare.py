"""Sets side by side what two builds' roots do on one maths sheet, from the files that
`INK=1 INK_JSON=FILE bash bench/maths_sheet.sh` wrote for each (same sheet, same SIZE):

    python3 bench/maths_ink_compare.py OLD.json NEW.json

Prints the roots whose face changed, how many roots have room after them and how many have
contents whose ink reaches more than a device pixel below their sign in each build, and every root
whose contents reach further below its sign than before (device pixels at 2x, worst of four
placements)."""

import html
import json
import re
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        return {r["at"]: r for r in json.load(f)}


def text(contents):
    """The characters of a root's contents, for a reader to find it on the sheet."""
    return html.unescape(re.sub(r"<[^>]+>", "", contents))


def place(r):
    return r["at"] + (" (display)" if r["block"] else "")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    old, new = load(sys.argv[1]), load(sys.argv[2])
    if old.keys() != new.keys():
        sys.exit("maths_ink_compare: the two files hold different roots (another sheet?)")
    changed = [a for a in new if old[a]["face"] != new[a]["face"]]
    print(f"roots: {len(new)}; face changed: {len(changed)}")
    for a in changed:
        o, n = old[a], new[a]
        print(f"  {place(n)} {text(n['contents'])}: {o['face'] or 'any size'} -> {n['face'] or 'any size'}; "
              f"below the sign {o['below']} -> {n['below']} px, room after {o['room']:.2f} -> {n['room']:.2f}em")
    for label, count in (("with room after them", lambda r: r["room"] > 0.1),
                         ("ink more than a device pixel below the sign", lambda r: r["below"] > 1)):
        print(f"{label}: {sum(map(count, old.values()))} -> {sum(map(count, new.values()))}")
    deeper = [a for a in new if new[a]["below"] > 1 and new[a]["below"] > old[a]["below"]]
    print(f"reaching further below the sign than before: {len(deeper)}")
    for a in deeper:
        print(f"  {place(new[a])} {text(new[a]['contents'])}: {old[a]['below']} -> {new[a]['below']} px")


if __name__ == "__main__":
    main()

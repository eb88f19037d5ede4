#!/usr/bin/python3
"""Writes a deterministic directory tree for the benchmark.

    make_tree.py DEST --folders N --files M [--seed S]

DEST gets N folders (DEST itself counts as one) nested a few levels deep and
M files spread over them: a fifth are Internet shortcuts (".url"), a tenth
pictures (".jpg", ".gif"), the rest other files. Names mix spaces, "&", "#",
"%" and non-ASCII letters (UTF-8). Shortcuts hold a real "URL=" line; every
other file is empty. The same arguments always give the same tree.

When DEST already holds a finished tree of the same shape it is kept as is;
a tree of another shape, or one left unfinished, is removed and written anew.
"""

import argparse
import os
import random
import shutil
import sys

# Each folder has up to this many subfolders, so 10,000 folders nest five
# levels below the top.
BRANCHING = 8

WORDS = [
    "alpha", "Brook", "cedar", "Delta", "ember", "Fjord", "grove", "Harbor",
    "island", "Juniper", "kestrel", "Lagoon", "meadow", "North", "orchard",
    "Pine", "quarry", "River", "summit", "Timber", "upland", "Valley",
    "willow", "Yarrow", "zephyr",
    # Non-ASCII letters, as UTF-8 on disk.
    "Café", "naïve", "Über", "señor", "Ørsted", "Ångström", "smörgås",
    "Łódź", "Ελλάδα", "Москва", "日本語", "Straße",
]
# Joiners put spaces and the characters that need escaping into names.
JOINERS = [" ", " ", "_", "-", " & ", " #", "% ", "&", "#", " 100% "]
OTHER_EXTENSIONS = ["txt", "pdf", "html", "doc", "c", "png", "zip", "TXT", ""]
PICTURE_EXTENSIONS = ["jpg", "gif", "JPG", "jpeg", "GIF", "bmp"]

STAMP = ".sylvadex-bench-tree"


def make_name(rng, suffix):
    """A name of one to three words; the suffix keeps it unique in its folder."""
    words = [rng.choice(WORDS) for _ in range(rng.randint(1, 3))]
    name = words[0]
    for word in words[1:]:
        name += rng.choice(JOINERS) + word
    return f"{name} {suffix}"


def write_tree(dest, folders, files, seed, pictures=True):
    rng = random.Random(seed)
    paths = [dest]
    for index in range(1, folders):
        parent = paths[(index - 1) // BRANCHING]
        path = os.path.join(parent, make_name(rng, f"({index})"))
        os.mkdir(path)
        paths.append(path)

    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    for index in range(files):
        folder = paths[rng.randrange(folders)]
        base = make_name(rng, str(index))
        if index % 5 == 0:
            path = os.path.join(folder, base + ".url")
            fd = os.open(path, flags, 0o644)
            os.write(fd, (
                "[InternetShortcut]\r\n"
                f"URL=https://example.org/{index}?q=a&b=%20c#top\r\n"
                "IconIndex=0\r\n").encode())
            os.close(fd)
            continue
        if index % 10 == 1 and pictures:
            extension = rng.choice(PICTURE_EXTENSIONS)
        else:
            extension = rng.choice(OTHER_EXTENSIONS)
            if not pictures and extension == "png":
                extension = "svg"  # not a picture the table layout thumbnails
        path = os.path.join(folder, base + ("." + extension if extension else ""))
        os.close(os.open(path, flags, 0o644))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest")
    parser.add_argument("--folders", type=int, default=10000)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1997)
    parser.add_argument("--no-pictures", action="store_true",
                        help="give the pictures' share other extensions")
    args = parser.parse_args()
    if args.folders < 1 or args.files < 0:
        parser.error("need at least one folder and no negative file count")

    shape = (f"folders={args.folders} files={args.files} seed={args.seed} "
             f"pictures={not args.no_pictures} v2\n")
    stamp = os.path.join(os.path.dirname(os.path.abspath(args.dest)),
                         os.path.basename(os.path.abspath(args.dest)) + STAMP)
    try:
        with open(stamp, encoding="utf-8") as f:
            if f.read() == shape and os.path.isdir(args.dest):
                return 0
    except FileNotFoundError:
        pass

    if os.path.lexists(stamp):
        os.remove(stamp)
    if os.path.lexists(args.dest):
        shutil.rmtree(args.dest)
    os.makedirs(args.dest)
    write_tree(args.dest, args.folders, args.files, args.seed, not args.no_pictures)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(shape)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The durable floor of a file task over many small files: only the file work
the task must do to keep its promises, each output flushed to disk once and
each folder once at the end.

usage: floor.py <in> <out> <sizes> [--move-to DIR | --delete]

<sizes> lists the outputs written per input, comma-separated: a byte count,
or "in" for as many bytes as the input has; empty for none. For each input,
in name order: read it; write each output under a temporary name, fsync it,
rename it into <out>; then rename the input into DIR (--move-to) or delete
it (--delete). At the end fsync the folders that changed. Prints the wall
time in seconds.
"""
import os
import sys
import time


def fsync_folder(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def main():
    args = sys.argv[1:]
    if len(args) not in (3, 4, 5):
        sys.exit(__doc__)
    src, out, sizes = args[:3]
    move_to = args[4] if len(args) == 5 and args[3] == "--move-to" else None
    delete = args[3:] == ["--delete"]
    sizes = [s for s in sizes.split(",") if s]
    start = time.monotonic()
    for name in sorted(os.listdir(src)):
        path = os.path.join(src, name)
        with open(path, "rb") as f:
            data = f.read()
        for n, size in enumerate(sizes):
            body = data if size == "in" else b"x" * int(size)
            temp = os.path.join(out, f".{name}.{n}.tmp")
            fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            os.write(fd, body)
            os.fsync(fd)
            os.close(fd)
            os.rename(temp, os.path.join(out, f"{name}.{n}"))
        if move_to:
            os.rename(path, os.path.join(move_to, name))
        elif delete:
            os.unlink(path)
    for folder in {out, src, move_to or src}:
        fsync_folder(folder)
    print(f"{time.monotonic() - start:.3f}")


if __name__ == "__main__":
    main()

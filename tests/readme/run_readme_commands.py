#!/usr/bin/env python3
"""Runs the user commands of README.md exactly as written, in a sandbox.

Every ```sh block of the README runs, in order, in one bash session with
errexit and pipefail; a block that calls tools/run-*.sh is left out (those
install packages and build the project, which CI runs itself). HOME is a
fresh folder and PATH holds no imageeng, so the README's own install lines
must put it there. A block that installs (`cmake --install`) runs in a copy
of the project's root whose `build` is this build tree; every other block
runs in a folder of its own holding photo.jpg and photos/ with three JPEGs,
so the commands work from any folder. Afterwards every image file a command
names must hold an image of its type, and every folder it names must hold
files.

    run_readme_commands.py README BUILD_DIR SOURCE_DIR
    run_readme_commands.py --links SOURCE_DIR    (the links of README.md and docs/ resolve)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

IMAGE = re.compile(r"^[\w.-]+\.(?:jpg|jpeg|png|pgm|ppm|pnm|tiff?|webp)$")
FOLDER = re.compile(r"^[\w.-]+/$")


def sh_blocks(readme):
    blocks, block = [], None
    for line in readme.splitlines():
        if block is None:
            if line.strip() == "```sh":
                block = []
        elif line.strip() == "```":
            blocks.append("\n".join(block) + "\n")
            block = None
        else:
            block.append(line)
    return blocks


MAGIC = {".jpg": b"\xff\xd8\xff", ".jpeg": b"\xff\xd8\xff", ".png": b"\x89PNG\r\n\x1a\n"}


def is_image(path):
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        return False
    magic = MAGIC.get(os.path.splitext(path)[1].lower())
    with open(path, "rb") as f:
        return magic is None or f.read(len(magic)) == magic


def path_without_imageeng():
    kept = []
    for folder in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep):
        if folder and not os.access(os.path.join(folder, "imageeng"), os.X_OK):
            kept.append(folder)
    return os.pathsep.join(kept)


def make_photographs(build, source, work):
    imageeng = os.path.join(build, "ImageEngine", "Host", "imageeng", "imageeng")
    room = os.path.join(source, "samples", "underexposed-room.png")
    script = os.path.join(work, "to-jpeg.lua")
    with open(script, "w") as out:
        out.write("local source, target, width = ...\n"
                  "local image = assert(LoadBitmap(source))\n"
                  "width = tonumber(width)\n"
                  "image = image:scaled(width, math.floor(image:height() * width / image:width()))\n"
                  "assert(SaveBitmap(image, target, 90))\n")
    os.makedirs(os.path.join(work, "photos"))
    targets = [("photo.jpg", 480), ("photos/hall.jpg", 320), ("photos/room.jpg", 400), ("photos/stairs.jpg", 360)]
    for name, width in targets:
        subprocess.run([imageeng, "-q", script, room, os.path.join(work, name), str(width)], check=True,
                       stdout=subprocess.DEVNULL)
    os.remove(script)


def anchor(heading):
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def check_links(source):
    """Every relative link of README.md and docs/*.md names a file that is
    there and, with #anchor, a heading of that file."""
    pages = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    pages += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    failed = []
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(linked):
                failed.append(f"{os.path.relpath(page, source)}: '{target}' names no file")
                continue
            if fragment:
                with open(linked, encoding="utf-8") as f:
                    body = re.sub(r"```.*?```", "", f.read(), flags=re.S)
                anchors = {anchor(h) for h in re.findall(r"^#+ (.*)$", body, flags=re.M)}
                if fragment not in anchors:
                    failed.append(f"{os.path.relpath(page, source)}: '{target}' names no heading")
    if failed:
        print("\n".join(failed))
        sys.exit(1)
    print(f"the links of {len(pages)} pages resolve")


def main():
    if sys.argv[1] == "--links":
        check_links(sys.argv[2])
        return
    readme_path, build, source = sys.argv[1:4]
    with open(readme_path, encoding="utf-8") as f:
        blocks = [b for b in sh_blocks(f.read()) if not re.search(r"\btools/run-[\w-]+\.sh", b)]
    if not any("cmake --install" in b for b in blocks):
        sys.exit("README.md: no block installs imageeng (cmake --install)")

    sandbox = tempfile.mkdtemp(prefix="readme-commands-")
    try:
        home = os.path.join(sandbox, "home")
        project = os.path.join(sandbox, "project")
        work = os.path.join(home, "pictures")
        os.makedirs(project)
        os.makedirs(work)
        os.symlink(os.path.abspath(build), os.path.join(project, "build"))
        make_photographs(build, source, work)

        script = ["set -euo pipefail"]
        for number, block in enumerate(blocks, 1):
            folder = project if "cmake --install" in block else work
            script += [f"cd '{folder}'", f"echo '@@ block {number}' >&2", block]
        script.append("echo \"@@ imageeng: $(command -v imageeng)\" >&2")
        env = {"HOME": home, "PATH": path_without_imageeng(), "LANG": "C.UTF-8"}
        run = subprocess.run(["bash", "-c", "\n".join(script)], env=env, capture_output=True, text=True, timeout=600)
        failed = []
        if run.returncode != 0:
            last = re.findall(r"@@ block (\d+)", run.stderr)
            number = int(last[-1]) if last else 0
            failed.append(f"exit status {run.returncode} in block {number}:\n"
                          f"{blocks[number - 1] if number else ''}\n--- stderr ---\n{run.stderr[-3000:]}")
        else:
            found = re.search(r"@@ imageeng: (.*)", run.stderr)
            if not found or not found.group(1).startswith(home + "/"):
                failed.append("imageeng on PATH is not the one the README installed: "
                              + (found.group(1) if found else "none"))
            for block in blocks:
                if "cmake --install" in block:
                    continue
                for word in re.split(r"[\s'\"]+", block):
                    if IMAGE.match(word) and not is_image(os.path.join(work, word)):
                        failed.append(f"'{word}' is named in the README but no image was written:\n{block}")
                    folder = os.path.join(work, word)
                    if FOLDER.match(word) and not (os.path.isdir(folder) and os.listdir(folder)):
                        failed.append(f"the folder '{word}' is named in the README but holds nothing:\n{block}")
        if failed:
            print("\n\n".join(failed))
            sys.exit(1)
        print(f"{len(blocks)} blocks of README.md ran as written")
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Make the held-out photographs from Debian packages.

    bench/quality/held_out_photos.py OUT

Thirty real colour photographs, none of them among the sample photographs
the levels analysis was tuned on, for checking that its results hold on
photographs it has never seen (measure them with run_quality.py --photos
OUT). Each comes from a Debian 12 package: the packages are fetched with
`apt-get download` into a temporary folder (nothing is installed and no
root is needed), unpacked with `dpkg-deb -x`, and each picture has its EXIF
orientation applied, its longer side scaled to at most 1024 px (Lanczos,
aspect kept, smaller ones left at their size), is made 8-bit RGB and saved
as OUT/FILE, JPEG quality 92. OUT/README.md gets the table of sources and
licences that heads this file.

A package or a path another Debian release lacks is named and skipped; the
others are still made, and the exit status is 1 when any file is missing.
Needs Debian's python3-pil; run it with /usr/bin/python3.
"""
import bz2
import os
import signal
import subprocess
import sys
import tempfile

# file, package, path inside the package, licence as the package's copyright
# file states it (the image's own metadata in brackets where that file has
# only a blanket stanza), scene and exposure.
PHOTOS = [
    ("aitzgorri.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg",
     "CC-BY-4.0 (Aitzol Berasategi, 2018)",
     "mountain behind an autumn wood and a green meadow, bright daylight, normal"),
    ("bee.jpg", "palapeli-data", "/usr/share/palapeli/collection/european-honey-bee.jpg",
     "GPL-2+ (copyright file, `Files: *`, which does not list the puzzle images; the image's .desktop says "
     "Public Domain, author John Severns)",
     "honey bee on a purple aster, macro close-up, normal"),
    ("boats.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Ian Hex)",
     "rowing boats on a lake shore at sunset, dark foreground, backlit sky, low-mid key"),
    ("bridgecables.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg",
     "CC-BY-SA-4.0 (Sander Klootwijk, 2018)",
     "bridge stay cables against a pale sky over a beach, high key, low contrast"),
    ("brushes.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/Picture_1A_by_freespace.jpg",
     "CC-BY-4.0 (Trevor \"Freespace\", 2018)",
     "paint brushes in a jar, saturated close-up, normal with bright highlights"),
    ("castle.jpg", "palapeli-data", "/usr/share/palapeli/collection/castle-maintenon.jpg",
     "GPL-2+ (copyright file, `Files: *`, which does not list the puzzle images; the image's .desktop says "
     "FDL, author Eric Pouhier)",
     "château with garden under a blue sky with clouds, daylight, normal to bright"),
    ("chameleon.jpg", "palapeli-data", "/usr/share/palapeli/collection/panther-chameleon-female.jpg",
     "GPL-2+ (copyright file, `Files: *`, which does not list the puzzle images; the image's .desktop says "
     "GNU-FDL, author B. Navez and others)",
     "chameleon on a branch against sunlit leaves, backlit, clipped sky patches"),
    ("citrus.jpg", "palapeli-data", "/usr/share/palapeli/collection/citrus-fruits.jpg",
     "GPL-2+ (copyright file, `Files: *`, which does not list the puzzle images; the image's .desktop says "
     "Public Domain, author US Department of Agriculture)",
     "citrus slices on a light box, high key, saturated"),
    ("clock.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/greentock_by_Peter_Nerlich.jpg",
     "CC-BY-SA-4.0 (Peter Nerlich, 2018)",
     "wall clock close-up with light spill, interior, high key, nearly grey"),
    ("cups.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Dmitri Popov)",
     "stacked plastic cups seen from above, saturated blues and reds, normal"),
    ("dandelions.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg",
     "CC0-1.0 (Clemens Engelhardt, 2018)",
     "dandelion seed heads in grass against low sun, backlit, dark with blown highlights"),
    ("dogs.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/friends_by_Aitzol_Berasategi.jpg",
     "CC-BY-4.0 (Aitzol Berasategi, 2018)",
     "two dogs looking out of a wooden house door, soft daylight, normal (portrait format)"),
    ("dragonfly.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg",
     "CC-BY-SA-4.0 (\"Bolly\", 2018)",
     "leaves and twig against blue sky, dark shadows, contrasty"),
    ("fig.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/Picture_0B_by_freespace.jpg",
     "CC-BY-4.0 (Trevor \"Freespace\", 2018)",
     "half fig in a red bowl on concrete, hard shadow, normal"),
    ("forest.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Risto Saukonpää)",
     "path through a dark conifer forest, low key"),
    ("kite.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/Kite/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Risto Saukonpää)",
     "kite in a deep blue sky with white clouds, mid-dark, few highlights"),
    ("lampbird.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/free_by_Peter_Nerlich.jpg",
     "CC-BY-SA-4.0 (Peter Nerlich, 2018)",
     "toy bird hanging under ceiling lamps, interior, high key, clipped lamps, almost grey"),
    ("leaf.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Martin Klapetek)",
     "fallen maple leaves, shallow depth of field, warm autumn light, normal"),
    ("mistylake.jpg", "plasma-workspace-wallpapers",
     "/usr/share/wallpapers/DarkestHour/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Risto Saukonpää)",
     "misty lake at blue hour, dark, low contrast, no highlights (toned)"),
    ("moss.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/OneStandsOut/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Risto Saukonpää)",
     "moss shoots seen from above, one orange, low key, dark background"),
    ("motorcycle.jpg", "python3-skimage", "/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png",
     "BSD-3-Clause (copyright file, `Files: *`; docstring: Middlebury 2014 stereo data set)",
     "red motorcycle in a garage, interior flash light, normal"),
    ("nightbridge.jpg", "palapeli-data", "/usr/share/palapeli/collection/cincinnati-bridge.jpg",
     "GPL-2+ (copyright file, `Files: *`, which does not list the puzzle images; the image's .desktop says "
     "Public Domain, author Derek Jensen)",
     "suspension bridge and river at night, city lights, low key with bright lamps"),
    ("nuthatch.jpg", "lomiri-wallpapers-20.04", "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg",
     "CC-BY-SA-3.0 (Lukas Baubkus, 2021)",
     "nuthatch on a tree trunk, bright white out-of-focus background, high key"),
    ("picos.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg",
     "CC-BY-4.0 (Aitzol Berasategi, 2018)",
     "mountain meadow and rocky peaks with snow patches and clouds, contrasty daylight"),
    ("pier.jpg", "plasma-workspace-wallpapers", "/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Maciej Wiklo)",
     "wooden pier at the water at low sun, toned (cross-processed look), vignetted"),
    ("raccoon.jpg", "python3-scipy", "/usr/lib/python3/dist-packages/scipy/misc/face.dat",
     "BSD-3-clause (copyright file, `Files: *`, which does not list face.dat; docstring: "
     "raccoon-procyon-lotor.jpg from public-domain-image.com)",
     "raccoon face among green leaves, daylight, normal"),
    ("stream.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/life_by_Aitzol_Berasategi.jpg",
     "CC-BY-4.0 (Aitzol Berasategi, 2018)",
     "stream over rocks in a wood, shaded, normal to dark"),
    ("summernight.jpg", "plasma-workspace-wallpapers",
     "/usr/share/wallpapers/summer_1am/contents/images/2560x1600.jpg",
     "GPL-2+ (copyright file, `Files: *`; the wallpaper's metadata.json says LGPLv3, author Risto Saukonpää)",
     "lake at a northern summer night, pastel sky, low contrast, mid to high key"),
    ("sunset.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg",
     "CC-BY-4.0 (Aitzol Berasategi, 2018)",
     "sun low over hills, into the light, flare, dark foreground"),
    ("wine.jpg", "lomiri-wallpapers-16.04", "/usr/share/backgrounds/Wine_by_Jakkub_Mede.jpg",
     "CC-BY-4.0 (Jakub Mede, 2018)",
     "living room with wine bottle, drum and bean bag, warm interior light (portrait format)"),
]

# The versions the set was first made from (Debian 12); another version may
# hold other pictures under the same names.
MADE_FROM = {
    "lomiri-wallpapers-16.04": "20.04.0-2",
    "lomiri-wallpapers-20.04": "20.04.0-2",
    "palapeli-data": "4:22.12.3-1",
    "plasma-workspace-wallpapers": "4:5.27.5-2",
    "python3-skimage": "0.19.3-8",
    "python3-scipy": "1.10.1-2",
}

LONGER_SIDE = 1024
JPEG_QUALITY = 92
# scipy keeps its raccoon as bz2-packed raw RGB rows, no header.
RAW_RGB_SIZES = {"face.dat": (1024, 768)}

try:
    from PIL import Image, ImageOps
except ImportError:
    sys.exit("held_out_photos.py: PIL is missing; install Debian's python3-pil "
             "(apt-get install python3-pil) and run this with /usr/bin/python3")


def say(message):
    print("held_out_photos.py: " + message, file=sys.stderr, flush=True)


def fetch(package, folder):
    """Unpacked package root and its version, or None when it cannot be had."""
    download = os.path.join(folder, "deb")
    os.makedirs(download, exist_ok=True)
    done = subprocess.run(["apt-get", "download", package], cwd=download, capture_output=True, text=True)
    debs = [name for name in os.listdir(download) if name.startswith(package + "_") and name.endswith(".deb")]
    if done.returncode != 0 or len(debs) != 1:
        told = (done.stderr.strip() or done.stdout.strip() or "no .deb written").splitlines()
        say("cannot download package %s: %s" % (package, told[-1]))
        return None
    deb = os.path.join(download, debs[0])
    root = os.path.join(folder, package)
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True).stdout.strip()
    unpacked = subprocess.run(["dpkg-deb", "-x", deb, root], capture_output=True, text=True)
    os.remove(deb)
    if unpacked.returncode != 0:
        say("cannot unpack %s: %s" % (debs[0], unpacked.stderr.strip()))
        return None
    if version != MADE_FROM.get(package):
        say("%s is version %s; the set was made from %s, so its pictures may differ"
            % (package, version, MADE_FROM.get(package)))
    return root, version


def load(source):
    raw_size = RAW_RGB_SIZES.get(os.path.basename(source))
    if raw_size:
        with open(source, "rb") as packed:
            return Image.frombytes("RGB", raw_size, bz2.decompress(packed.read()))
    with Image.open(source) as opened:
        picture = ImageOps.exif_transpose(opened)
        picture.load()
        return picture


def scaled(picture):
    width, height = picture.size
    longer = max(width, height)
    if longer <= LONGER_SIDE:
        return picture
    size = (max(1, round(width * LONGER_SIDE / longer)), max(1, round(height * LONGER_SIDE / longer)))
    return picture.resize(size, Image.LANCZOS)


def make(source, target):
    # Made beside the target and renamed, so a failure never leaves half a file.
    picture = scaled(load(source).convert("RGB"))
    partial = target + ".partial"
    try:
        picture.save(partial, "JPEG", quality=JPEG_QUALITY)
        os.replace(partial, target)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def readme(versions):
    lines = ["# Held-out photographs", "",
             "Made by bench/quality/held_out_photos.py from Debian packages (fetched with `apt-get download`, "
             "unpacked with `dpkg-deb -x`; nothing installed): EXIF orientation applied, the longer side "
             "scaled to at most %d px (Lanczos, aspect kept; smaller ones left at their size), 8-bit RGB, "
             "JPEG quality %d. The raccoon is python3-scipy's bz2-packed raw 1024x768 RGB face.dat."
             % (LONGER_SIDE, JPEG_QUALITY), "",
             "Licences are as the package's `/usr/share/doc/PKG/copyright` states; where that file gives only "
             "a blanket `Files: *` stanza, the licence the image's own metadata states is added in brackets.", "",
             "| file | package (version) | path inside the package | licence | scene and exposure |",
             "|---|---|---|---|---|"]
    for name, package, path, licence, scene in PHOTOS:
        version = versions.get(package) or "not available"
        lines.append("| %s | %s (%s) | %s | %s | %s |" % (name, package, version, path, licence, scene))
    return "\n".join(lines) + "\n"


def build(out, work):
    packages = sorted({package for _, package, _, _, _ in PHOTOS})
    roots, versions, missing = {}, {}, []
    for package in packages:
        say("fetching %s" % package)
        fetched = fetch(package, work)
        if fetched:
            roots[package], versions[package] = fetched
    for name, package, path, _, _ in PHOTOS:
        if package not in roots:
            missing.append(name)
            say("%s not made: package %s is not available" % (name, package))
            continue
        source = os.path.join(roots[package], path.lstrip("/"))
        if not os.path.isfile(source):
            missing.append(name)
            say("%s not made: %s %s has no %s" % (name, package, versions[package], path))
            continue
        try:
            make(source, os.path.join(out, name))
        except (OSError, ValueError, Image.DecompressionBombError) as error:
            missing.append(name)
            say("%s not made: cannot read %s from %s: %s" % (name, path, package, error))
    with open(os.path.join(out, "README.md"), "w", encoding="utf-8") as written:
        written.write(readme(versions))
    return missing


def stop(signum, _frame):
    # Leaves through the temporary folder's clean-up, as an error would.
    raise SystemExit(128 + signum)


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = sys.argv[1]
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as error:
        say("cannot make the output folder %s: %s" % (out, error.strerror))
        return 1
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    with tempfile.TemporaryDirectory(prefix="held-out-photos-") as work:
        missing = build(out, work)
    made = len(PHOTOS) - len(missing)
    say("%d of %d photographs written to %s" % (made, len(PHOTOS), out))
    if missing:
        say("missing: " + ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A photo booth: counts down, takes a picture, downloads it and prints its path.

    python3 photo_booth.py --out booth --shots 3

Without a camera, try it with a simulated one:

    LUMACORD_SIM_CAMERAS="VARKO P5313" python3 photo_booth.py --countdown 1
"""

import argparse
import sys
import time

import lumacord


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="booth", help="folder for the pictures (default: booth)")
    parser.add_argument("--shots", type=int, default=1, help="pictures to take (default: 1)")
    parser.add_argument("--countdown", type=int, default=3, help="seconds to count down before each (default: 3)")
    args = parser.parse_args()

    with lumacord.Manager() as manager:
        try:
            camera = manager.camera()
        except lumacord.NoCameraError:
            print("no camera is connected", file=sys.stderr)
            return 3
        print(f"{camera.model} ready, battery {camera.battery.level}%")
        for shot in range(1, args.shots + 1):
            for second in range(args.countdown, 0, -1):
                print(f"{second}...", flush=True)
                time.sleep(1)
            print("smile!", flush=True)
            try:
                paths = camera.capture(download_to=args.out, names=lumacord.FileNames.TIME)
            except lumacord.LumacordError as error:
                print(f"shot {shot} failed: {error}", file=sys.stderr)
                return 1
            if not paths:
                print(f"shot {shot} brought no file", file=sys.stderr)
                return 1
            for path in paths:
                print(f"saved {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

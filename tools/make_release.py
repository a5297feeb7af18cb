#!/usr/bin/env python3
"""Builds a release from a folder holding one game build, through the
launcher's own --make-release mode (one implementation of the file-name and
asset-path rules, and of the chunk indexes):

    publish/launcher/stable.json                          (the envelope, from --sign)
    publish/launcher/files/<digest>/<file name>
    publish/launcher/files/<digest>/<index digest>.chunks  (large files only)

--news-file gives the release news in every language (--make-release
--news: a JSON object with a list of {"title", "text"} items per language
code); --news adds English items instead. The game is run as launchers run
it before anything is published (the Windows build of the launcher does
that; --no-game-check publishes it unchecked). The document is not signed
here: run the launcher's --sign on it.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def program_path(path, runner):
    """A path as the launcher sees it (Wine maps Linux paths to drive Z:)."""
    if runner:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return path


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("game_dir", help="folder with the game build (TarroMerund.exe, TarroMerund.pck, ...)")
    p.add_argument("--launcher", required=True, help="the launcher executable of this release")
    p.add_argument("--version", required=True, help="game version shown to players")
    p.add_argument("--launcher-version", required=True)
    p.add_argument("--generation", type=int, required=True, help="must grow with every release")
    news = p.add_mutually_exclusive_group()
    news.add_argument("--news", action="append", default=[], metavar="TITLE=TEXT",
                      help="an English news item (repeatable, at most 5)")
    news.add_argument("--news-file", help="the release news: item lists per language code (JSON)")
    p.add_argument("--publish", required=True, help="lay the files out for serving under this folder")
    p.add_argument("-o", "--output", required=True, help="release document to write")
    p.add_argument("--file-hosts", default="",
                   help="further https base URLs holding the files, separated by commas")
    p.add_argument("--tool", default=os.path.join(REPO, "build", "native", "TarroMerundLauncher"),
                   help="the launcher executable that builds the release (default: the native build)")
    p.add_argument("--runner", default="", help="runs --tool (wine for a Windows build)")
    p.add_argument("--no-game-check", action="store_true",
                   help="publish without running the game's headless check")
    args = p.parse_args()

    with tempfile.TemporaryDirectory() as work:
        news_file = args.news_file
        if args.news:
            # English items go through the same news file, so the launcher
            # holds them to the manifest's news rules too.
            news_file = os.path.join(work, "news.json")
            items = [n.split("=", 1) for n in args.news]
            with open(news_file, "w", encoding="utf-8") as f:
                json.dump({"en": [{"title": i[0], "text": i[1] if len(i) > 1 else ""}
                                  for i in items]}, f, ensure_ascii=False)
        make_release(args, news_file)


def make_release(args, news_file):
    cmd = ([args.runner] if args.runner else []) + [
        args.tool, "--make-release", program_path(args.game_dir, args.runner),
        "--launcher-file", program_path(args.launcher, args.runner),
        "--game-version", args.version, "--launcher-version", args.launcher_version,
        "--generation", str(args.generation),
        "--publish", program_path(args.publish, args.runner),
        "--output", program_path(args.output, args.runner)]
    if args.file_hosts:
        cmd += ["--file-hosts", args.file_hosts]
    if news_file:
        cmd += ["--news", program_path(news_file, args.runner)]
    if args.no_game_check:
        cmd.append("--no-game-check")
    done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        # The launcher's own message, whole: a game that fails its check is
        # told in several lines (what it did, its last lines).
        message = done.stderr.decode("utf-8", "replace").rstrip("\r\n") or f"exit status {done.returncode}"
        sys.exit(message)


if __name__ == "__main__":
    main()

"""What the stand-in servers share: telling the port to the test that
started them, and ending with it."""

import os
import sys
import threading
import time


def write_atomically(path, text):
    """Writes the file whole or not at all, so that a test polling for it
    never reads half of it."""
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as file:
        file.write(text)
    os.replace(temporary, path)


def end_with_parent():
    """Ends this process when the one that started it is gone, so that a test
    that crashed leaves no server behind."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.25)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def add_daemon_arguments(parser):
    parser.add_argument("--with-parent", action="store_true", help="end when the starting process ends")
    parser.add_argument("--stderr-file", help="diagnostics go here instead of our stderr")


def settle_daemon(args):
    """What every stand-in does first: let go of inherited descriptors (a test
    runner's pipes would be held open for as long as we run), end with the
    parent when asked, and send diagnostics to the file asked for."""
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    if args.with_parent:
        end_with_parent()
    if args.stderr_file:
        errors = os.open(args.stderr_file, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.dup2(errors, 1)
        os.dup2(errors, 2)
        os.close(errors)
        sys.stderr = os.fdopen(2, "w", buffering=1)

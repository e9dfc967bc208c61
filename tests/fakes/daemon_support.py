"""What the stand-in servers share: telling the port to the test that
started them, and ending with it."""

import os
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

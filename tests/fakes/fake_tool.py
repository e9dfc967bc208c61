# The body of every fake tool that make-fake-tools writes (it adds the
# interpreter line). Named by its own file name, it:
#   - appends one JSON line {"argv": [name, args...], "cwd": ...} to <dir>/<name>.log
#     (one write per call, so concurrent calls never interleave),
#   - prints <dir>/<name>.out to stdout and <dir>/<name>.err to stderr, if present,
#   - sleeps <dir>/<name>.sleep seconds, if present,
#   - with <dir>/<name>.passthrough present, runs its arguments as a command
#     (for wrappers such as pkexec or setsid) and exits with its status,
#   - with <dir>/<name>.signal present, ends itself by that signal (a tool
#     that crashes),
#   - else exits with the number in <dir>/<name>.exit (default 0).
import json
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
name = os.path.basename(__file__)
base = os.path.join(here, name)


def read(suffix):
    try:
        with open(base + suffix, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


args = [os.fsdecode(arg) for arg in sys.argv[1:]]
record = json.dumps({"argv": [name] + args, "cwd": os.getcwd()}, ensure_ascii=False) + "\n"
log = os.open(base + ".log", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
os.write(log, record.encode("utf-8", "surrogateescape"))
os.close(log)

for suffix, stream in ((".out", sys.stdout), (".err", sys.stderr)):
    text = read(suffix)
    if text:
        stream.buffer.write(text)
        stream.flush()
delay = read(".sleep")
if delay:
    time.sleep(float(delay))
if read(".passthrough") is not None and sys.argv[1:]:
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    except OSError as error:
        sys.stderr.write("%s: %s: %s\n" % (name, sys.argv[1], error.strerror))
        sys.exit(127)
crash = read(".signal")
if crash:
    number = int(crash)
    try:
        signal.signal(number, signal.SIG_DFL)  # SIGKILL and SIGSTOP have no handler to reset
    except (OSError, ValueError):
        pass
    os.kill(os.getpid(), number)
code = read(".exit")
sys.exit(int(code) if code and code.strip() else 0)

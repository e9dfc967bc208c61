# The environment of the web views that the test and benchmark sessions
# start (sourced by tests/session and scripts/bench). Under Xvfb there is no
# GPU: the engine's DMA-BUF renderer and its compositing mode would only fail
# or fall back. The shell sets these two itself at start-up, when unset
# (src/main.cpp); the test apps, the benchmarks and the bare engine they are
# measured against are not the shell, and get them here, by the same rule: a
# value already set, even empty, stays.
export WEBKIT_DISABLE_DMABUF_RENDERER=${WEBKIT_DISABLE_DMABUF_RENDERER-1}
export WEBKIT_DISABLE_COMPOSITING_MODE=${WEBKIT_DISABLE_COMPOSITING_MODE-1}
# No accessibility bus runs in these sessions; GTK would look for one.
export NO_AT_BRIDGE=1 GTK_A11Y=none

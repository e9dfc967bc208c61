#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace yarvo::testing {

// Polls `holds` until it is true or the time is up; whether it came true.
// The limit only keeps a broken case from hanging the run.
bool eventually(const std::function<bool()>& holds,
                std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

// Polls `count` (what a producer got out so far) until it is above zero and
// has not moved since the look before: the producer is held back. The count
// it came to rest at; nothing when it kept moving, or never started, within
// the limit.
std::optional<std::size_t> comes_to_rest(const std::function<std::size_t()>& count,
                                         std::chrono::milliseconds every = std::chrono::milliseconds(200),
                                         std::chrono::milliseconds limit = std::chrono::seconds(20));

// The status a child exited with; -1 when a signal ended it.
int exit_code(int wait_status);

// True once the process is gone, or is a zombie that is not ours to reap.
bool gone_or_zombie(pid_t pid);

}  // namespace yarvo::testing

#include "support/spawn.h"

namespace yarvo {}  // namespace yarvo

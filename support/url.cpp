#include "support/url.h"

namespace yarvo {}  // namespace yarvo

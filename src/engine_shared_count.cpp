// The JavaScript engine is built without run-time type information and
// calls the reference-count release of std::shared_ptr that the program
// exports. A copy with the sanitizer's dynamic-type check in it would take
// the engine's own counters for foreign objects and stop the process, so
// this file, compiled without that check and linked first, supplies the
// copy everybody uses.
#include <memory>

template class std::_Sp_counted_base<std::_S_atomic>;

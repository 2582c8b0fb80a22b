// The few C++ runtime pieces the statically linked program needs, which would
// otherwise come from the C++ runtime library it does not carry. Nothing is
// ever allocated with new, so delete has nothing to do.
#include <cstddef>
#include <cstdlib>

void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}

extern "C" void __cxa_pure_virtual() { abort(); }

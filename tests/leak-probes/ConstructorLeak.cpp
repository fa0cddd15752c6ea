/*
 * Allocates 4324 bytes before main, drops the only stored pointer and sets a flag for callers to
 * query.
 */
#include "ConstructorLeak.h"

namespace {

// Volatile, so both stores to it really take place.
void* volatile g_kept = nullptr;
bool g_ran = false;

[[gnu::constructor]] void keepABlock()
{
    g_kept = new char[4324];
    g_kept = nullptr;
    g_ran = true;
}

} // namespace

extern "C" bool sorvanite_leak_probe_constructor_ran()
{
    return g_ran;
}

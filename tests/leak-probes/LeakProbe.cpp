// Loses one block of memory in the way its argument names, so that a test can check what the
// display suites' leak suppressions let through: "main" (new, from main), "thread" (new, from a
// thread of ours), "glib" (g_malloc, from main), "constructor" (new, from a constructor of this
// executable, which runs before main), "none". Each block has its own size for the report to name.
// Every run also carries the block that the probe library's constructor keeps, which the
// suppressions must hide as they hide GLib's.
#include "ConstructorLeak.h"

#include <cstring>
#include <glib.h>
#include <string_view>
#include <thread>

namespace {

void* volatile g_lastBlock = nullptr;

// Takes the block's address and forgets it.
[[gnu::noinline]] void lose(void* block)
{
    g_lastBlock = block;
    g_lastBlock = nullptr;
}

// Overwrites the stack below the caller, where a copy of a lost address may still lie (the leak
// check scans the stacks as well).
[[gnu::noinline]] void scrubStack()
{
    volatile char scratch[16384];
    for (auto& byte : scratch)
        byte = 0;
}

// glibc hands a constructor the program's arguments.
[[gnu::constructor]] void loseFromAConstructor(int argc, char** argv, char**)
{
    if (argc > 1 && std::string_view(argv[1]) == "constructor")
        lose(new char[4325]);
}

} // namespace

int main(int argc, char** argv)
{
    if (!sorvanite_leak_probe_constructor_ran())
        return 3;
    std::string_view how = argc > 1 ? argv[1] : "";
    if (how == "main")
        lose(new char[4321]);
    else if (how == "thread")
        std::thread([] { lose(new char[4322]); }).join();
    else if (how == "glib")
        lose(g_malloc(4323));
    else if (how != "none" && how != "constructor")
        return 2;
    scrubStack();
    return 0;
}

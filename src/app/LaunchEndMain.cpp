// The launch's ender: the browser hands a launch that must end at once over to it (LaunchEnd).
#include "ending/LaunchEnd.h"

#include <cstdio>

int main(int argc, char** argv)
{
    auto end = sorvanite::LaunchEnd::fromArguments(argc, argv);
    if (!end) {
        std::fprintf(stderr, "sorvanite-launch-end: ends a launch of the browser, which starts it itself\n");
        return 2;
    }
    return end->run();
}

#include <sys/prctl.h>

int main()
{
    // Keep the vault's keys out of core dumps and away from ptrace by other processes of the user.
    prctl(PR_SET_DUMPABLE, 0);
    return 0;
}

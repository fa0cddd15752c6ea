/*
 * Schedules any number of sponge jobs over the four states of one KeccakX4, refilling free states
 * before each shared permutation.
 */
#include "crypto/KeccakLaneJob.h"

#include <array>

namespace sorvanite {

void KeccakLaneJob::runAll(std::span<KeccakLaneJob* const> jobs)
{
    KeccakX4 state;
    std::array<KeccakLaneJob*, KeccakX4::instances> running{};
    std::size_t next = 0;
    for (;;) {
        bool busy = false;
        for (std::size_t n = 0; n < running.size(); ++n) {
            if (!running[n] && next < jobs.size()) {
                // A finished job leaves its state behind, and the next one relies on starting from
                // zero.
                state.clear(n);
                running[n] = jobs[next++];
            }
            if (running[n]) {
                running[n]->absorb(state, n);
                busy = true;
            }
        }
        // A free state is refilled while jobs remain, so no busy state means the list is used up.
        if (!busy)
            return;
        state.permute();
        for (std::size_t n = 0; n < running.size(); ++n) {
            if (running[n] && running[n]->squeeze(state, n))
                running[n] = nullptr;
        }
    }
}

} // namespace sorvanite

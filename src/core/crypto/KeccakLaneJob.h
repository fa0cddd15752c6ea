#pragma once

#include "crypto/KeccakX4.h"

#include <cstddef>
#include <span>

namespace sorvanite {

// A sponge computation that runs in one of the four states of a KeccakX4, one permutation at a
// time, so that computations of different kinds and lengths (a hash beside several XOFs) can share
// the four-way permutation instead of leaving states idle.
class KeccakLaneJob {
public:
    virtual ~KeccakLaneJob() = default;

    // Called before each permutation while the job holds state `instance`, which is all zero
    // before the job's first call: absorbs what the job has to absorb before that permutation.
    virtual void absorb(KeccakX4& state, std::size_t instance) = 0;
    // Called after each permutation: takes the job's output; true once the job is finished, which
    // hands the state on to the next job.
    virtual bool squeeze(const KeccakX4& state, std::size_t instance) = 0;

    // Runs every job to its end. The first four start at once; each state that comes free takes
    // the next job in order, so long jobs are best listed first.
    static void runAll(std::span<KeccakLaneJob* const> jobs);
};

} // namespace sorvanite

#include "engine/VectorMath.h"

namespace korvel::vmath
{
// Runs before any constructor that might render, so the processor is asked first.
bool wideVectors = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();

bool wideVectors512 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
        && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512dq");
}();
}

// GRAYPAK_VECTOR_CLONES marks a loop written for the compiler to vectorise: on
// x86-64 with GCC it is also built for AVX2 and AVX-512, and the best version
// for the machine is picked when the program starts. Elsewhere it is nothing.
// GRAYPAK_X86_AVX2 is 1 where a function may also have a hand-written AVX2
// version (a table lookup by gathers, which the compiler does not choose),
// taken when __builtin_cpu_supports("avx2") says so.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define GRAYPAK_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#define GRAYPAK_X86_AVX2 1
#else
#define GRAYPAK_VECTOR_CLONES
#define GRAYPAK_X86_AVX2 0
#endif

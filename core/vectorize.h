// GRAYPAK_VECTOR_CLONES marks a loop written for the compiler to vectorise: on
// x86-64 with GCC it is also built for AVX2 and AVX-512, and the best version
// for the machine is picked when the program starts. Elsewhere it is nothing.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define GRAYPAK_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define GRAYPAK_VECTOR_CLONES
#endif

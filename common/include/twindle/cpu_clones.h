#pragma once
// Marks a hot function to be compiled twice on x86-64: for the baseline
// processor and for processors with AVX2, BMI2 and LZCNT (x86-64-v3), whose
// shifts by a register, leading-zero counts and byte-swapping loads take a few
// per cent off bit-level inner loops. The loader picks the version the
// processor runs once, at start-up. Other compilers and processors get the one
// portable version.

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define TWINDLE_CPU_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TWINDLE_CPU_CLONES
#endif

// Compiles nothing of its own: the target of this file builds the test programs' precompiled
// header (precompiled_test.h), which every test target then reuses.

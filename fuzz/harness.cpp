// The libFuzzer entry of every target; FUZZ_TARGET names the target's
// namespace (see FuzzTargets.h). Any crash, hang, leak or sanitizer report
// is a finding; a refusal with an error is an expected answer.

#include "fuzz/FuzzTargets.h"

#ifndef FUZZ_TARGET
#error "FUZZ_TARGET must name a fuzz target, e.g. -DFUZZ_TARGET=Container"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FUZZ_TARGET::FuzzOne(data, size);
    return 0;
}

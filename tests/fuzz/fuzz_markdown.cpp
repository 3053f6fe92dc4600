// libFuzzer target: description text → display blocks. Built by scripts/fuzz-markdown.sh.
#include "fuzz_markdown_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzMarkdownOnce(data, size);
    return 0;
}

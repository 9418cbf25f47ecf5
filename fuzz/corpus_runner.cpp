// Runs a fuzz target over the files named on the command line, for builds
// without libFuzzer: the seed corpus then serves as a regression test.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argument_count, char*** arguments);

int main(int argument_count, char** arguments)
{
    std::vector<std::string> inputs(arguments + 1, arguments + argument_count);
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argument_count, &arguments);
    }
    int run = 0;
    for (const std::string& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++run;
    }
    std::fprintf(stderr, "%d inputs passed\n", run);
    return 0;
}

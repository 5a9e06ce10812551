// Stands in for libFuzzer's main in ordinary builds: feeds every file of the folders (or files)
// given on the command line to the target once. A crash or a sanitizer report fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

int Run(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int Count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path Path(argv[i]);
        if (std::filesystem::is_directory(Path)) {
            for (const auto& Entry : std::filesystem::recursive_directory_iterator(Path))
                if (Entry.is_regular_file())
                    Count += Run(Entry.path());
        } else {
            Count += Run(Path);
        }
    }
    std::printf("%d seeds run\n", Count);
    return Count > 0 ? 0 : 1; // an empty corpus is a mistake, not a pass
}

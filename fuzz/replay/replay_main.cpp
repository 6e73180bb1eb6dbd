// Runs a fuzz target without libFuzzer, so the sanitizer build can exercise it
// with GCC: every file of the seed folders given on the command line, then a
// fixed number of mutations of them (bit flips, cuts, inserted and repeated
// bytes) from a fixed seed, so a failure repeats on every run.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void Run(const Bytes& input) {
    // A copy of exactly the input's size, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size()]);
    std::copy(input.begin(), input.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), input.size());
}

Bytes Mutate(Bytes input, std::mt19937& random) {
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        const size_t size = input.size();
        switch (random() % 5) {
        case 0:
            if (size > 0) input[random() % size] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            if (size > 0) input.resize(random() % size);
            break;
        case 2:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(size == 0 ? 0 : random() % (size + 1)),
                         static_cast<uint8_t>(random()));
            break;
        case 3:
            if (size > 0) input[random() % size] = static_cast<uint8_t>(std::array<int, 4>{0, 0xFF, 0x7F, 0x80}[random() % 4]);
            break;
        default:
            if (size > 0 && size < (1u << 16)) {
                const size_t from = random() % size;
                const size_t length = 1 + random() % std::min<size_t>(size - from, 64);
                Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                            input.begin() + static_cast<std::ptrdiff_t>(from + length));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(from), piece.begin(), piece.end());
            }
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (std::filesystem::exists(path)) {
            files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream stream(file, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    for (const Bytes& seed : seeds) Run(seed);

    constexpr int mutations = 2000;
    std::mt19937 random(20261217);
    for (int i = 0; i < mutations; ++i) Run(Mutate(seeds[static_cast<size_t>(i) % seeds.size()], random));
    std::printf("%zu seeds and %d mutations ran\n", seeds.size(), mutations);
    return 0;
}

// Opens a record file through the reader and reads every value of every row once, as a viewer
// stepping through the whole file would. Prints a checksum so the reads cannot be left out.
#include <array>
#include <cstdio>
#include <exception>

#include "records/log_file_view.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.lvlog\n", argv[0]);
        return 2;
    }
    try {
        const korvex::records::LogFileView view(argv[1]);
        view.AdviseSequential();
        std::array<float, korvex::records::kMaxPoints> row{};
        // Per point, so the additions run side by side rather than one long chain.
        std::array<float, korvex::records::kMaxPoints> acc{};
        double sum = 0;
        for (int c = 0; c < view.ChannelCount(); ++c) {
            for (int r = 0; r < view.RowCount(); ++r) {
                const std::size_t n = view.Spectrum(c, r, row);
                for (std::size_t k = 0; k < n; ++k) {
                    acc[k] += row[k];
                }
                sum += view.ElapsedMs(r);
            }
        }
        for (float a : acc) {
            sum += a;
        }
        std::printf("%d rows, checksum %.6g\n", view.RowCount(), sum);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

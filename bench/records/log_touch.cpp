// Opens a record file through the reader and reads every value of every row once, front to
// back as an export does. Prints a checksum so the reads cannot be left out.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "records/log_file_view.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.lvlog [WINDOW_BYTES]\n", argv[0]);
        return 2;
    }
    const std::size_t window = argc == 3 ? std::strtoull(argv[2], nullptr, 10)
                                         : korvex::records::LogRowCursor::kDefaultWindowBytes;
    try {
        const korvex::records::LogFileView view(argv[1]);
        // Per point, so the additions run side by side rather than one long chain.
        std::array<float, korvex::records::kMaxPoints> acc{};
        double sum = 0;
        for (int c = 0; c < view.ChannelCount(); ++c) {
            korvex::records::LogRowCursor rows(view, c, window);
            while (rows.Next()) {
                const auto values = rows.Values();
                for (std::size_t k = 0; k < values.size(); ++k) {
                    acc[k] += values[k];
                }
                sum += rows.ElapsedMs();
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

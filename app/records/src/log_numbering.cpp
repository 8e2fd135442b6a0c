/*
 * Maps log numbers to record file and spool names and back, and gives a finished file its number.
 * A number counts as held while a record file or one of its spools exists in the folder, so a
 * series still being recorded keeps its place. CommitNumbered walks upward from the first number
 * asked for until a commit succeeds.
 */
#include "records/log_numbering.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "records/errors.h"
#include "records/log_data.h"
#include "records/output_file.h"
#include "spool_io.h"

namespace korvex::records {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kSpoolMark = ".lvlog.spool";
}  // namespace

fs::path LogFileName(const fs::path& folder, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "log%05d.lvlog", number);
    return folder / name;
}

// Numbers are padded to five digits and grow beyond that: 7 gives 00007, 123456 stays as it is.
std::string SpoolName(int number, int spool) {
    char name[48];
    if (spool == kRowSpool) {
        std::snprintf(name, sizeof name, ".log%05d.lvlog.spoolr", number);
    } else if (spool < 0) {
        std::snprintf(name, sizeof name, ".log%05d.lvlog.spool", number);
    } else {
        std::snprintf(name, sizeof name, ".log%05d.lvlog.spool%d", number, spool);
    }
    return name;
}

bool ParseSpoolName(std::string_view name, int* number, int* spool) {
    if (name.rfind(".log", 0) != 0) {
        return false;
    }
    const std::size_t mark = name.find(kSpoolMark);
    // The mark must follow `.log` and at least the five digits that %05d prints.
    if (mark == std::string_view::npos || mark < 4 + 5) {
        return false;
    }
    long n = 0;
    for (std::size_t i = 4; i < mark; ++i) {
        // n may be at most 214,748,364 before another digit, which can still give 2,147,483,649;
        // the check after the loop catches that.
        if (name[i] < '0' || name[i] > '9' || n > INT_MAX / 10) {
            return false;
        }
        n = n * 10 + (name[i] - '0');
    }
    if (n > INT_MAX) {
        return false;
    }
    const std::string_view rest = name.substr(mark + kSpoolMark.size());
    int c = kHeaderSpool;
    if (rest == "r") {
        c = kRowSpool;
    } else if (!rest.empty()) {
        if (rest.size() != 1 || rest[0] < '0' || rest[0] > '9') {
            return false;
        }
        c = rest[0] - '0';
    }
    if (number != nullptr) {
        *number = static_cast<int>(n);
    }
    if (spool != nullptr) {
        *spool = c;
    }
    return true;
}

bool SpoolHoldsNumber(const fs::path& folder, int number) {
    if (spool_io::Exists(folder / SpoolName(number, kHeaderSpool)) ||
        spool_io::Exists(folder / SpoolName(number, kRowSpool))) {
        return true;
    }
    for (int c = 0; c < kLogChannels; ++c) {
        if (spool_io::Exists(folder / SpoolName(number, c))) {
            return true;
        }
    }
    return false;
}

bool NumberHeld(const fs::path& folder, int number) {
    return spool_io::Exists(LogFileName(folder, number)) || SpoolHoldsNumber(folder, number);
}

NumberedFile CommitNumbered(OutputFile& file, const fs::path& folder, int firstNumber,
                            int ownNumber) {
    for (int n = std::max(firstNumber, 0);; ++n) {
        fs::path path = LogFileName(folder, n);
        // A series may take its own number although its spool holds it; a commit that returns
        // false just moves the search on by one.
        if ((n == ownNumber || !SpoolHoldsNumber(folder, n)) && file.CommitAsNew(path)) {
            return {std::move(path), n};
        }
        // Tested before ++n, which would overflow.
        if (n == INT_MAX) {
            throw SaveError(path, "no record file number is free after this one");
        }
    }
}

}  // namespace korvex::records

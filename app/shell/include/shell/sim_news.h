// What the window says about the virtual instruments KORVEX_SIM asked for, when their parser
// had something to say: a description refused whole (no virtual instruments at all), or one
// whose devices beyond the tenth were left out while the first ten are used.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

namespace korvex::shell {

struct SimNews {
    bool refused = false;  // no virtual instruments: an error with a box; otherwise a notice
    QString summary;       // one line in the window's language
    QString detail;        // the parser's own lines (the entries and what is wrong with them)
};

// `devicesUsed`: the devices the parser kept; `parserLines`: what it said (not empty).
SimNews DescribeSimProblems(std::size_t devicesUsed, const std::string& parserLines);

}  // namespace korvex::shell

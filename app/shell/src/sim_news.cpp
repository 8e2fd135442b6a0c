#include "shell/sim_news.h"

#include <QCoreApplication>

namespace korvex::shell {

SimNews DescribeSimProblems(std::size_t devicesUsed, const std::string& parserLines) {
    SimNews news;
    news.detail = QString::fromStdString(parserLines).trimmed();
    // The parser refuses a description with any malformed entry whole, so that no device gets
    // another's index; devices beyond the tenth are only left out.
    news.refused = devicesUsed == 0;
    news.summary = news.refused
                       ? QCoreApplication::translate(
                             "SimNews", "KORVEX_SIM に使えない項目があるため、仮想装置はありません")
                       : QCoreApplication::translate(
                             "SimNews",
                             "KORVEX_SIM の装置は %1 台までです。%2 台目以降は使いません"
                             "（装置番号 0〜%3）")
                             .arg(devicesUsed)
                             .arg(devicesUsed + 1)
                             .arg(devicesUsed - 1);
    return news;
}

}  // namespace korvex::shell

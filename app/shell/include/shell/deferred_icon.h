#pragma once

#include <QIcon>
#include <QStyle>

namespace korvex::shell {

// The style's standard icon `which`, read from the style's images when it is first drawn or
// asked about. The style reads every size of an icon at once (a few milliseconds for the tool
// bar's four), which the window's showing need not wait for.
QIcon DeferredStandardIcon(const QStyle* style, QStyle::StandardPixmap which);

}  // namespace korvex::shell

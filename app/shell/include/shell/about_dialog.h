// The version dialog.
#pragma once

#include <QDialog>

namespace korvex::shell {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace korvex::shell

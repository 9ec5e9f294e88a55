#pragma once

#include <QCheckBox>

#include <memory>

class UserDefaults;

// "Show times to a hundredth of a second": the "showHundredths" preference every clock time reads.
class HundredthsToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit HundredthsToggle(std::shared_ptr<UserDefaults> defaults, QWidget *parent = nullptr);

private:
    std::shared_ptr<UserDefaults> defaults_;
};

#pragma once

#include <QWidget>

namespace corvane::desktop {

// One working page of the main window. The page rules call pageShown() each time the user
// switches to the page (after the interview guard has passed).
class WorkPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~WorkPage() override = default;

    // Loads or resets what the page shows for the current interview.
    virtual void pageShown() {}
    // Timer2 tick while the page is shown (the score entry page refreshes its submission log).
    virtual void refreshTick() {}
};

}  // namespace corvane::desktop

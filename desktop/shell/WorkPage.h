#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QKeyEvent>
#include <QWidget>

namespace corvane::desktop::shell {

// One working page of the main window. The page rules call pageShown() each time the user
// switches to the page (after the interview guard has passed).
class WorkPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~WorkPage() override = default;

    // Loads or resets what the page shows for the current interview.
    virtual void pageShown() {}
    // Whether the page holds typed work that leaving it would lose.
    virtual bool hasUnsavedWork() const { return false; }
    // Called before the page is left (another page, the window closing): may ask the operator
    // what to do with unsaved work; false keeps the page.
    virtual bool confirmLeave() { return true; }
    // Timer2 tick while the page is shown (the score entry page refreshes its submission log).
    virtual void refreshTick() {}
    // Puts the page's own controls on its panel over the tab row (Panel6 of the results page).
    virtual void fillTabPanel(QFrame * /*panel*/) {}

protected:
    // The page's default button: Enter that no control takes presses it while it is enabled and
    // the focus is inside `group` (the button's own group of controls; the whole page when
    // null). Enter typed anywhere else on the page does nothing, so that it never stores what
    // the operator was not editing.
    void setDefaultButton(QAbstractButton *button, QWidget *group = nullptr) {
        m_defaultButton = button;
        m_defaultGroup = group;
    }

    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            m_defaultButton != nullptr) {
            if (m_defaultButton->isEnabled() && focusInDefaultGroup()) {
                m_defaultButton->click();
            }
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool focusInDefaultGroup() const {
        if (m_defaultGroup == nullptr) {
            return true;
        }
        // The window's focus widget, which is where typed keys go.
        const QWidget *focus = window()->focusWidget();
        return focus != nullptr && (focus == m_defaultGroup || m_defaultGroup->isAncestorOf(focus));
    }

    QAbstractButton *m_defaultButton = nullptr;  // a child of the page
    QWidget *m_defaultGroup = nullptr;
};

}  // namespace corvane::desktop::shell

#pragma once

// A main window on a recording fake control, loaded, shown and active.

#include "fake_control.h"
#include "window/main_window.h"
#include "window/text_box.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace morvanel::test {

struct ShownForm {
    FakeControl *control = nullptr; // owned by the form
    std::unique_ptr<Form1> form;

    template<typename Widget = QWidget>
    [[nodiscard]] Widget *child(const char *name) const
    {
        return form->findChild<Widget *>(QLatin1String(name));
    }
    [[nodiscard]] TextBox *text(const char *name) const { return child<TextBox>(name); }
    [[nodiscard]] QPushButton *button(const char *name) const { return child<QPushButton>(name); }

    // The accesses made after the load step, which ends with opening the port.
    [[nodiscard]] QList<Access> accessesSinceLoad() const
    {
        qsizetype opened = 0;
        while (opened < control->accesses.size() && control->accesses[opened].id != dispid::PortOpen)
            ++opened;
        return control->accesses.mid(opened + 1);
    }
};

// Creates the window, started with `options`, and lets its load step run; fails
// the calling test if the window is not shown and active by then.
inline ShownForm showForm(StartOptions options = {})
{
    ShownForm shown;
    auto control = std::make_unique<FakeControl>();
    shown.control = control.get();
    shown.form = std::make_unique<Form1>(std::move(control), std::move(options));
    if (!QTest::qWaitFor([&] { return shown.form->isVisible(); }, 5000))
        QTest::qFail("the window was not shown after its load step", __FILE__, __LINE__);
    QApplication::setActiveWindow(shown.form.get());
    if (!QTest::qWaitForWindowActive(shown.form.get()))
        QTest::qFail("the window did not become active", __FILE__, __LINE__);
    return shown;
}

} // namespace morvanel::test

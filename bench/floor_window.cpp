// The floor for the start-up, memory and idle figures: the program's window
// "PELORIBAX" with the same widgets, geometry, captions and font, and no serial
// control, link or handlers behind it.

#include "bench/floor_parts.h"
#include "window/form_layout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

using namespace morvanel::layout;
using morvanel::bench::addButton;
using morvanel::bench::addLineEdit;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("PELORIBAX"));
    window.resize(kClientSize.toPixels());

    auto *label = new QLabel(QStringLiteral("MSCOM CONTROL  BACSIC"), &window);
    label->setGeometry(kLabel1.toPixels());
    label->setTextFormat(Qt::PlainText);
    QFont heading(QStringLiteral("MS Sans Serif"));
    heading.setStyleHint(QFont::SansSerif);
    heading.setPointSizeF(kLabelPointSize);
    label->setFont(heading);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(red);

    addLineEdit(&window, kText1);
    QPushButton *send = addButton(&window, kCommand1, "TRUYEN");
    addLineEdit(&window, kText2);
    addButton(&window, kCommand2, "NHAN");
    addButton(&window, kCommand3, "EXIT");

    // The program starts with the focus on "TRUYEN", so no cursor blinks.
    send->setFocus(Qt::OtherFocusReason);
    window.show();
    return app.exec();
}

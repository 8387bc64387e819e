// The floors for the real-window text figures: a window "PELORIBAX" with the
// program's buttons and lower box at their places, no serial control behind it,
// and one of two kinds of box.
//
//   floor_text_box --box=lineedit|trivial FILE...
//
// Each FILE holds bytes that stand for those received; the n-th press of "NHAN"
// shows the n-th file's (the last file's once they run out) in the lower box:
//   lineedit  a bare QLineEdit::setText of the text as the program shows it (with
//             its control pictures and marks), made before the press: the cost of
//             the box the program used to have;
//   trivial   the UTF-8 decoding and the control pictures, then a widget that only
//             keeps the string and paints the first characters that fit: what
//             showing the text costs with no layout of what is out of sight.

#include "bench/floor_parts.h"
#include "window/control_pictures.h"
#include "window/form_layout.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace morvanel;
using namespace morvanel::layout;
using morvanel::bench::addButton;
using morvanel::bench::addLineEdit;

namespace {

// Keeps its text and paints only as much of its start as can be seen.
class TrivialBox final : public QWidget {
public:
    explicit TrivialBox(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setText(const QString &text)
    {
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        painter.setPen(palette().text().color());
        // More than the box can ever show at its width.
        painter.drawText(rect().adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         m_text.left(kShown));
    }

private:
    static constexpr qsizetype kShown = 200;
    QString m_text;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString kind = args.value(1).mid(6);
    if (args.size() < 3 || !args[1].startsWith(QLatin1String("--box="))
        || (kind != QLatin1String("lineedit") && kind != QLatin1String("trivial"))) {
        std::fputs("usage: floor_text_box --box=lineedit|trivial FILE...\n", stderr);
        return 2;
    }
    std::vector<QByteArray> received;
    for (const QString &name : args.mid(2)) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "floor_text_box: cannot read %s\n", qPrintable(name));
            return 2;
        }
        received.push_back(file.readAll());
    }
    std::size_t presses = 0;
    const auto next = [&presses, count = received.size()] { return std::min(presses++, count - 1); };

    QWidget window;
    window.setWindowTitle(QStringLiteral("PELORIBAX"));
    window.resize(kClientSize.toPixels());
    QPushButton *send = addButton(&window, kCommand1, "TRUYEN");
    QPushButton *receive = addButton(&window, kCommand2, "NHAN");
    addButton(&window, kCommand3, "EXIT");

    if (kind == QLatin1String("lineedit")) {
        QLineEdit *shown = addLineEdit(&window, kText2);
        std::vector<QString> texts;
        for (const QByteArray &bytes : received)
            texts.push_back(withControlPictures(QString::fromUtf8(bytes)));
        QObject::connect(receive, &QPushButton::clicked, shown,
                         [shown, texts, next] { shown->setText(texts[next()]); });
    } else {
        auto *shown = new TrivialBox(&window);
        shown->setGeometry(kText2.toPixels());
        QObject::connect(receive, &QPushButton::clicked, shown, [shown, &received, next] {
            shown->setText(withControlPictures(QString::fromUtf8(received[next()])));
        });
    }

    send->setFocus(Qt::OtherFocusReason);
    window.show();
    return app.exec();
}

#pragma once

// The widgets the floor windows are made of, placed as Form1 places its own.

#include "window/twips.h"

#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace morvanel::bench {

// A push button with `caption` at `place`, not a dialog's default button.
inline QPushButton *addButton(QWidget *parent, const TwipsRect &place, const char *caption)
{
    auto *button = new QPushButton(QLatin1String(caption), parent);
    button->setGeometry(place.toPixels());
    button->setAutoDefault(false);
    return button;
}

// A QLineEdit at `place` with no length limit, as the program's boxes have none.
inline QLineEdit *addLineEdit(QWidget *parent, const TwipsRect &place)
{
    auto *box = new QLineEdit(parent);
    box->setGeometry(place.toPixels());
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

} // namespace morvanel::bench

#pragma once

// The marks the lower box shows for what happened on the line among the received
// bytes (link/input_events.h), in the user's language: "⟨5 bytes lost⟩",
// "⟨at least 2 bytes lost⟩", "⟨bytes lost⟩" (no count known), "⟨break⟩" (and
// "⟨3 breaks⟩"), "⟨N earlier bytes are only in FILE⟩", "⟨port gone 19:40:12⟩"
// and "⟨port back 19:40:15⟩" (local time). Received text cannot forge one: the
// box shows a U+27E8 that arrives as "⟨U+27E8⟩" (window/control_pictures.h), and
// hex text has none.

#include "link/input_events.h"

#include <QString>

namespace morvanel {

// The mark for `event`; `captureName` is the file the capture writes to, as the
// user gave it, shown through printableText.
[[nodiscard]] QString eventMark(const InputEvent &event, const QString &captureName);

// What the lower box shows for `received` with `events` at their places
// (SerialLink::LastEvents): the text through withControlPictures, each event's
// mark where it stands. With `hex`, `received` is hex text and the marks stand
// between its bytes, set off by spaces as the bytes are: "41 ⟨break⟩ 42".
[[nodiscard]] QString markedText(const QString &received, const InputEvents &events, bool hex,
                                 const QString &captureName);

} // namespace morvanel

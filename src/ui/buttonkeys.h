// The keyboard's way with push buttons: Enter clicks the focused button in
// every window (Qt gives that only to a dialog's buttons), and the main
// buttons carry mnemonics.
#pragma once

#include <QString>

// Installs, once, the application-wide filter that lets Return and the
// keypad's Enter click the focused push button, as Space does.
void enableEnterOnButtons();

// A button caption with its mnemonic (Alt and the underlined letter): the
// first letter, or the second word's for "View ..." ("View &Note").
QString buttonCaption(const QString &caption);

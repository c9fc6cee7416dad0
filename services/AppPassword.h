#pragma once

#include <QString>

#include <functional>

// The program password. The settings keep only a salted scrypt verifier of
// its upper-cased text (matching ignores case); the clear text is known only
// in a run where the user typed it, and only in memory.

// A verifier of the text, for the General "Password" value. Empty text gives
// an empty value (no password set).
QString MakePasswordVerifier(const QString &clearText);
// Whether the typed text matches the stored value, ignoring case. An empty
// stored value matches only an empty text; a value that is not a verifier
// matches nothing.
bool PasswordMatches(const QString &typed, const QString &storedValue);

// Sets the program password in the live preferences and remembers its clear
// text for this run.
void SetAppPassword(const QString &clearText);
// The clear text typed in this run (empty when none was typed).
QString AppPasswordClearText();
bool AppPasswordKnown();
void ForgetAppPassword();

// Asks for the program password up to three times with the program's
// messages. The prompt returns the typed text, or "-" for Cancel.
enum class TPasswordGateResult { Passed, Cancelled, Failed };
TPasswordGateResult RunPasswordGate(const std::function<QString()> &prompt);

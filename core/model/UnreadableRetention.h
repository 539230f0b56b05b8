#pragma once

#include <QString>

#include <optional>

namespace brovik {

class AppSettings;

// The stored retention value when it names no period (a string, a number out of
// range or with a fraction, a null, a list...), written as the settings file
// holds it; none when nothing is stored or the value is one of the policies.
// AppSettings::retention reads such a value as a month; it never shortens the
// history: the purge keeps everything until a period is chosen again.
std::optional<QString> unreadableRetention(const AppSettings& settings);

} // namespace brovik

#pragma once

// The version the program shows in its splash, about and error report windows.
inline constexpr const char *kGlimoraVersionText = "Version 3.2";
inline constexpr const char *kGlimoraProgramName = "Glimora";
inline constexpr const char *kGlimoraVersionNumber = "3.2";

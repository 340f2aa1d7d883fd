#pragma once

// The program's version, shown by --version and in the About box.
inline constexpr char QuibboVersion[] = "0.0.4";

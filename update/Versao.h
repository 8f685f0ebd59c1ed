#pragma once
// The program's version, as the window's bottom line and the support log name it.
inline constexpr const char* kVersaoAtualizador = "16/10/2024 - orvanta-interno s3";

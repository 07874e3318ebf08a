// Colour-matching functions xbar, ybar, zbar of the CIE 1931 2-degree
// standard observer, 81 rows from 380 to 780 nm in 5 nm steps.
#pragma once

constexpr int CIE1931_ROWS = 81;
constexpr int CIE1931_FIRST_NM = 380;
constexpr int CIE1931_STEP_NM = 5;

extern const float kCie1931Observer[CIE1931_ROWS][3];

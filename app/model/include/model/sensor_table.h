// The built-in table of known heads: model, serial and calibration of each, in a fixed order
// that the sensor-selection list shows row by row.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/model_types.h"

namespace korvex::model {

inline constexpr int kSensorTableRows = 120;

struct SensorRow {
    std::string_view model;   // one of the four sensor model names
    std::string_view serial;  // unique across the table
    Coefficients coef;        // A0..A5
};

// All rows in table order; never changes at run time.
std::span<const SensorRow, kSensorTableRows> AllSensorRows();

// Copies the coefficients of the first row whose serial equals `serial` exactly (whole text,
// case-sensitive) and returns true; without a match leaves `coef` as it was and returns false.
bool FindSensorBySerial(std::string_view serial, Coefficients& coef);

// Model and serial of one row. A row outside 0..119 yields empty texts and false, so a list
// index gone stale cannot read past the table.
bool GetSensorRow(int row, std::string& model, std::string& serial);

}  // namespace korvex::model

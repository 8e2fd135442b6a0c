// The tables a kind-33 head keeps itself (per-pixel wavelengths, dark offsets and factors),
// read and written one pixel per raw frame through WriteData and ReadData.
//
// A head that stops answering would otherwise cost one read time-out per pixel (288 of them),
// so each transfer stops at the first frame that is not sent or not answered; entries not
// read keep their previous values.
#pragma once

#include <cstdint>
#include <span>

#include "model/model_types.h"

namespace korvex::model {

// 'X' frames: the head's wavelength of each pixel slot. Returns the pixels transferred.
int ReadOnboardWavelengths(int device, std::span<float, kPixelSlots> wavelength);

// 'x' frames: writes a wavelength table to the head. Returns the pixels transferred.
int WriteOnboardWavelengths(int device, std::span<const float, kPixelSlots> wavelength);

// 'Z' frames: the head's dark offset of each pixel slot. Returns the pixels transferred.
int ReadOnboardDark(int device, std::span<std::int16_t, kPixelSlots> darkOffset);

// 'z' frames: writes the dark offsets; refused (0, nothing sent) unless `kind` has on-board
// tables, since other heads give these letters no such meaning.
int WriteOnboardDark(int device, int kind, std::span<const std::int16_t, kPixelSlots> darkOffset);

// 'y' frames: writes the per-pixel factors (the first 288 of the caller's gains).
int WriteOnboardGain(int device, std::span<const float, kPixelSlots> gain);

}  // namespace korvex::model

// Where the three windows go when the program starts for the first time: side by side, from
// left to right the main, the phase-space and the parameters window, all inside the screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace rdsim {

struct WindowPlacement {
  QRect main, phase, parameters;  // client areas, without the window frames
  // Once the network window is shown: it takes the bottom of the main and phase-space columns,
  // and those two windows the rest of their columns.
  QRect network, main_beside_network, phase_beside_network;
};

// The frame a window manager adds around a window's client area, as far as it can be known
// before the windows are shown (title bar and borders).
inline constexpr QMargins kFrameAllowance{6, 32, 6, 6};

// `available`: the screen less its panels. `parameters_size`: the size the parameters window
// asks for. The main and phase-space windows take the whole height of their columns. Every rect
// together with `frame` lies inside `available`; no two of main, phase and parameters overlap,
// nor any two of network, main_beside_network, phase_beside_network and parameters.
[[nodiscard]] WindowPlacement first_placement(const QRect& available, const QMargins& frame,
                                              QSize parameters_size);

}  // namespace rdsim

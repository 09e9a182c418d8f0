// Where the three windows go when the program starts for the first time: side by side, from
// left to right the main, the phase-space and the parameters window, all inside the screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace rdsim {

struct WindowPlacement {
  QRect main, phase, parameters;  // client areas, without the window frames
};

// The frame a window manager adds around a window's client area, as far as it can be known
// before the windows are shown (title bar and borders).
inline constexpr QMargins kFrameAllowance{6, 32, 6, 6};

// `available`: the screen less its panels. `parameters_size`: the size the parameters window
// asks for. Every rect together with `frame` lies inside `available`, and no two overlap.
[[nodiscard]] WindowPlacement first_placement(const QRect& available, const QMargins& frame,
                                              QSize parameters_size);

}  // namespace rdsim

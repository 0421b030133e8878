// Where the minimised dialog draws its icon: centred in the client area, rounding half a pixel
// towards the right and bottom, as the dialog's paint handler has always done.
#pragma once

struct IconOrigin {
    int x;
    int y;
};

// x = (clientWidth - iconWidth + 1) / 2, and the same for y, in C++ integer division (toward zero).
IconOrigin CenteredIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

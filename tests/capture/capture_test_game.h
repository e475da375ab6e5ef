// The picture of the capture tests' stand-in game (capture_test_game.cpp):
// a 4x4 grid of these colours (0xRRGGBB, row by row) over its client area.
#pragma once

namespace capture_game {

constexpr unsigned long kCells[16] = {
    0xe02020, 0x20c020, 0x2040e0, 0xe0e020, //
    0xe020e0, 0x20e0e0, 0xf08020, 0x802080, //
    0x208040, 0xc0c0c0, 0x404040, 0x80a0f0, //
    0xa05020, 0x20a0a0, 0xf0a0c0, 0x606010,
};

// The colour of the cell at (x, y) of a w x h client area.
constexpr unsigned long cellAt(int x, int y, int w, int h) { return kCells[(y * 4 / h) * 4 + (x * 4 / w)]; }

// A 0xRRGGBB colour in BT.709 limited-range Y, Cb, Cr (for pictures of the
// grid made in memory).
inline void yuv709(unsigned long rgb, unsigned char* y, unsigned char* u, unsigned char* v)
{
    double const r = double((rgb >> 16) & 0xff) / 255, g = double((rgb >> 8) & 0xff) / 255,
                 b = double(rgb & 0xff) / 255;
    double const Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    *y = static_cast<unsigned char>(16 + 219 * Y + 0.5);
    *u = static_cast<unsigned char>(128 + 224 * (b - Y) / 1.8556 + 0.5);
    *v = static_cast<unsigned char>(128 + 224 * (r - Y) / 1.5748 + 0.5);
}

} // namespace capture_game

// The slot rule of the live game view, shared by its OpenGL and Direct3D 11
// paths: three slots, and a new picture goes into the first one that holds
// neither the newest picture nor the one the render thread draws, so the
// capture thread never writes what is on screen.
#pragma once

namespace gameview {

inline constexpr int kSlotCount = 3;

// With three slots and two exclusions one is always free.
inline int freeSlot(int latest, int rendering)
{
    int index = 0;
    while (index == latest || index == rendering)
        ++index;
    return index;
}

} // namespace gameview

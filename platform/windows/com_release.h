// Releases a COM reference and clears the pointer; nothing for a null one.
#pragma once

namespace korvel {

template <typename T>
void release_com(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace korvel

// Keeping the folders on the way to a place a child program is handed where
// they are. A handle held beneath a folder keeps that folder from being renamed,
// but not a junction above it from being renamed or re-pointed, nor a folder
// from being swapped before anything beneath it is open.
#pragma once

#include <string>
#include <vector>

#include "sys/handle_holder.h"

// The folders are let go when the pin goes.
struct PinnedPath {
    std::vector<HeldHandle> handles;
};

// Holds every folder of `folder`'s path below the drive's root, from the top
// down, each as itself (a junction or link not followed), sharing reading
// only: while held, none can be renamed, deleted or re-pointed. False when one
// cannot be held; what was held stays held in `pin`.
bool PinPath(const std::wstring& folder, PinnedPath& pin);

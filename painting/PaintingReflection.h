#pragma once
// Puts the painting classes into the type registry, with the access
// templates and scripts have to them. Calling it again does nothing.

void RegisterPaintingTypes();

#pragma once
// Registers the resources library's classes with the type registry, with
// the access scripts have, and their Lua-only entry points. Safe to call
// more than once.

void RegisterResourcesTypes();

// The managers (bundles, resources, pools, sound); part of RegisterResourcesTypes.
void RegisterResourceManagerTypes();
